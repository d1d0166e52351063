// Text programs and document conversion: the writing-program settings of the logged-in user, the program
// table, the road from a dictation to an opened document, and conversions through a stand-in word
// processor on PATH that records its arguments (the real LibreOffice is in WriterConversionTest.cpp).
#include "documents/CDefWriteProgData.h"
#include "documents/CDocConversion.h"
#include "documents/CTextFileUtil.h"
#include "documents/DocumentsServices.h"
#include "documents/WriterConversion.h"
#include "history/tests/PlainClient.h"
#include "platform/LinkSafety.h"
#include "platform/RegistryStore.h"
#include "platform/ResourceModule.h"
#include "platform/ServiceRoot.h"
#include "testsupport/TestSupport.h"
#include "users/CGUserData.h"
#include "users/UserContainer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

bool spinUntil(const std::function<bool()>& done, int ms = 120000)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QThread::msleep(20);
    }
    return true;
}

// Gone, or a zombie nobody has reaped yet.
bool ended(pid_t pid)
{
    if (::kill(pid, 0) != 0) return true;
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    return close < 0 || stat.mid(close + 2, 1) == "Z";
}

// The protected steps of the conversion object, reachable for the tests.
struct Conversion : CDocConversion
{
    using CDocConversion::CanConvert;
    using CDocConversion::DoConvertTextFile;
    using CDocConversion::DoCreateTextFile;
    using CDocConversion::DoProgramStart;
    using CDocConversion::GetTextFileNames;
};

// A private desktop (no default programs), a private cache, the English texts, and a PATH that has the
// stand-in word processor ("soffice") or no word processor at all.
struct DocConversionTest : ::testing::Test
{
    TempDir dir;
    testsupport::EnvGuard env;
    std::unique_ptr<platform::ResourceModule> module;
    QString bin, log, fake;

    void SetUp() override
    {
        module = platform::ResourceModule::open(testsupport::binaryDir() + "/Resource.rcc");
        ASSERT_TRUE(module);
        platform::ResourceModule::setCurrent(module.get());
        for (const char* sub : {"bin", "data", "config", "sysdata", "cache", "docs"}) QDir().mkpath(dir.file(sub));
        env.set("XDG_DATA_HOME", QFile::encodeName(dir.file("data")));
        env.set("XDG_CONFIG_HOME", QFile::encodeName(dir.file("config")));
        env.set("XDG_DATA_DIRS", QFile::encodeName(dir.file("sysdata")));
        env.set("XDG_CACHE_HOME", QFile::encodeName(dir.file("cache")));
        env.set("XDG_CURRENT_DESKTOP", "");
        env.set("HOME", QFile::encodeName(dir.path()));
        bin = dir.file("bin");
        log = dir.file("args.log");
        fake = testsupport::binaryDir() + "/documents_fake_soffice";
        env.set("FAKE_SOFFICE_LOG", QFile::encodeName(log));
        env.set("FAKE_SOFFICE_MODE", "convert");
        // xdg-mime and the shell tools stay reachable; a word processor only when a test puts one in bin.
        env.set("PATH", QFile::encodeName(bin) + ":/usr/bin:/bin");
        WriterConversion::setTimeoutMs(0);
    }
    void TearDown() override
    {
        WriterConversion::setTimeoutMs(0);
        platform::ResourceModule::setCurrent(nullptr);
    }

    // The stand-in as "soffice" on PATH; it also serves as a recording text program.
    void installWriter() { ASSERT_TRUE(QFile::link(fake, bin + "/soffice")); }
    // /usr/bin holds the real word processor on a developer's machine: a PATH without it.
    void hideRealWriter() { env.set("PATH", QFile::encodeName(bin)); }

    // The arguments of the stand-in's last run.
    QStringList loggedArguments() const
    {
        QStringList args;
        for (const QByteArray& line : readFile(log).split('\n')) {
            if (line.startsWith('['))
                args << QString::fromUtf8(line.mid(1, line.size() - 2));
            else if (!line.isEmpty())
                args.clear();
        }
        return args;
    }
};

} // namespace

// ---- writing-program settings ----

class LoggedInClient : public UsersCollaborationClient
{
public:
    LoggedInClient(const QString& folder, const QString& users, const QString& groups)
        : UsersCollaborationClient(folder, users)
    {
        m_SelectPath = groups;
    }
};

