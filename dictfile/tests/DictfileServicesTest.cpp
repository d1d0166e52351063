// What dictfile installs for the libraries below it, used as they use it.
#include "base/CFileFnc.h"
#include "base/FileOpServices.h"
#include "dictfile/container/CDssFileHeader.h"
#include "dictfile/container/CDssHeader3.h"
#include "dictfile/DictfileServices.h"
#include "dictfile/container/DssHeaderFile.h"
#include "dictfile/tests/DictationFixture.h"
#include "platform/ServiceRoot.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The header service as a library below dictfile reaches it, and a folder for the dictations.
class DictfileServices : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dictfile::installDefaults(root);
        headers = FileOpServices::HeaderService();
        ASSERT_NE(headers, nullptr);
    }
    platform::ServiceRoot root;
    IDictationHeaderService* headers = nullptr;
    testsupport::TempDir dir;
};

TEST_F(DictfileServices, HeaderServiceReadsProtectionAndWritesStatusAndTypist)
{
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
    // Through a descriptor the caller holds, which stays open.
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const auto at = headers->ReadProtectionAt(fd, path);
        ASSERT_TRUE(at);
        EXPECT_TRUE(at->writeProtected);
        EXPECT_EQ(at->accessLevel, 7u);
        EXPECT_NE(::fcntl(fd, F_GETFD), -1) << "the caller's descriptor was closed";
        ::close(fd);
    }
    // From first bytes the caller has already read: they serve as they are, and stay as they were.
    {
        fixture::Dictation longer;
        longer.audioBlocks = 40;
        const QByteArray unprotected = fixture::build(longer);
        const QString protectedPath = dir.file("long.dss");
        ASSERT_TRUE(testsupport::writeFile(protectedPath, unprotected));
        {
            CDssFileHeader file;
            ASSERT_EQ(file.Open(protectedPath, true), 0);
            file.GetHeader().SetWriteProtected(true);
            ASSERT_EQ(file.Close(true), 0);
        }
        const int fd = ::open(QFile::encodeName(protectedPath).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const QByteArray head = unprotected;
        const auto from = headers->ReadProtectionFrom(fd, protectedPath, head.constData(), head.size(), head.size());
        ::close(fd);
        ASSERT_TRUE(from);
        EXPECT_FALSE(from->writeProtected) << "read from the descriptor, not from the bytes given";
        EXPECT_EQ(head, unprotected);
    }
    // A file that is no dictation tells nothing.
    {
        ASSERT_TRUE(testsupport::writeFile(dir.file("text.dss"), "no dictation"));
        const int other = ::open(QFile::encodeName(dir.file("text.dss")).constData(), O_RDONLY | O_CLOEXEC);
        EXPECT_FALSE(headers->ReadProtectionAt(other, dir.file("text.dss")));
        ::close(other);
    }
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

// A copy the file job has just made is updated through the descriptor it holds: the descriptor stays
// open for the job's read-back, and only the header changes. The job may hand over the copy's first
// bytes and length as it has just read them: the header is then read from them, and they follow what is
// written, so that they are the file's first bytes afterwards.
TEST_F(DictfileServices, HeaderOfANewCopyIsWrittenThroughItsOpenDescriptor)
{
    fixture::Dictation large;
    large.audioBlocks = 60; // more than a cluster of 16 blocks
    struct Case
    {
        const char* name;
        bool small;
        qint64 known; // first bytes handed over; -1: none, nor the length
    } const cases[] = {
        {"nothing known", false, -1},
        {"the first 16 KiB and the length", false, 16 * 1024},
        {"less than a cluster", false, 4096},
        {"a file shorter than a cluster, all of it", true, 1 << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.file(".copy.dss");
        const QByteArray original = fixture::build(c.small ? fixture::Dictation() : large);
        ASSERT_TRUE(testsupport::writeFile(path, original));
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        QByteArray held = original.left(c.known < 0 ? 0 : c.known);
        IDictationHeaderService::KnownHead known;
        known.data = held.data();
        known.size = held.size();
        known.fileLength = original.size();
        ASSERT_TRUE(headers->UpdateHeaderAt(fd, path, 100, QStringLiteral("ANN"), c.known < 0 ? nullptr : &known));
        EXPECT_NE(::fcntl(fd, F_GETFD), -1) << "the caller's descriptor was closed";
        EXPECT_EQ(DssHeader::GetStatusOfFile(path), 100);
        EXPECT_EQ(DssHeader::LoadFromFile(path).GetTypist(), QStringLiteral("ANN"));
        const QByteArray now = testsupport::readFile(path);
        ASSERT_EQ(now.size(), original.size());
        qsizetype headerEnd = 0;
        {
            CDssFileHeader file;
            ASSERT_EQ(file.Open(path, false), 0);
            headerEnd = qsizetype(file.GetFirstAudioBlock()) * CBlockFile::BLOCK_SIZE;
            file.Close(false);
        }
        ASSERT_GT(headerEnd, 0);
        ASSERT_LT(headerEnd, now.size()) << "the fixture has no audio after its header";
        EXPECT_EQ(now.mid(headerEnd), original.mid(headerEnd)) << "more than the header changed";
        EXPECT_NE(now.left(headerEnd), original.left(headerEnd));
        if (c.known >= 0) {
            EXPECT_TRUE(known.current);
            EXPECT_EQ(held, now.left(held.size())) << "the bytes held do not show the file";
        }
        // Written through the descriptor: what it reads is what the name shows.
        QByteArray viaFd(now.size(), 0);
        EXPECT_EQ(::pread(fd, viaFd.data(), size_t(viaFd.size()), 0), ssize_t(now.size()));
        EXPECT_EQ(viaFd, now);
        ::close(fd);
    }
    EXPECT_FALSE(headers->UpdateHeaderAt(-1, dir.file(".copy.dss"), 2, QString()));
}

// A header written back as the copy already holds it (the second copy of a run, whose first copy took
// the status already) is not written again: the file stays untouched, modification time included.
TEST_F(DictfileServices, AHeaderUpdateThatChangesNothingWritesNothing)
{
    const QString path = dir.file(".again.dss");
    ASSERT_TRUE(testsupport::writeFile(path, fixture::build(fixture::Dictation())));
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    QByteArray held = testsupport::readFile(path).left(16 * 1024);
    IDictationHeaderService::KnownHead known;
    known.data = held.data();
    known.size = held.size();
    known.fileLength = QFileInfo(path).size();
    ASSERT_TRUE(headers->UpdateHeaderAt(fd, path, 100, QStringLiteral("ANN"), &known));
    const QByteArray once = testsupport::readFile(path);
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::futimens(fd, old), 0);
    ASSERT_TRUE(headers->UpdateHeaderAt(fd, path, 100, QStringLiteral("ANN"), &known));
    EXPECT_TRUE(known.current);
    EXPECT_EQ(DssHeader::GetStatusOfFile(path), 100);
    EXPECT_EQ(testsupport::readFile(path), once);
    struct stat st
    { };
    ASSERT_EQ(::fstat(fd, &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, old[1].tv_sec) << "the unchanged header was written again";
    ::close(fd);
}

// A delete reads each dictation's protection before it removes it: a pipe under a dictation's name is
// removed as a name, never opened and waited on for a writer that does not come.
TEST_F(DictfileServices, ADeleteNeitherReadsNorWaitsOnAPipeNamedLikeADictation)
{
    const QString pipe = dir.file("pipe.dss");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString memo = dir.file("memo.dss");
    ASSERT_TRUE(testsupport::writeFile(memo, fixture::build({})));
    CFileFnc del(CFileFnc::OP_DELETE, nullptr, "T");
    del.AddFile(pipe, QString(), false, false, false);
    del.AddFile(memo, QString(), false, false, false);
    EXPECT_EQ(del.Operate(false, 0, nullptr, false, false, false, true), FOR_OK);
    EXPECT_FALSE(QFileInfo::exists(pipe));
    EXPECT_FALSE(QFileInfo::exists(memo));
}

// A dictation is known by its UUID and audio whatever its status; the header's part alone tells two
// recordings apart, so a name another recording took needs no digest of either.
TEST_F(DictfileServices, IdentityIsTheUuidAndAudioAndItsKeyTheHeadersPart)
{
    auto make = [&](const char* name, uint32_t seed, const char* uuid, int status) {
        const QString path = dir.file(name);
        EXPECT_TRUE(testsupport::writeFile(path, fixture::build({.seed = seed})));
        CDssFileHeader file;
        EXPECT_EQ(file.Open(path, true), 0);
        file.GetHeader().Block3().SetUuid(QString::fromLatin1(uuid));
        file.SetStatus(status, false);
        EXPECT_EQ(file.Close(true), 0);
        return path;
    };
    const char* one = "0f8fad5b-d9cb-469f-a165-70867728950e";
    const char* two = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
    const QString source = make("source.dss", 1, one, 0);
    const QString arrived = make("arrived.dss", 1, one, 200); // the same dictation, status written
    const QString other = make("other.dss", 1, two, 0); // another recording under the same audio
    const QString otherAudio = make("otherAudio.dss", 2, one, 0); // the same UUID, other audio
    ASSERT_NE(testsupport::readFile(source), testsupport::readFile(arrived));
    EXPECT_FALSE(headers->IdentityKey(source).isEmpty());
    EXPECT_EQ(headers->IdentityKey(arrived), headers->IdentityKey(source));
    EXPECT_EQ(headers->Identity(arrived), headers->Identity(source));
    EXPECT_NE(headers->IdentityKey(other), headers->IdentityKey(source));
    EXPECT_EQ(headers->IdentityKey(otherAudio), headers->IdentityKey(source)); // only the digest differs
    EXPECT_NE(headers->Identity(otherAudio), headers->Identity(source));
    EXPECT_TRUE(headers->IdentityKey(dir.file("missing.dss")).isEmpty());
}
