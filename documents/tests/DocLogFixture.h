/*
 * Builds a fresh set of folders, users and dictations on disk for one test, and gives the tests
 * short ways to write and read a log. SetUp puts the module, the sink and the login in place
 * before the test body runs; TearDown takes the two global pointers back while the members they
 * point to are still alive. Tests append through step() or writeLog() and look at the raw file
 * through value(), so what CDocLogRecord writes can be checked without its own reader.
 */
#pragma once
// A history base on disk with two users (Anna Berg logged in, Bob Stein), a dictation with a UUID and a
// file that names no dictation, and the English language module; prompts answered by a recording sink.
#include "dictfile/container/CDssFileHeader.h"
#include "documents/CDocLogRecord.h"
#include "history/tests/PlainClient.h"
#include "platform/GuiBridge.h"
#include "platform/IniFile.h"
#include "platform/ResourceModule.h"
#include "testsupport/TestSupport.h"
#include "users/CGGlobalData.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <memory>

struct DocLogFixture : ::testing::Test
{
    testsupport::TempDir dir;
    platform::RecordingSink sink;
    std::unique_ptr<platform::ResourceModule> module;
    std::unique_ptr<UsersCollaborationClient> client;
    QString inbox, work, dictation, noUuid;

    void SetUp() override
    {
        module = platform::ResourceModule::open(testsupport::binaryDir() + "/Resource.rcc");
        ASSERT_TRUE(module);
        platform::ResourceModule::setCurrent(module.get());
        platform::GuiBridge::setSink(&sink);
        // The map is reached through the class, not through an object, so entries left by one test
        // would still be there for the next; TearDown resets it too.
        CGGlobalData::ResetDocReleaseMap();
        inbox = dir.file(QStringLiteral("Inbox"));
        work = dir.file(QStringLiteral("Work"));
        QDir().mkpath(inbox);
        QDir().mkpath(work);
        const QString users = dir.file(QStringLiteral("Users.ini"));
        testsupport::writeFile(users,
            "[anna]\r\nNAME=Anna Berg\r\nIDENT=anna\r\nDESKTOP=" + work.toUtf8() + "\r\nMAIL_PATH=" + inbox.toUtf8()
                + "\r\nDOC_RELEASE_MONITORING=1\r\n[bob]\r\nNAME=Bob Stein\r\nIDENT=bob\r\nDESKTOP=" + work.toUtf8()
                + "\r\n");
        client = std::make_unique<UsersCollaborationClient>(dir.path(), users);
        ASSERT_EQ(client->Login(QStringLiteral("anna"), false), CGUser::LOGIN_OK);
        dictation = makeDictation(inbox + QStringLiteral("/a.dss"));
        // An empty log name is how a dictation without a UUID shows itself, so this check and the
        // one on noUuid below prove that the two files really differ.
        ASSERT_FALSE(log().isEmpty());
        noUuid = inbox + QStringLiteral("/b.dss");
        testsupport::writeFile(noUuid, "not a dictation");
        ASSERT_TRUE(client->DocLogFileNameOfDssFileName(noUuid).isEmpty());
    }
    void TearDown() override
    {
        CGGlobalData::ResetDocReleaseMap();
        platform::GuiBridge::setSink(nullptr);
        platform::ResourceModule::setCurrent(nullptr);
    }

    static QString makeDictation(const QString& path)
    {
        CDssFileHeader h;
        // EXPECT, because gtest's ASSERT macros need a function that returns void.
        EXPECT_EQ(h.SaveAs(path, false), 0);
        return path;
    }
    QString log() const { return client->DocLogFileNameOfDssFileName(dictation); }
    QString log(const QString& file) const { return client->DocLogFileNameOfDssFileName(file); }
    void step(unsigned op, const QString& name, const QString& next, const QString& notes = QString(),
        const QString& file = QString())
    {
        CDocLogRecord r;
        r.setOpCode(op);
        r.setName(name);
        r.setNxtName(next);
        r.setNotes(notes);
        // An empty file argument means the log of `dictation`, so step() cannot be used to try an
        // empty log path. A failing ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(r.Write(file.isEmpty() ? log() : file, false));
    }
    // A log written as another program (or a damaged file) left it.
    void writeLog(const QByteArray& bytes, const QString& file = QString())
    {
        const QString path = file.isEmpty() ? log() : file;
        QDir().mkpath(QFileInfo(path).absolutePath());
        ASSERT_TRUE(testsupport::writeFile(path, bytes));
    }
    QString value(const QString& section, const QString& key) const
    {
        // The default tells a missing key from one that is there but empty.
        return platform::IniFile(log()).value(section, key).value_or(QStringLiteral("<none>"));
    }
};