TEST_F(DocConversionTest, SettingsAreTheLoggedInUsersRecord)
{
    struct Case
    {
        const char* stored;
        int app, textConversion, autoCreate, autoWorkflow;
    };
    const Case cases[] = {
        {"WriteProg=7\r\nTextConversion=5\r\nCreateTextFile=3\r\n", 4, 0, 1, 1},
        {"WriteProg=3\r\nTextConversion=2\r\nCreateTextFile=4\r\n", 3, 2, 0, 0},
        {"WriteProg=-1\r\nTextConversion=1\r\n", 4, 1, 0, 0},
    };
    const QString groups = dir.file("Groups.ini");
    writeFile(groups, "[DOCTEMPLATES]\r\nletter=/t/letter.dotx\r\n");
    for (const Case& c : cases) {
        const QString users = dir.file("Users.ini");
        writeFile(users,
            QByteArray("[anna]\r\nNAME=Anna\r\nIDENT=anna\r\nDESKTOP=") + QFile::encodeName(dir.path())
                + "\r\nHigherExt=rtf\r\nTextTemplate=/t/own.dot\r\n" + c.stored);
        LoggedInClient client(dir.path(), users, groups);
        ASSERT_EQ(client.Login(QStringLiteral("anna"), false), CGUser::LOGIN_OK);
        users::RegisterUserContainer(&client);
        EXPECT_EQ(CDefWriteProgData::App(), c.app) << c.stored;
        EXPECT_EQ(CDefWriteProgData::TextConversion(), c.textConversion) << c.stored;
        EXPECT_EQ(CDefWriteProgData::AutoCreate(), c.autoCreate) << c.stored;
        EXPECT_EQ(CDefWriteProgData::AutoCreateWorkFlow(), c.autoWorkflow) << c.stored;
        // A stored extension without its dot is answered with one.
        EXPECT_EQ(CDefWriteProgData::GetExtWithDot(), QStringLiteral(".rtf"));
        EXPECT_EQ(CDefWriteProgData::GetDefaultTemplate(QStringLiteral("letter")), QStringLiteral("/t/letter.dotx"));
        EXPECT_EQ(CDefWriteProgData::GetDefaultTemplate(QStringLiteral("memo")), QStringLiteral("/t/own.dot"));
        EXPECT_EQ(CDefWriteProgData::GetDefaultTemplate(QString()), QStringLiteral("/t/own.dot"));

        // Changes reach the user's record, which is what the user definition file gets.
        CDefWriteProgData::AutoCreate() = 1;
        CDefWriteProgData::AutoCreateWorkFlow() = 1;
        CDefWriteProgData::App() = 2;
        const CGUserData* record = AfxGetUserDataPtr();
        ASSERT_TRUE(record);
        EXPECT_EQ(record->m_WriteProg, 2);
        if (QByteArray(c.stored).contains("CreateTextFile=4")) {
            EXPECT_EQ(record->MakeWriteApp(), 7u);
        }
        users::RegisterUserContainer(nullptr);
    }
}

TEST_F(DocConversionTest, SettingsWithNobodyLoggedInStayInMemory)
{
    ASSERT_EQ(AfxGetUserDataPtr(), nullptr);
    EXPECT_EQ(CDefWriteProgData::App(), 4);
    CDefWriteProgData::App() = 1;
    EXPECT_EQ(CDefWriteProgData::App(), 1);
    EXPECT_EQ(CDefWriteProgData::GetDefaultTemplate(QStringLiteral("letter")), QString());

    struct Case
    {
        const char *set, *withDot, *withoutDot;
    };
    for (const Case& c : {Case {"rtf", ".rtf", "rtf"}, Case {".doc", ".doc", "doc"}, Case {"", "", ""}}) {
        CDefWriteProgData::SetExt(QString::fromLatin1(c.set));
        EXPECT_EQ(CDefWriteProgData::GetExtWithDot(), QLatin1String(c.withDot)) << c.set;
        EXPECT_EQ(CDefWriteProgData::GetExtWithoutDot(), QLatin1String(c.withoutDot)) << c.set;
    }

    // The library's defaults make the configured extension take part in the document search.
    documents::installDefaults(platform::ServiceRoot::process());
    CDefWriteProgData::SetExt(QStringLiteral("rtf"));
    EXPECT_EQ(CTextFileUtil::ConfiguredExtension(), QStringLiteral(".rtf"));
    CDefWriteProgData::SetExt(QString());
    CDefWriteProgData::App() = 4;
}

