// A converted document delivered into a shared folder (sshfs, or SMB through smbnetfs, on loopback): it lands
// whole under its name, readable as any new file, and no temporary file stays.
#include "documents/WriterConversion.h"

#include "testsupport/ShareFixture.h"
#include "testsupport/TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

using ShareDeliver = testsupport::ShareFixture;
ZURUZI_SHARE_KINDS(ShareDeliver);

TEST_P(ShareDeliver, AConvertedDocumentLandsWholeAndAlone)
{
    testsupport::TempDir out;
    const QByteArray text(200000, 'd');
    ASSERT_TRUE(testsupport::writeFile(out.file("made.rtf"), text));
    ASSERT_TRUE(QDir().mkpath(share->serverFolder() + "/docs"));
    EXPECT_EQ(WriterConversion::deliver(out.file("made.rtf"), share->reached(0, "docs/memo.rtf")),
        WriterConversion::Result::Done);
    EXPECT_EQ(testsupport::readFile(share->serverFolder() + "/docs/memo.rtf"), text);
    EXPECT_EQ(QDir(share->serverFolder() + "/docs").entryList(QDir::Files | QDir::Hidden), QStringList {"memo.rtf"});
}
