// The writer of request and job files: the bytes a server reads, values that cannot be written
// unchanged, and the name claim when many writers want one name.
#include "speech/ServerFiles.h"

#include "testsupport/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <thread>
#include <vector>

namespace {

// Builds a text from sections, single entries and a ready block of lines, then checks that one
// unusable value spoils the whole text instead of being altered or skipped.
TEST(ServerFileText, LinesEndInCrLfInWindows1252AndBadValuesAreRefused)
{
    speech::ServerFileText text;
    text.section(QStringLiteral("Request"));
    text.entry(QStringLiteral("Command"), QStringLiteral("TRANSCRIBE"));
    text.section(QStringLiteral("Arguments"));
    text.entry(QStringLiteral("Filename"), QStringLiteral("Zoë €.dss"));
    // The block arrives with bare line feeds and has to leave with the same CR LF as the entries
    // written one by one.
    text.lines(QStringLiteral("Speaker=Anna\nTopic=Legal\n"));
    EXPECT_TRUE(text.isValid());
    // In Windows-1252 the ë is the single byte EB and the euro sign the byte 80, which differs
    // from both Latin-1 and UTF-8.
    EXPECT_EQ(text.bytes(),
        QByteArray("[Request]\r\nCommand=TRANSCRIBE\r\n[Arguments]\r\nFilename=Zo\xeb "
                   "\x80.dss\r\nSpeaker=Anna\r\nTopic=Legal\r\n"));

    // A line break inside a value would start a line of its own, here a second Command. U+0085 has
    // no byte in Windows-1252, where 85 is the ellipsis, and the Ł has none either.
    const struct
    {
        const char* what;
        QString value;
    } refused[] = {
        {"line break", QStringLiteral("a\r\nCommand=GETTEXT")},
        {"tab", QStringLiteral("a\tb")},
        {"NUL", QString(QChar(0)) + u'a'},
        {"C1 control", QStringLiteral("a\u0085b")},
        {"outside Windows-1252", QStringLiteral("Łódź")},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        speech::ServerFileText t;
        t.section(QStringLiteral("Arguments"));
        t.entry(QStringLiteral("TargetPath"), c.value);
        // A good entry after the bad one must neither make the text valid again nor change which
        // value refused() reports.
        t.entry(QStringLiteral("Filename"), QStringLiteral("later.dss"));
        EXPECT_FALSE(t.isValid());
        EXPECT_EQ(t.refused(), c.value);
        EXPECT_FALSE(speech::IsServerValue(c.value));
    }
    // The rule for listable names is wider than the one for server values: letters outside
    // Windows-1252 pass, a line break does not.
    EXPECT_FALSE(speech::IsListableName(QStringLiteral("Line\nBreak")));
    EXPECT_TRUE(speech::IsListableName(QStringLiteral("Łódź")));
}

// A name counts as taken if its file exists or if the caller's test says so. The writer then tries
// the next number, and calls content with the name it finally got, so that the text can mention
// it.
TEST(ServerFileWriter, ATakenNameGetsTheNextNumberAndNothingIsReplaced)
{
    testsupport::TempDir dir;
    const auto content = [](const QString& name) { return name.toUtf8(); };
    // Taken in the folder, taken elsewhere (the caller's test), and "#n" counted on from a given number.
    testsupport::writeFile(dir.file(QStringLiteral("A0001.info")), "someone else's");
    // The test receives a full path, so only the file name is compared.
    const auto otherFolder = [&](const QString& path) { return QFileInfo(path).fileName() == u"A0001#0.info"; };
    // The rows build on each other, because each claimed file stays. In the second row A0001 is in
    // the folder, #0 is ruled out by the test and #1 was claimed by the first row, which leaves
    // #2. B#7 is free at first and used as it is, then counts on to B#8.
    const struct
    {
        QString name;
        QString claimed;
    } cases[] = {
        {"A0001.info", "A0001#1.info"},
        {"A0001.info", "A0001#2.info"},
        {"B#7.info", "B#7.info"},
        {"B#7.info", "B#8.info"},
    };
    for (const auto& c : cases) {
        const speech::WriteResult r = speech::WriteServerFile(dir.path(), c.name, content, otherFolder);
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_EQ(r.path, dir.file(c.claimed));
        EXPECT_EQ(testsupport::readFile(r.path), c.claimed.toUtf8()) << "the text is made for the name claimed";
    }
    EXPECT_EQ(testsupport::readFile(dir.file(QStringLiteral("A0001.info"))), "someone else's");
    // No partial file is left.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 5);

    // No other number can help when the folder is missing, so the failure is reported for the name
    // first asked for. The call also shows that the caller's test may be left out.
    const speech::WriteResult missing = speech::WriteServerFile(dir.file(QStringLiteral("gone")), "x.info", content);
    EXPECT_EQ(missing.failure, speech::WriteFailure::Create);
    EXPECT_EQ(missing.failedPath, dir.file(QStringLiteral("gone/x.info")));
}

// Eight threads write 25 files each and all ask for the same name, so 200 different paths must
// come out.
TEST(ServerFileWriter, WritersClaimingOneNameAtOnceEachGetTheirOwnWholeFile)
{
    testsupport::TempDir dir;
    constexpr int writers = 8, each = 25;
    // Sized before the threads start, and each thread appends only to its own list, so no lock is
    // needed.
    std::vector<std::vector<QString>> claimed(writers);
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w)
        threads.emplace_back([&, w] {
            for (int i = 0; i < each; ++i) {
                // The letter tells the writer and the number the round, so a file mixed from two
                // writers or cut short cannot match.
                const QByteArray body = QByteArray(4096, char('a' + w)) + QByteArray::number(i);
                const speech::WriteResult r
                    = speech::WriteServerFile(dir.path(), "QUERYUSERS.info", [&](const QString&) { return body; });
                // A failed or damaged write is simply not recorded and shows up later as a list
                // shorter than 25.
                if (r.ok() && testsupport::readFile(r.path) == body) claimed[w].push_back(r.path);
            }
        });
    // The lists may be read only after every thread has ended.
    for (auto& t : threads) t.join();
    std::set<QString> all;
    for (const auto& list : claimed) {
        EXPECT_EQ(list.size(), size_t(each));
        all.insert(list.begin(), list.end());
    }
    // Paths given out twice fall together in the set and bring it below 200.
    EXPECT_EQ(all.size(), size_t(writers * each));
}