// ---- the program table ----

TEST_F(DocConversionTest, TableWithoutWordProcessor)
{
    hideRealWriter();
    Conversion c;
    c.InitApps();
    for (int i : {0, 1, 3, 4}) EXPECT_TRUE(c.GetAppDescr(i)->available) << i;
    EXPECT_FALSE(c.GetAppDescr(2)->available);
    EXPECT_EQ(c.GetExtNumEx(2), 0);
    // Nothing on this desktop is a default program: the rows keep their own names.
    EXPECT_EQ(c.GetAppDescr(0)->name, QStringLiteral("Editor"));
    EXPECT_EQ(c.GetAppDescr(1)->name, QStringLiteral("WordPad"));
    EXPECT_EQ(c.GetAppDescr(3)->name, QStringLiteral("Custom program"));
    EXPECT_EQ(c.GetAppIndex(), 0);
    c.SetAppIndex(1);
    EXPECT_EQ(c.SetAppIndex(2), 1);
    EXPECT_EQ(c.GetAppIndex(), 0);
    EXPECT_EQ(c.SetAppIndex(9), 0);
    EXPECT_EQ(c.GetAppIndex(), 0);
    EXPECT_FALSE(c.IsWordInstalled());

    // Extension selection with WordPad current.
    c.SetAppIndex(1);
    struct Case
    {
        const char* ext;
        int pos;
    };
    for (const Case& e : {Case {".rtf", 0}, Case {"txt", 1}, Case {"doc", 0}, Case {"", 1}}) {
        c.SetExt(QString::fromLatin1(e.ext));
        EXPECT_EQ(c.GetExtIndex(), e.pos) << e.ext;
    }
    EXPECT_EQ(c.SetExtIndex(-3), 1);
    EXPECT_EQ(c.SetExtIndex(7), 1);

    _APPDSESCR full;
    for (int i = 0; i < 10; ++i) full.ext[i] = QString::number(i);
    EXPECT_EQ(c.SetAppDescr(5, full), 0);
    EXPECT_EQ(c.SetAppDescr(4, full), 1);
    EXPECT_EQ(c.GetExtNumEx(4), 10);
    EXPECT_EQ(c.GetExtEx(4, 10), QString());
    EXPECT_EQ(c.GetExtNumEx(-1), 0);
}

TEST_F(DocConversionTest, TableWithWordProcessorFollowsTheTemplate)
{
    installWriter();
    struct Case
    {
        const char* templ;
        const char* first;
    };
    for (const Case& t : {Case {"", "doc"}, Case {"/t/Letter.DOTX", "docx"}, Case {"/t/old.dot", "doc"},
             Case {"/t/x.dotx.bak", "doc"}}) {
        Conversion c;
        c.SetStringProperty(0, QString::fromLatin1(t.templ));
        c.InitApps();
        EXPECT_EQ(c.GetAppIndex(), 2);
        EXPECT_EQ(c.GetAppDescr(2)->program, bin + "/soffice");
        QStringList exts;
        for (int i = 0; i < c.GetExtNumEx(2); ++i) exts << c.GetExtEx(2, i);
        EXPECT_EQ(exts, (QStringList {t.first, "html", "htm", "rtf", "txt"})) << t.templ;
        EXPECT_EQ(c.IsDefault(), QByteArray(t.templ).isEmpty());
    }
    EXPECT_EQ(Conversion().GetStringProperty(0), QStringLiteral("Normal.dot"));
    EXPECT_EQ(Conversion().GetStringProperty(1), QStringLiteral("True"));
}

TEST_F(DocConversionTest, MachineStoreNamesTheWordProcessor)
{
    hideRealWriter();
    auto store = platform::RegistryStore::instance(platform::RegistryStore::Root::LocalMachine);
    const QString key = QLatin1String(WriterConversion::kProgramKey);
    ASSERT_TRUE(store->setValue(key, QString(), platform::RegistryValue::fromString('"' + fake + '"')));
    EXPECT_EQ(WriterConversion::program(), fake);
    // A named program that is not there is no word processor, whatever PATH holds.
    installWriter();
    ASSERT_TRUE(store->setValue(key, QString(), platform::RegistryValue::fromString(dir.file("none/soffice"))));
    EXPECT_EQ(WriterConversion::program(), QString());
    store->deleteKey(key);
    EXPECT_EQ(WriterConversion::program(), bin + "/soffice");
}

