// What dictfile installs for the libraries below it, used as they use it.
#include "base/FileOpServices.h"
#include "dictfile/container/CDssFileHeader.h"
#include "dictfile/DictfileServices.h"
#include "dictfile/container/DssHeaderFile.h"
#include "dictfile/tests/DictationFixture.h"
#include "platform/ServiceRoot.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

TEST(DictfileServices, HeaderServiceReadsProtectionAndWritesStatusAndTypist)
{
    platform::ServiceRoot root;
    dictfile::installDefaults(root);
    IDictationHeaderService* headers = FileOpServices::HeaderService();
    ASSERT_NE(headers, nullptr);

    testsupport::TempDir dir;
    const QString path = dir.file("a.dss");
    ASSERT_TRUE(testsupport::writeFile(path, fixture::build({})));
    {
        CDssFileHeader file;
        ASSERT_EQ(file.Open(path, true), 0);
        file.GetHeader().SetWriteProtected(true);
        file.GetHeader().SetAccessLevel(7);
        ASSERT_EQ(file.Close(true), 0);
    }
    const auto p = headers->ReadProtection(path, false);
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->writeProtected);
    EXPECT_EQ(p->accessLevel, 7u);
    EXPECT_FALSE(headers->ReadProtection(dir.file("missing.dss"), false));
    // Through the card module, while none serves files, nothing is read.
    EXPECT_FALSE(headers->ReadProtection(path, true));

    ASSERT_TRUE(headers->UpdateHeader(path, 0xFFFF, QStringLiteral("TOM")));
    const int status = DssHeader::GetStatusOfFile(path);
    EXPECT_EQ(DssHeader::LoadFromFile(path).GetTypist(), QStringLiteral("TOM"));
    ASSERT_TRUE(headers->UpdateHeader(path, 100, QString()));
    EXPECT_EQ(DssHeader::GetStatusOfFile(path), 100) << "was " << status;
    EXPECT_EQ(DssHeader::LoadFromFile(path).GetTypist(), QStringLiteral("TOM"));
    EXPECT_FALSE(headers->UpdateHeader(dir.file("missing.dss"), 2, QString()));
}