TEST(ServerFileWriter, ReplacingACopyKeepsTheDocumentsPermissions)
{
    testsupport::TempDir dir;
    const QString doc = dir.file(QStringLiteral("A0001.rtf"));
    const QString text = dir.file(QStringLiteral("answer.rtf"));
    testsupport::writeFile(doc, "old");
    // Reading by the group is added to tell these permissions apart from those of a file open to
    // its owner alone.
    QFile::setPermissions(doc, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    testsupport::writeFile(text, "new text");
    EXPECT_EQ(speech::ReplaceWithCopy(text, doc), 0);
    EXPECT_EQ(testsupport::readFile(doc), "new text");
    // Qt also reports what the current user may do, as separate flags. The mask leaves only owner,
    // group and others, which are the bits that were set.
    const auto mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::WriteGroup
        | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    EXPECT_EQ(QFile::permissions(doc) & mode, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    // A source that cannot be read gives an error and leaves the old document whole. The final
    // count of two shows that no temporary file remains after either call.
    EXPECT_NE(speech::ReplaceWithCopy(dir.file(QStringLiteral("none.rtf")), doc), 0);
    EXPECT_EQ(testsupport::readFile(doc), "new text");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST(ServerFileFlush, EveryFileIsFlushedAndTheFirstFailureIsReported)
{
    testsupport::TempDir dir;
    QStringList files;
    // Size and letter together make each file unique: f0 and f26 both hold the letter a, but one
    // has 8192 bytes and the other 8218. The content check at the end relies on this.
    for (int i = 0; i < 40; ++i) {
        files << dir.file(QStringLiteral("f%1.dss").arg(i));
        testsupport::writeFile(files.back(), QByteArray(8192 + i, char('a' + i % 26)));
    }
    // A file that cannot be flushed (no flush in its file system) amid others, past the first batch.
    QStringList withProc = files;
    withProc.insert(20, QStringLiteral("/proc/self/stat"));
    QStringList withMissing = files;
    // Placed near the front, so that the missing file is followed by many good ones whose success
    // must not hide the error.
    withMissing.insert(3, dir.file(QStringLiteral("gone.dss")));
    const struct
    {
        const char* what;
        QStringList paths;
        int error;
    } cases[] = {
        {"none", {}, 0},
        {"one", {files.front()}, 0},
        {"more than one batch", files, 0},
        {"an unflushable file", withProc, EINVAL},
        {"a missing file", withMissing, ENOENT},
    };
    for (const auto& c : cases) EXPECT_EQ(speech::FlushFiles(c.paths), c.error) << c.what;

    // Writers on several threads at once, each with its own flush queue.
    std::vector<int> results(6, -1);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < results.size(); ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round) {
                // Neighbouring threads share files: the first takes 0 to 7, the second 5 to 12,
                // the last 25 to 32. The same file is therefore flushed by two threads at once.
                results[t] = speech::FlushFiles(files.mid(int(t) * 5, 8));
                // Stops at the first error, which a later successful round would otherwise
                // overwrite.
                if (results[t] != 0) break;
            }
        });
    for (auto& t : threads) t.join();
    for (const int r : results) EXPECT_EQ(r, 0);
    for (int i = 0; i < files.size(); ++i)
        EXPECT_EQ(testsupport::readFile(files[i]), QByteArray(8192 + i, char('a' + i % 26)));
}

} // namespace