TEST_F(DocConversionTest, CustomProgramKeepsTheLastStartedExtension)
{
    hideRealWriter();
    Conversion c;
    c.InitApps();
    c.SetAppIndex(3);
    EXPECT_TRUE(c.IsDefault());
    c.SetCustomApp(fake);
    EXPECT_FALSE(c.IsDefault());
    c.SetExt(QStringLiteral("rtf"));
    EXPECT_EQ(c.GetExtNum(), 2);
    EXPECT_EQ(c.GetExtOfIndex(0), QStringLiteral("rtf"));
    EXPECT_EQ(c.GetExtOfIndex(1), QStringLiteral("txt"));
    c.SetExt(QStringLiteral("txt"));
    EXPECT_EQ(c.GetExtNum(), 1);

    c.SetExt(QStringLiteral("rtf"));
    long pid = 0, tid = 0;
    EXPECT_EQ(c.DoAppStart(dir.file("a.dss"), true, pid, tid), QStringLiteral("a.rtf"));
    EXPECT_NE(pid, 0);
    EXPECT_EQ(tid, 0);
    c.SetExt(QStringLiteral("txt"));
    EXPECT_EQ(c.GetExtNum(), 2);
    EXPECT_EQ(c.GetExtOfIndex(1), QStringLiteral("rtf"));

    c.CustappReset();
    EXPECT_EQ(c.GetCustomApp(), QStringLiteral("Custom program"));
    QString filter, title, file, folder;
    c.SetCustomApp(fake);
    c.GetAppBrowserFilter(filter, title, file, folder);
    EXPECT_TRUE(filter.endsWith(QStringLiteral("||")));
    EXPECT_EQ(file, QFileInfo(fake).fileName());
    EXPECT_EQ(QDir(folder), QFileInfo(fake).dir());
    c.SetAppIndex(0);
    c.GetAppBrowserFilter(filter, title, file, folder);
    EXPECT_TRUE(filter.isEmpty());
}

// ---- from a dictation to an opened document ----

TEST_F(DocConversionTest, DocumentsBesideADictation)
{
    struct Case
    {
        const char* name;
        bool writer;
        int app;
        const char* ext;
        QStringList present; // files beside a1.dss before the start
        bool convert;
        const char* opened; // the result; empty when nothing starts
        QStringList after; // files afterwards
        const char* content; // of the opened file
    };
    const Case cases[] = {
        {"rtf there", false, 1, "rtf", {"a1.rtf"}, true, "a1.rtf", {"a1.dss", "a1.rtf"}, "a1.rtf"},
        {"txt renamed", false, 1, "rtf", {"a1.txt"}, true, "a1.rtf", {"a1.dss", "a1.rtf"}, "a1.txt"},
        {"txt kept", false, 1, "rtf", {"a1.txt"}, false, "a1.txt", {"a1.dss", "a1.txt"}, "a1.txt"},
        {"txt converted", true, 1, "rtf", {"a1.txt"}, true, "a1.rtf", {"a1.dss", "a1.rtf"}, "converted:a1.txt"},
        {"doc beside txt", true, 2, "doc", {"a1.txt", "a1.doc"}, true, "a1.doc", {"a1.doc", "a1.dss", "a1.txt"},
            "a1.doc"},
        {"created", false, 1, "rtf", {}, true, "a1.rtf", {"a1.dss", "a1.rtf"}, ""},
        {"created by writer", true, 2, "rtf", {}, true, "a1.rtf", {"a1.dss", "a1.rtf"}, "converted:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        if (c.writer)
            QFile::link(fake, bin + "/soffice");
        else
            QFile::remove(bin + "/soffice");
        hideRealWriter();
        writeFile(folder.file("a1.dss"), "dictation");
        for (const QString& f : c.present) writeFile(folder.file(f), f.toUtf8());
        Conversion conv;
        conv.InitApps();
        // The row's program: the recording stand-in, started with the document.
        _APPDSESCR row = *conv.GetAppDescr(c.app);
        row.program = fake;
        conv.SetAppDescr(c.app, row);
        conv.SetAppIndex(c.app);
        conv.SetExt(QString::fromLatin1(c.ext));
        QFile::remove(log);

        long pid = 0, tid = 0;
        EXPECT_EQ(conv.DoAppStart(folder.file("a1.dss"), c.convert, pid, tid), QLatin1String(c.opened));
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files, QDir::Name), c.after);
        EXPECT_EQ(readFile(folder.file(c.opened)), QByteArray(c.content));
        ASSERT_TRUE(spinUntil([&] { return loggedArguments().size() == 1; }));
        EXPECT_EQ(loggedArguments(), QStringList {folder.file(c.opened)});
    }
}

