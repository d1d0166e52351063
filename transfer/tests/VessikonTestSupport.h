#pragma once
// The transfer tests' surroundings: private configuration and data folders, a card folder, a user
// container that names a group definition file, the English language module and an answering sink.
#include "testsupport/TestSupport.h"
#include "platform/GuiBridge.h"
#include "platform/ResourceModule.h"
#include "transfer/CVessikonData.h"
#include "users/UserContainer.h"

#include <gtest/gtest.h>

#include <memory>

class SelectContainer : public CUserContainer
{
public:
    bool IsConfigReadOnly() const override { return true; }
    bool IsFullClient() const override { return true; }
    bool IsRecordEndFixed() const override { return false; }
    bool IsSpareSwitch() const override { return false; }
    bool SendToOutBox() const override { return false; }
    bool HasArchive() const override { return false; }
    QString GetCommonDirName() const override { return QStringLiteral("Halvorn"); }
    bool IsWorkflowEnabled() const override { return false; }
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
    QByteArray oldConfig, oldData;

    void SetUp() override;
    void TearDown() override;

    // The copy-list file where the program keeps it.
    QString copyPathsFile() const;
    static QString text(const QString& path);
    // A dictation file (its bytes do not matter to the lists).
    static void touch(const QString& path);
};
