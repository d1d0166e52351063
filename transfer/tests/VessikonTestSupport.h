#pragma once
// The transfer tests' surroundings: private configuration and data folders, a card folder, a user
// container that names a group definition file, the English language module and an answering sink.
#include "testsupport/TestSupport.h"
#include "platform/GuiBridge.h"
#include "platform/ResourceModule.h"
#include "transfer/CVessikonData.h"
#include "transfer/VessikonAnswers.h"
#include "users/UserContainer.h"

#include <gtest/gtest.h>

#include <memory>

// A user container answering as the program's own does.
class SelectContainer : public VessikonAnswers<CUserContainer>
{
public:
    void setSelectPath(const QString& path) { m_SelectPath = path; }
};

class VessikonTest : public ::testing::Test
{
protected:
    testsupport::TempDir dir;
    QString settings = dir.file(QStringLiteral("Vessik.ini"));
    QString selectIni = dir.file(QStringLiteral("Select.ini"));
    QString card = dir.file(QStringLiteral("card"));
    SelectContainer users;
    platform::RecordingSink sink;
    std::unique_ptr<platform::ResourceModule> module;
    testsupport::EnvGuard env;

    void SetUp() override;
    void TearDown() override;

    // The copy-list file where the program keeps it.
    QString copyPathsFile() const;
    static QString text(const QString& path);
    // A dictation file (its bytes do not matter to the lists).
    static void touch(const QString& path);
};