TEST_F(DocConversionTest, DocumentPathThatIsNoDictation)
{
    hideRealWriter();
    Conversion c;
    c.InitApps();
    c.SetAppIndex(3);
    c.SetCustomApp(fake);
    c.SetExt(QStringLiteral("txt"));
    long pid = 0, tid = 0;
    // A document not there yet is created empty and opened.
    EXPECT_EQ(c.DoAppStart(dir.file("docs/new letter.txt"), true, pid, tid), QStringLiteral("new letter.txt"));
    EXPECT_TRUE(QFileInfo(dir.file("docs/new letter.txt")).isFile());
    // A placeholder program cannot start: nothing is reported as opened.
    c.CustappReset();
    EXPECT_EQ(c.DoAppStart(dir.file("docs/new letter.txt"), true, pid, tid), QString());
    EXPECT_EQ(pid, 0);
    // No program, no extensions: no wanted name for a dictation.
    c.SetAppIndex(4);
    EXPECT_EQ(c.DoAppStart(dir.file("docs/b.dss"), true, pid, tid), QString());
}

TEST_F(DocConversionTest, CreationAndRenameNeverReplaceADocument)
{
    hideRealWriter();
    Conversion c;
    c.InitApps();
    // Another workstation's document appeared under the name: it is kept and counts as created.
    writeFile(dir.file("a.txt"), "typed by someone");
    EXPECT_EQ(c.DoCreateTextFile(dir.file("a.txt")), 1);
    EXPECT_EQ(readFile(dir.file("a.txt")), QByteArray("typed by someone"));
    EXPECT_EQ(c.DoCreateTextFile(dir.file("missing/a.txt")), 0);

    // Same format, new name: a target already there makes the move fail, and nothing is started.
    writeFile(dir.file("b.txt"), "source");
    writeFile(dir.file("b.rtf"), "typed");
    EXPECT_EQ(c.DoConvertTextFile(dir.file("b.txt"), dir.file("b.rtf")), 0);
    EXPECT_EQ(readFile(dir.file("b.rtf")), QByteArray("typed"));
    EXPECT_EQ(readFile(dir.file("b.txt")), QByteArray("source"));
    EXPECT_EQ(c.DoConvertTextFile(dir.file("gone.txt"), dir.file("gone.rtf")), 0);

    // A converter's output whose target appeared meanwhile: the typed document wins, no temporary stays.
    TempDir out;
    writeFile(out.file("made.rtf"), "converted");
    const QStringList before = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(
        WriterConversion::deliver(out.file("made.rtf"), dir.file("b.rtf")), WriterConversion::Result::TargetExists);
    EXPECT_EQ(readFile(dir.file("b.rtf")), QByteArray("typed"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), before);
    EXPECT_EQ(WriterConversion::deliver(out.file("made.rtf"), dir.file("c.rtf")), WriterConversion::Result::Done);
    EXPECT_EQ(readFile(dir.file("c.rtf")), QByteArray("converted"));
    struct stat st
    { };
    ASSERT_EQ(::stat(QFile::encodeName(dir.file("c.rtf")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, platform::LinkSafety::NewFileMode());
}

// ---- the stand-in word processor ----

TEST_F(DocConversionTest, NamesReachTheProgramsAsOneArgument)
{
    installWriter();
    TempDir folder;
    const QString name = QStringLiteral("-a b \"q\";$(touch hit) 'x'.txt");
    const QString source = folder.file(name);
    writeFile(source, "words");
    Conversion c;
    c.InitApps();
    ASSERT_EQ(c.DoConvertTextFile(source, folder.file("out.docx")), 1);
    const QStringList args = loggedArguments();
    ASSERT_EQ(args.size(), 8) << args.join('\n').toStdString();
    EXPECT_EQ(args.mid(0, 2), (QStringList {"--headless", "--norestore"}));
    EXPECT_EQ(args[2], "-env:UserInstallation=" + WriterConversion::profileUrl());
    EXPECT_TRUE(WriterConversion::profileUrl().startsWith("file://" + dir.file("cache")));
    EXPECT_EQ(args.mid(3, 2), (QStringList {"--convert-to", "docx:MS Word 2007 XML"}));
    EXPECT_EQ(args[5], "--outdir");
    EXPECT_FALSE(args[6].startsWith(folder.path()));
    EXPECT_EQ(args[7], source);
    EXPECT_EQ(readFile(folder.file("out.docx")), QByteArray("converted:words"));
    EXPECT_FALSE(QFileInfo::exists(source));
    // No hidden temporary stays beside the document.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList {"out.docx"});

    // A text program gets the document the same way, relative names made absolute.
    QFile::remove(log);
    writeFile(folder.file(name), "again");
    long pid = 0, tid = 1;
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(folder.path());
    EXPECT_NE(c.DoProgramStart(fake, name, pid, tid), 0);
    QDir::setCurrent(cwd);
    EXPECT_EQ(tid, 0);
    ASSERT_TRUE(spinUntil([&] { return !loggedArguments().isEmpty(); }));
    EXPECT_EQ(loggedArguments(), QStringList {source});
    EXPECT_FALSE(QFileInfo::exists(folder.file("hit")));
    EXPECT_FALSE(QFileInfo::exists(cwd + "/hit"));
    EXPECT_EQ(c.DoProgramStart(dir.file("no such program"), source, pid, tid), 0);
}

TEST_F(DocConversionTest, FailedConversionsLeaveTheSource)
{
    installWriter();
    WriterConversion::setTimeoutMs(1500);
    struct Case
    {
        const char* mode;
        bool targetThere;
    };
    for (const Case& m : {Case {"silent", false}, Case {"fail", false}, Case {"hang", false}, Case {"convert", true}}) {
        SCOPED_TRACE(m.mode);
        env.set("FAKE_SOFFICE_MODE", m.mode);
        TempDir folder;
        QFile::remove(log);
        QFile::remove(log + ".child");
        writeFile(folder.file("a.txt"), "the typed text");
        if (m.targetThere) writeFile(folder.file("a.docx"), "typed before");
        Conversion c;
        c.InitApps();
        c.SetExt(QStringLiteral("docx"));
        EXPECT_EQ(c.DoConvertTextFile(folder.file("a.txt"), folder.file("a.docx")), 0);
        EXPECT_EQ(readFile(folder.file("a.txt")), QByteArray("the typed text"));
        EXPECT_EQ(QFileInfo::exists(folder.file("a.docx")), m.targetThere);
        if (m.targetThere) {
            EXPECT_EQ(readFile(folder.file("a.docx")), QByteArray("typed before"));
        }
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), m.targetThere ? 2 : 1);

        // Nothing is started on a document whose conversion failed.
        long pid = 0, tid = 0;
        _APPDSESCR row = *c.GetAppDescr(2);
        row.program = fake;
        c.SetAppDescr(2, row);
        QFile::remove(folder.file("a.docx"));
        QFile::remove(log);
        if (m.targetThere) continue;
        EXPECT_EQ(c.DoAppStart(folder.file("a.dss"), true, pid, tid), QString());
        EXPECT_EQ(pid, 0);
        EXPECT_EQ(readFile(folder.file("a.txt")), QByteArray("the typed text"));
        if (QByteArray(m.mode) == "hang") {
            // The run was ended with its child.
            const pid_t child = readFile(log + ".child").toInt();
            ASSERT_GT(child, 0);
            EXPECT_TRUE(spinUntil([&] { return ended(child); }));
        }
    }
}

