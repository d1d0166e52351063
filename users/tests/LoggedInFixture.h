#pragma once
// Anna ("AA") logged in and Bob ("BS") beside her on a real user definition file, with the real language
// module; the user container is registered for the code under test. The settings topics' tests of the
// libraries above users build on it.
#include "platform/ResourceModule.h"
#include "testsupport/TestSupport.h"
#include "users/UserContainer.h"
#include "users/tests/TestContainer.h"

#include <gtest/gtest.h>

#include <memory>

namespace userstest {

// A workstation that writes the configuration and has no workflow.
class WritingContainer : public TestContainer
{
public:
    WritingContainer()
    {
        readOnly = false;
        workflow = false;
    }
};

template<class Container = WritingContainer> class LoggedInFixture : public ::testing::Test
{
protected:
    // The language module (a file in the build folder), before anything that loads texts.
    void OpenLanguage(const char* file = "/Resource.rcc")
    {
        module = platform::ResourceModule::open(testsupport::binaryDir() + file);
        ASSERT_TRUE(module);
        platform::ResourceModule::setCurrent(module.get());
    }
    // The user file, with annaKeys as further lines of Anna's section; Anna logs in.
    void LogIn(const QByteArray& annaKeys = {})
    {
        LogInFrom("[anna]\r\nNAME=Anna Berg\r\nIDENT=AA\r\nDESKTOP=" + dir.file("work").toUtf8() + "\r\n" + annaKeys
            + "[bob]\r\nNAME=Bob Stein\r\nIDENT=BS\r\nDESKTOP=" + dir.file("bob").toUtf8() + "\r\n");
    }
    // A user file of these lines; "anna" logs in.
    void LogInFrom(const QByteArray& users)
    {
        ASSERT_TRUE(testsupport::writeFile(usersIni, users));
        ASSERT_TRUE(container.CGUser::Init(usersIni, false, QString(), false));
        ASSERT_EQ(container.Login(QStringLiteral("anna"), false), CGUser::LOGIN_OK);
        users::RegisterUserContainer(&container);
    }
    void TearDown() override
    {
        users::RegisterUserContainer(nullptr);
        platform::ResourceModule::setCurrent(nullptr);
    }
    CGUserData& anna() { return container.GetUserData(QString()); }

    testsupport::TempDir dir;
    QString usersIni = dir.file(QStringLiteral("Users.ini"));
    Container container;
    std::unique_ptr<platform::ResourceModule> module;
};

} // namespace userstest
