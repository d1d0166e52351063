#pragma once
// Users of a dictation network (authors, typists, a dummy author, a user whose name holds brackets),
// a group definition file with work types and groups, the English language module and a recording
// message-box sink. The application object holds the users; its ident-to-name cache starts empty.
#include "cards/CMountTable.h"
#include "devconfig/tests/DevconfigApp.h"
#include "dictfile/DictationHeader.h"
#include "platform/GuiBridge.h"
#include "platform/ResourceModule.h"
#include "testsupport/TestSupport.h"
#include "users/MachineDefaults.h"
#include "users/UserContainer.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <memory>

struct DevconfigFixture : ::testing::Test
{
    testsupport::TempDir dir;
    platform::RecordingSink sink;
    std::unique_ptr<platform::SinkGuard> sinkGuard;
    std::unique_ptr<platform::ResourceModule> module;

    void SetUp() override
    {
        module = platform::ResourceModule::open(testsupport::binaryDir() + "/Resource.rcc");
        ASSERT_TRUE(module);
        platform::ResourceModule::setCurrent(module.get());
        sinkGuard = std::make_unique<platform::SinkGuard>(&sink);
        QString error;
        ASSERT_TRUE(users::LoadMachineDefaults(users::DefaultMachineSettingsFile(), &error)) << qPrintable(error);
        const QString usersIni = dir.file("Users.ini"), selectIni = dir.file("Select.ini");
        ASSERT_TRUE(testsupport::writeFile(usersIni,
            QString::fromUtf8("[jm]\r\nNAME=J\u00fcrgen M\u00fcller\r\nIDENT=JM\r\nAUTHOR=1\r\nMAX_PRIO=3\r\n"
                              "[ab]\r\nNAME=Anna Berg\r\nIDENT=AB\r\nAUTHOR=1\r\nMAX_PRIO=1\r\n"
                              "[ol]\r\nNAME=Office [Legal]\r\nIDENT=OL\r\nAUTHOR=1\r\nMAX_PRIO=2\r\n"
                              "[hm]\r\nNAME=Hugo Max\r\nIDENT=HM\r\nAUTHOR=1\r\nMAX_PRIO=16\r\n"
                              "[ty]\r\nNAME=Tina Y\u00fcksel\r\nIDENT=TY\r\nAUTHOR=0\r\n"
                              "[tz]\r\nNAME=Theo Zorn\r\nIDENT=TZ\r\nAUTHOR=0\r\n"
                              "[da]\r\nNAME=Dummy Author\r\nIDENT=DA\r\nAUTHOR=1\r\nCompactFlags=2\r\n")
                .toUtf8()));
        ASSERT_TRUE(testsupport::writeFile(selectIni,
            QString::fromUtf8("[WORK_TYPE]\r\nBrief\r\nBericht\r\nGutachten\r\n[GROUP]\r\nVertrieb\r\nEinkauf\r\n")
                .toUtf8()));
        ASSERT_TRUE(devconfigApp().loadUsers(usersIni, selectIni));
        devconfigApp().ClearUserCache();
    }
    void TearDown() override
    {
        devconfigApp().ClearUserCache();
        sinkGuard.reset();
        platform::ResourceModule::setCurrent(nullptr);
    }

    // A card in the test folder with a fresh header file, listed in the test's mount table.
    void makeCard(QString& root, QString& head, QString& conf)
    {
        root = dir.file("card");
        ASSERT_TRUE(QDir(root).mkpath("DSS"));
        ASSERT_TRUE(QDir(root).mkpath("SYSTEM"));
        head = root + "/SYSTEM/DssHead.bin";
        conf = root + "/SYSTEM/HVConf.ini";
        ASSERT_TRUE(testsupport::writeFile(dir.file("mountinfo"),
            "30 1 240:1 / / rw - ext4 /dev/vda1 rw\n40 30 241:7 / " + QFile::encodeName(root)
                + " rw - vfat /dev/sdx7 rw\n"));
        CMountTable::SetPath(dir.file("mountinfo"));
        CDssFileHeader f;
        ASSERT_EQ(f.SaveAs(head, true), 0);
        ASSERT_EQ(f.Close(true), 0);
    }

    static QString none() { return CUserContainer::EmptyItem(); }
};