// A document in the office's shared folder (its group, 2770) that is Alice's link to a file only this user may
// read: converting it copies nothing of that file out to the share. The user's own link in her own folder
// converts as ever.
TEST_F(DocConversionTest, ALinkAnotherUserPutInASharedFolderIsNotConverted)
{
    if (!testsupport::canRunAsOthers()) GTEST_SKIP() << "only root gives the link to another user of the office";
    installWriter();
    const QString share = dir.file("share"), own = dir.file("own");
    ASSERT_TRUE(QDir().mkdir(share) && QDir().mkdir(own));
    ASSERT_EQ(::chown(QFile::encodeName(share).constData(), 0, testsupport::kOfficeGroup), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(share).constData(), 02770), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(own).constData(), 0700), 0);
    const QString secret = dir.file("secret.txt");
    ASSERT_TRUE(writeFile(secret, "mine alone"));
    ASSERT_EQ(::chmod(QFile::encodeName(secret).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(secret, share + "/a.txt"));
    ASSERT_TRUE(testsupport::giveTo(share + "/a.txt", testsupport::kAlice));
    ASSERT_TRUE(QFile::link(secret, own + "/a.txt"));

    Conversion c;
    c.InitApps();
    c.SetExt(QStringLiteral("docx"));
    EXPECT_EQ(c.DoConvertTextFile(share + "/a.txt", share + "/a.docx"), 0);
    EXPECT_EQ(QDir(share).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
        QStringList {"a.txt"});
    EXPECT_EQ(c.DoConvertTextFile(own + "/a.txt", own + "/a.docx"), 1);
    EXPECT_EQ(readFile(own + "/a.docx"), QByteArray("converted:mine alone"));
    EXPECT_EQ(readFile(secret), QByteArray("mine alone"));
}

