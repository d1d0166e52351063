// Conversions by the real LibreOffice Writer. The profile is one warm folder in the build tree, shared by
// every test of this executable (one run at a time through its lock), so only the first run pays for
// making it.
#include "documents/CDocConversion.h"
#include "documents/WriterConversion.h"
#include "platform/ResourceModule.h"
#include "testsupport/TestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>

using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

struct WriterRun : CDocConversion
{
    using CDocConversion::DoConvertTextFile;
    using CDocConversion::DoCreateTextFile;
};

// The words of a Word document, read with Python's zip module.
QString documentText(const QString& docx)
{
    QByteArray out;
    const int rc = testsupport::runProgram(QStringLiteral("python3"),
        {QStringLiteral("-c"),
            QStringLiteral("import sys, zipfile, re, html; x = zipfile.ZipFile(sys.argv[1]).read('word/document.xml')"
                           ".decode(); print(html.unescape(''.join(re.findall(r'<w:t[^>]*>([^<]*)</w:t>', x))))"),
            docx},
        &out);
    return rc == 0 ? QString::fromUtf8(out).trimmed() : QString();
}

struct WriterConversionTest : ::testing::Test
{
    TempDir dir;
    testsupport::EnvGuard env;
    std::unique_ptr<platform::ResourceModule> module;

    void SetUp() override
    {
        if (WriterConversion::program().isEmpty()) GTEST_SKIP() << "LibreOffice Writer (soffice) is not installed";
        module = platform::ResourceModule::open(testsupport::binaryDir() + "/Resource.rcc");
        ASSERT_TRUE(module);
        platform::ResourceModule::setCurrent(module.get());
        env.set("XDG_CACHE_HOME", QFile::encodeName(testsupport::binaryDir() + "/writer-cache"));
        // The user's own office profile lives under HOME: a private one for the tests.
        env.set("HOME", QFile::encodeName(dir.path()));
        // A loaded machine takes minutes where a quiet one takes seconds; this bound is only against hanging.
        WriterConversion::setTimeoutMs(400000);
    }
    void TearDown() override
    {
        WriterConversion::setTimeoutMs(0);
        platform::ResourceModule::setCurrent(nullptr);
    }

    WriterRun writer(const QString& ext, const QString& templ = QString())
    {
        WriterRun c;
        c.SetStringProperty(0, templ);
        c.InitApps();
        EXPECT_EQ(c.GetAppIndex(), 2);
        c.SetExt(ext);
        return c;
    }
};

} // namespace

TEST_F(WriterConversionTest, TextToDocxAndBackKeepsItsWordsAndNeverReplacesATarget)
{
    const QString words = QStringLiteral("Dear Ms Berg, the typist's words äöü stay.");
    writeFile(dir.file("a.txt"), words.toUtf8());
    WriterRun c = writer(QStringLiteral("docx"));
    ASSERT_EQ(c.DoConvertTextFile(dir.file("a.txt"), dir.file("a.docx")), 1);
    EXPECT_FALSE(QFileInfo::exists(dir.file("a.txt")));
    EXPECT_EQ(documentText(dir.file("a.docx")), words);

    // A document already under the target name stays as it is, and so does the source.
    const QByteArray typed = readFile(dir.file("a.docx"));
    writeFile(dir.file("a.txt"), "a later plain text");
    EXPECT_EQ(c.DoConvertTextFile(dir.file("a.txt"), dir.file("a.docx")), 0);
    EXPECT_EQ(readFile(dir.file("a.docx")), typed);
    EXPECT_EQ(readFile(dir.file("a.txt")), QByteArray("a later plain text"));

    ASSERT_TRUE(QFile::remove(dir.file("a.txt")));
    ASSERT_EQ(c.DoConvertTextFile(dir.file("a.docx"), dir.file("a.txt")), 1);
    EXPECT_FALSE(QFileInfo::exists(dir.file("a.docx")));
    EXPECT_EQ(QString::fromUtf8(readFile(dir.file("a.txt"))).remove(QChar(0xfeff)).trimmed(), words);
}

TEST_F(WriterConversionTest, TemplateGivesADocumentWithItsText)
{
    writeFile(dir.file("t.txt"), "Letterhead of the office");
    ASSERT_EQ(WriterConversion::convert(
                  dir.file("t.txt"), dir.file("Letter.dotx"), QStringLiteral("dotx:MS Word 2007 XML Template")),
        WriterConversion::Result::Done);
    WriterRun c = writer(QStringLiteral("docx"), dir.file("Letter.dotx"));
    EXPECT_EQ(c.GetExt(), QStringLiteral("docx"));
    QDir().mkpath(dir.file("Inbox"));
    long pid = 0, tid = 0;
    // The start itself goes to a stand-in program that does nothing.
    _APPDSESCR row = *c.GetAppDescr(2);
    row.program = QStringLiteral("/bin/true");
    c.SetAppDescr(2, row);
    EXPECT_EQ(c.DoAppStart(dir.file("Inbox/a1.dss"), true, pid, tid), QStringLiteral("a1.docx"));
    EXPECT_EQ(documentText(dir.file("Inbox/a1.docx")), QStringLiteral("Letterhead of the office"));
    EXPECT_TRUE(QFileInfo::exists(dir.file("Letter.dotx")));
}

TEST_F(WriterConversionTest, ConvertsWhileTheUsersWriterRuns)
{
    // The user's Writer on her default profile, waiting for work; a conversion on that profile would be
    // handed to it and write nothing.
    QProcess user;
    user.setChildProcessModifier([] { ::setpgid(0, 0); });
    user.start(WriterConversion::program(),
        {QStringLiteral("--headless"), QStringLiteral("--norestore"),
            QStringLiteral("--accept=pipe,name=zuruzi-test-user;urp;")});
    ASSERT_TRUE(user.waitForStarted());
    const QString userProfile = dir.file(".config/libreoffice");
    QDeadlineTimer deadline(400000);
    while (!QFileInfo::exists(userProfile) && !deadline.hasExpired()) QThread::msleep(100);
    EXPECT_TRUE(QFileInfo::exists(userProfile));

    writeFile(dir.file("b.txt"), "written while the other one runs");
    WriterRun c = writer(QStringLiteral("rtf"));
    EXPECT_EQ(c.DoConvertTextFile(dir.file("b.txt"), dir.file("b.rtf")), 1);
    EXPECT_TRUE(readFile(dir.file("b.rtf")).startsWith("{\\rtf"));
    EXPECT_EQ(user.state(), QProcess::Running);

    ::kill(-static_cast<pid_t>(user.processId()), SIGKILL);
    user.waitForFinished();
}
