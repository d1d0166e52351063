// Every file a card operation handles is in the protocol file, under the program's ident.
#include "cards/CMMCContainerEx.h"
#include "cards/CMountTable.h"
#include "history/CGObjList.h"
#include "platform/GuiBridge.h"
#include "testsupport/TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

// Moves two dictations off a simulated card in one call and reads the protocol back. The entries
// come grouped by step, both copies before both deletes.
TEST(CardProtocol, AMoveOffTheCardIsProtocolledAsCopiesThenDeletes)
{
    testsupport::TempDir dir;
    const QString root = dir.file("card"), work = dir.file("work");
    QDir(root).mkpath("DSS");
    QDir(root).mkpath("SYSTEM");
    QDir().mkpath(work);
    testsupport::writeFile(root + "/SYSTEM/HVConf.ini", "[DEVICE]\r\nVERSION=0611;12;1.5;1.2\r\n");
    testsupport::writeFile(root + "/DSS/one.dss", QByteArray(3000, '1'));
    testsupport::writeFile(root + "/DSS/two.dss", QByteArray(3000, '2'));
    testsupport::writeFile(dir.file("mountinfo"),
        "30 1 240:1 / / rw - ext4 /dev/vda1 rw\n40 30 241:7 / " + QFile::encodeName(root)
            + " rw - vfat /dev/sdx7 rw\n");
    // The substituted table lists root as a vfat mount of its own, apart from the ext4 system
    // disk. The pause function does nothing, so no waiting slows the run.
    CMountTable::SetPath(dir.file("mountinfo"));
    CMMCContainerEx::SetPauseFunction([](unsigned) {});
    platform::RecordingSink sink;
    platform::GuiBridge::setSink(&sink);

    CGObjList protocol;
    protocol.create(dir.file("Protocol.txt"));
    CMMCContainerEx ops(false);
    CMMCContainer::SetPathMMC(root);
    ops.SetProtocolList(&protocol);
    ops.SetIdent("VESSIK");
    CFiles sources, targets;
    sources.push_back(root + "/DSS/one.dss");
    sources.push_back(root + "/DSS/two.dss");
    targets.push_back(work);
    targets.push_back(work);
    const bool moved = ops.DssAction(sources, CFileFnc::OP_MOVE, targets, CDssHeader::STATUS_NONE, 0x30, 0);

    // These settings are static and the sink is a local object, so they are reset before the first
    // ASSERT, which would leave the function on failure.
    CMMCContainer::SetPathMMC(QString());
    CMountTable::SetPath(QString());
    CMMCContainerEx::SetPauseFunction(nullptr);
    platform::GuiBridge::setSink(nullptr);
    ASSERT_TRUE(moved);
    const QList<CGObjList::CProtocolInfo> entries = CGObjList::ReadEntries(dir.file("Protocol.txt"));
    ASSERT_EQ(entries.size(), 4);
    const char* actions[] = {"COPY", "COPY", "DELETE", "DELETE"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(entries[i].m_strIdent, "VESSIK");
        EXPECT_EQ(entries[i].m_strAction, actions[i]);
        EXPECT_EQ(entries[i].m_strResult, "ok");
        // Each step runs through the sources in order: entries 0 and 2 name one.dss, entries 1 and
        // 3 two.dss.
        EXPECT_EQ(entries[i].m_strSource, sources[i % 2]);
    }
    // A copy is entered with folder plus file name although only the folder was given; a delete
    // has no target and gets "-".
    EXPECT_EQ(entries[0].m_strTarget, work + "/one.dss");
    EXPECT_EQ(entries[2].m_strTarget, "-");
    EXPECT_TRUE(sink.prompts().isEmpty());
}