TEST_F(DocConversionTest, NewDocumentWithoutTemplateFileIsAnEmptyDocumentOfItsFormat)
{
    installWriter();
    Conversion c;
    c.InitApps();
    c.SetExt(QStringLiteral("doc"));
    ASSERT_EQ(c.DoCreateTextFile(dir.file("docs/a.doc")), 1);
    // The stand-in got an empty text from a private folder and the filter of the format.
    const QStringList args = loggedArguments();
    ASSERT_EQ(args.size(), 8);
    EXPECT_EQ(args[4], QStringLiteral("doc:MS Word 97"));
    EXPECT_FALSE(args[7].startsWith(dir.file("docs")));
    EXPECT_EQ(readFile(dir.file("docs/a.doc")), QByteArray("converted:"));

    // A template file is converted itself; a text document needs no word processor.
    writeFile(dir.file("t.dotx"), "template text");
    c.SetStringProperty(0, dir.file("t.dotx"));
    c.InitApps();
    c.SetExt(QStringLiteral("docx"));
    ASSERT_EQ(c.DoCreateTextFile(dir.file("docs/b.docx")), 1);
    EXPECT_EQ(readFile(dir.file("docs/b.docx")), QByteArray("converted:template text"));
    QFile::remove(log);
    c.SetStringProperty(0, QString());
    ASSERT_EQ(c.DoCreateTextFile(dir.file("docs/c.txt")), 1);
    EXPECT_FALSE(QFileInfo::exists(log));
}

TEST_F(DocConversionTest, ConversionAvailability)
{
    hideRealWriter();
    EXPECT_TRUE(CTextFileUtil::Conv2DocPresent());
    EXPECT_TRUE(CTextFileUtil::Conv2DocPresent());
    Conversion c;
    c.InitFromSettings(QString());
    EXPECT_EQ(c.GetAppIndex(), 4); // nobody logged in: the program of the document's type
}

TEST_F(DocConversionTest, VisibleWriterOfThisObject)
{
    installWriter();
    Conversion c;
    c.InitApps();
    EXPECT_EQ(c.DoWordStop(), 0);
    writeFile(dir.file("docs/-a b.docx"), "doc");
    QString caption = QStringLiteral("old");
    ASSERT_TRUE(c.DoWordStart(dir.file("docs/-a b.docx"), caption));
    EXPECT_TRUE(caption.startsWith(QStringLiteral("-a b.docx - ")));
    ASSERT_TRUE(spinUntil([&] { return !loggedArguments().isEmpty(); }));
    EXPECT_EQ(loggedArguments(), (QStringList {"--norestore", dir.file("docs/-a b.docx")}));
    // Only with Writer as the current program does it count as this object's running Writer.
    c.SetAppIndex(0);
    EXPECT_EQ(c.GetStringProperty(3), QString());
    EXPECT_EQ(c.SetStringProperty(3, QString()), 0);
    c.SetAppIndex(2);
    EXPECT_EQ(c.GetStringProperty(3), QStringLiteral("True"));
    EXPECT_EQ(c.SetStringProperty(3, QString()), 1);
    EXPECT_EQ(c.GetStringProperty(3), QString());
    EXPECT_EQ(c.DoWordStop(), 0);
}
