// The text program control: a dictation's document opened in a real program (a small stand-in editor with a
// window, started as the desktop's default program through a desktop entry in a private XDG folder, or as
// the typist's own program) on a private X server, watched until its window closes; the same offscreen,
// where the process stands for its window; the document log's path choices; the clipboard, the template
// hooks and the document dialogs.
#include "DocLogFixture.h"

#include "controls/DesktopWindows.h"
#include "dictfile/Dictation.h"
#include "documents/CDefWriteProgData.h"
#include "documents/CDocShow.h"
#include "documents/CDocWorkFlow.h"
#include "documents/CDocumentDialogs.h"
#include "documents/CTextFileUtil.h"
#include "documents/TextFileUtils.h"
#include "documents/WriterConversion.h"
#include "platform/DialogTemplate.h"
#include "platform/MessageCodes.h"
#include "testsupport/XvfbServer.h"
#include "users/UserContainer.h"

#include <cstdio>
#include <QAbstractButton>
#include <QCheckBox>
#include <QClipboard>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

#include <X11/Xlib.h>

#include <csignal>
#include <map>

using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

bool pumpUntil(const std::function<bool()>& done, int ms = 120000)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

// An owner that keeps what the controller posted to it, in order.
class Owner : public QObject
{
public:
    QList<unsigned> messages;

protected:
    void customEvent(QEvent* event) override
    {
        if (event->type() == CTextFileUtil::OwnerMessage::kType)
            messages << static_cast<CTextFileUtil::OwnerMessage*>(event)->message();
    }
};

// A private X server without a window manager, shared by the tests of this file.
class Xvfb
{
public:
    static Xvfb& get()
    {
        static Xvfb server;
        return server;
    }
    Display* display() const { return m_display; }
    QString name() const { return m_server.name(); }

private:
    Xvfb()
    {
        if (!m_server.name().isEmpty()) m_display = XOpenDisplay(m_server.name().toLatin1().constData());
    }
    ~Xvfb()
    {
        if (m_display) XCloseDisplay(m_display);
    }
    testsupport::XvfbServer m_server;
    Display* m_display = nullptr;
};

// Anna logged in through the installed user container; a private desktop whose default program for
// documents is the stand-in editor, and whose word processor is the stand-in one on PATH; shortened ticks.
struct TextProgramControl : DocLogFixture
{
    testsupport::EnvGuard env;
    std::unique_ptr<platform::ServiceGuard<CUserContainer>> container;
    std::unique_ptr<platform::SinkGuard> answering;
    std::map<QString, int> answers; // by prompt source
    QList<platform::Prompt> asked;
    QMutex askedMutex;
    platform::FunctionSink answerSink {[this](const platform::Prompt& p) {
        QMutexLocker lock(&askedMutex);
        asked << p;
        const auto it = answers.find(p.source);
        return it != answers.end() ? it->second : p.defaultButton;
    }};
    QString editor, editorDir;
    TempDir desk;

    void SetUp() override
    {
        DocLogFixture::SetUp();
        container = std::make_unique<platform::ServiceGuard<CUserContainer>>(client.get());
        answering = std::make_unique<platform::SinkGuard>(&answerSink);
        for (const char* sub : {"bin", "data/applications", "config", "sysdata", "cache", "editor"})
            QDir().mkpath(desk.file(sub));
        env.set("XDG_DATA_HOME", QFile::encodeName(desk.file("data")));
        env.set("XDG_CONFIG_HOME", QFile::encodeName(desk.file("config")));
        // The system's MIME database stays; its default programs do not count beside the private list.
        env.set("XDG_DATA_DIRS", QFile::encodeName(desk.file("sysdata")) + ":/usr/share");
        env.set("XDG_CACHE_HOME", QFile::encodeName(desk.file("cache")));
        env.set("XDG_CURRENT_DESKTOP", "");
        env.set("PATH", QFile::encodeName(desk.file("bin")) + ":/usr/bin:/bin");
        env.set("FAKE_SOFFICE_LOG", QFile::encodeName(desk.file("soffice.log")));
        env.set("FAKE_SOFFICE_MODE", "convert");
        ASSERT_TRUE(QFile::link(testsupport::binaryDir() + "/documents_fake_soffice", desk.file("bin/soffice")));
        editor = testsupport::binaryDir() + "/documents_stand_in_editor";
        editorDir = desk.file("editor");
        env.set("STAND_IN_EDITOR_DIR", QFile::encodeName(editorDir));
        writeFile(desk.file("data/applications/stand-in.desktop"),
            QStringLiteral("[Desktop Entry]\nType=Application\nName=Stand-in\nExec=%1 %f\n").arg(editor).toUtf8());
        writeFile(desk.file("config/mimeapps.list"),
            "[Default Applications]\napplication/msword=stand-in.desktop\napplication/rtf=stand-in.desktop\n"
            "text/plain=stand-in.desktop\n");

        CTextFileUtil::Timing t;
        // Long enough for a program starting on a busy machine.
        t.windowlessTicks = 300;
        t.searchDelayMs = 30;
        t.wordSearchDelayMs = 20;
        CTextFileUtil::SetTiming(t);
        WriterConversion::setTimeoutMs(0);

        CDefWriteProgData::App() = 3;
        CDefWriteProgData::CustomApp() = editor;
        CDefWriteProgData::SetExt(".doc");
        CDefWriteProgData::AutoCreate() = 1;
        CDefWriteProgData::AutoCreateWorkFlow() = 0;
        CDefWriteProgData::CopyClipboard() = 0;
        CDefWriteProgData::TextConversion() = 0;
    }
    // Every editor started so far goes, and with it its record.
    void TearDownEditors()
    {
        for (const qint64 pid : editorsRunning()) ::kill(pid_t(pid), SIGKILL);
        for (const QString& f : QDir(editorDir).entryList(QDir::Files)) {
            if (f.startsWith("started-") && f.mid(8).toInt() > 1) ::kill(f.mid(8).toInt(), SIGKILL);
            QFile::remove(editorDir + '/' + f);
        }
    }
    // The stand-in editors of this test running now, known by program and environment before they write
    // their record: one whose start has returned is there (it ends only when told to).
    QList<qint64> editorsRunning() const
    {
        QList<qint64> pids;
        const QByteArray mark = "STAND_IN_EDITOR_DIR=" + QFile::encodeName(editorDir);
        for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
            bool number = false;
            const qint64 pid = entry.toLongLong(&number);
            if (!number || pid == QCoreApplication::applicationPid()) continue;
            const QString proc = "/proc/" + entry;
            if (readFile(proc + "/cmdline").split('\0').value(0) == QFile::encodeName(editor)
                && readFile(proc + "/environ").split('\0').contains(mark))
                pids << pid;
        }
        return pids;
    }
    // Whatever the start workers do, gone controllers' included, has happened once they have ended.
    static bool workersEnded()
    {
        return pumpUntil([] { return CTextFileUtil::RunningWorkers() == 0; });
    }
    void TearDown() override
    {
        TearDownEditors();
        CTextFileUtil::SetTiming({});
        WriterConversion::setTimeoutMs(0);
        answering.reset();
        container.reset();
        DocLogFixture::TearDown();
        env.restore();
    }

    // Editors under the private X server.
    std::unique_ptr<platform::ServiceGuard<DesktopWindows>> desktopGuard;
    std::unique_ptr<DesktopWindows> desktop;
    bool useXvfb()
    {
        Xvfb& x = Xvfb::get();
        if (!x.display()) return false;
        desktop = std::make_unique<DesktopWindows>(x.display());
        desktopGuard = std::make_unique<platform::ServiceGuard<DesktopWindows>>(desktop.get());
        env.set("DISPLAY", x.name().toLatin1());
        env.set("QT_QPA_PLATFORM", "xcb");
        return true;
    }

    // The argument lists of the editors started so far.
    QList<QStringList> started() const
    {
        QList<QStringList> all;
        for (const QString& f : QDir(editorDir).entryList({"started-*"}, QDir::Files, QDir::Time | QDir::Reversed)) {
            QStringList args;
            for (const QByteArray& line : readFile(editorDir + '/' + f).split('\n'))
                if (line.startsWith('[')) args << QString::fromUtf8(line.mid(1, line.size() - 2));
            all << args;
        }
        return all;
    }
    // Ends the editor like a signal from outside would; never anything but a started editor.
    void signalEditor(int signal) const
    {
        const qint64 pid = startedPid();
        ASSERT_GT(pid, 1);
        ::kill(pid_t(pid), signal);
    }
    qint64 startedPid() const
    {
        const QStringList f = QDir(editorDir).entryList({"started-*"}, QDir::Files);
        return f.isEmpty() ? 0 : f.first().mid(8).toLongLong();
    }
    QList<QString> askedSources()
    {
        QMutexLocker lock(&askedMutex);
        QList<QString> s;
        for (const auto& p : asked) s << p.source;
        return s;
    }
    // Written aside and renamed: the editor polls for the file and must never take it half written.
    void setTitle(const QString& title)
    {
        const QString aside = editorDir + "/.title";
        writeFile(aside, title.toUtf8());
        std::rename(QFile::encodeName(aside).constData(), QFile::encodeName(editorDir + "/title").constData());
    }
    QString windowTitle(const CTextFileUtil& c) const
    {
        return desktop ? desktop->title(c.Editor().hWnd).value_or(QString()) : QString();
    }
    QString document(const QString& name, const QByteArray& text = "words")
    {
        const QString path = inbox + '/' + name;
        writeFile(path, text);
        return path;
    }
};

} // namespace

// ---- starting: which document, converted or not, and with or without a question ----

TEST_F(TextProgramControl, ConversionChoices)
{
    struct Case
    {
        const char* name;
        const char* existing; // beside a.dss
        const char* configured;
        int remembered; // TextConversion
        int answer; // of the question, 0 when none may come
        bool asked;
        const char* opened; // file name the editor got; empty: nothing started
        bool sourceKept;
    } cases[] = {
        {"answered No: unconverted", "a.doc", ".rtf", 0, platform::IDNO, true, "a.doc", true},
        {"answered Yes: converted", "a.doc", ".rtf", 0, platform::IDYES, true, "a.rtf", false},
        {"answered Cancel: nothing", "a.doc", ".rtf", 0, platform::IDCANCEL, true, "", true},
        {"remembered Yes", "a.doc", ".rtf", 1, 0, false, "a.rtf", false},
        {"remembered No", "a.doc", ".rtf", 2, 0, false, "a.doc", true},
        {"earlier format: converted unasked", "a.txt", ".doc", 0, 0, false, "a.doc", false},
        {"same format", "a.doc", ".doc", 0, 0, false, "a.doc", true},
    };
    // Windows or none, the editors only need to start here.
    env.set("QT_QPA_PLATFORM", "offscreen");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& f : QDir(editorDir).entryList(QDir::Files)) QFile::remove(editorDir + '/' + f);
        for (const char* e : {"a.doc", "a.rtf", "a.txt"}) QFile::remove(inbox + '/' + e);
        const QString existing = document(c.existing);
        CDefWriteProgData::SetExt(c.configured);
        CDefWriteProgData::TextConversion() = c.remembered;
        answers["CDlgAskDoc"] = c.answer;
        asked.clear();

        CTextFileUtil control;
        EXPECT_TRUE(control.StartTxtEditor(dictation, nullptr, QString(), false));
        EXPECT_EQ(askedSources().contains("CDlgAskDoc"), c.asked);
        if (!*c.opened) {
            ASSERT_TRUE(workersEnded());
            EXPECT_TRUE(editorsRunning().isEmpty());
        } else {
            ASSERT_TRUE(pumpUntil([&] { return !started().isEmpty(); }));
            EXPECT_EQ(started().first(), QStringList {inbox + '/' + c.opened});
        }
        EXPECT_EQ(QFileInfo::exists(existing), c.sourceKept);
        // Without an owner nothing is watched.
        EXPECT_FALSE(control.ControlRunning());
        EXPECT_FALSE(CTextFileUtil::Conv2DocRunning());
        TearDownEditors();
    }
}

// ---- watching the editor's window ----

TEST_F(TextProgramControl, WindowWatchedUntilItCloses)
{
    if (!useXvfb()) GTEST_SKIP() << "no Xvfb";
    document("a.doc");
    Owner owner;
    CTextFileUtil control;
    ASSERT_TRUE(control.StartTxtEditor(dictation, &owner, QString(), false));
    EXPECT_TRUE(CTextFileUtil::Conv2DocRunning());
    ASSERT_TRUE(pumpUntil([&] { return control.Editor().bWindowSeen; }));
    EXPECT_EQ(windowTitle(control), "a.doc - Stand-in Editor");
    EXPECT_EQ(control.Editor().windowProcess, startedPid());

    // While the window is open, a second start is refused.
    EXPECT_FALSE(control.StartTxtEditor(dictation, &owner, QString(), false));

    // The user closes it: the program is asked the way a window manager asks.
    ASSERT_TRUE(desktop->close(control.Editor().hWnd));
    ASSERT_TRUE(pumpUntil([&] { return !control.ControlRunning(); }));
    pumpUntil([&] { return !owner.messages.isEmpty(); });
    EXPECT_EQ(owner.messages, QList<unsigned> {CTextFileUtil::WM_DOC_TEXTAPP_ENDED});
    EXPECT_FALSE(CTextFileUtil::Conv2DocRunning());
}

TEST_F(TextProgramControl, ProgramEndingBeforeItsWindowEndsSilently)
{
    if (!useXvfb()) GTEST_SKIP() << "no Xvfb";
    document("a.doc");
    env.set("STAND_IN_EDITOR_MODE", "exit");
    CTextFileUtil::Timing t = CTextFileUtil::GetTiming();
    t.windowlessTicks = 40;
    CTextFileUtil::SetTiming(t);
    Owner owner;
    CTextFileUtil control;
    ASSERT_TRUE(control.StartTxtEditor(dictation, &owner, QString(), false));
    ASSERT_TRUE(pumpUntil([&] { return !started().isEmpty(); }));
    ASSERT_TRUE(pumpUntil([&] { return !control.ControlRunning(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(owner.messages.isEmpty());
    EXPECT_FALSE(control.Editor().bWindowSeen);
    EXPECT_FALSE(CTextFileUtil::Conv2DocRunning());
}

TEST_F(TextProgramControl, SaveUnderAnotherNameIsReadFromTheTitle)
{
    if (!useXvfb()) GTEST_SKIP() << "no Xvfb";
    struct Case
    {
        const char* title;
        bool changed;
        const char* newName;
    } cases[] = {
        {"Brief.doc - Stand-in Editor", true, "Brief.doc"}, {"Brief.rtf - Stand-in Editor", true, "Brief.rtf"},
        {".doc - Stand-in Editor", false, ""}, // at the very start: no name before it
        {"Brief.doc", true, ""}, // no blank behind the name
        {"a.doc - Stand-in Editor (saved)", false, ""}, // the old name is still there
    };
    // Opened as the caller named it: through the desktop's program for the type.
    const QString doc = document("a.doc");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Owner owner;
        auto control = std::make_unique<CTextFileUtil>();
        ASSERT_TRUE(control->StartTxtEditor(dictation, &owner, doc, false));
        ASSERT_TRUE(pumpUntil([&] { return control->Editor().bWindowSeen; }));
        EXPECT_EQ(control->Editor().strTitle, "a.doc");
        setTitle(c.title);
        ASSERT_TRUE(pumpUntil([&] { return windowTitle(*control) == c.title; }));
        pumpUntil([&] { return control->Editor().bNameChanged; }, c.changed ? 5000 : 300);
        EXPECT_EQ(control->Editor().bNameChanged, c.changed);
        EXPECT_EQ(control->Editor().strNewName, c.newName);

        desktop->close(control->Editor().hWnd);
        ASSERT_TRUE(pumpUntil([&] { return !control->ControlRunning(); }));
        pumpUntil([&] { return owner.messages.contains(CTextFileUtil::WM_DOC_TEXTAPP_ENDED); });
        const QList<unsigned> expected = c.changed
            ? QList<unsigned> {CTextFileUtil::WM_DOC_TEXTFILE_NAMECHANGED, CTextFileUtil::WM_DOC_TEXTAPP_ENDED}
            : QList<unsigned> {CTextFileUtil::WM_DOC_TEXTAPP_ENDED};
        EXPECT_EQ(owner.messages, expected);
        // The controller then asks where the document is now; here the user does not say.
        answers["CFileDialogEx"] = platform::IDCANCEL;
        answers["CGErrBox"] = platform::IDNO;
        asked.clear();
        control.reset();
        EXPECT_EQ(askedSources().size(), c.changed ? 3 : 0); // 10380, the dialog, 10381
        TearDownEditors();
    }
}

TEST_F(TextProgramControl, StopTxtEditor)
{
    if (!useXvfb()) GTEST_SKIP() << "no Xvfb";
    {
        // No control in the process: nothing to do.
        CTextFileUtil idle;
        EXPECT_TRUE(idle.StopTxtEditor());
    }
    document("a.doc");
    Owner owner;
    CTextFileUtil control;
    ASSERT_TRUE(control.StartTxtEditor(dictation, &owner, QString(), false));
    ASSERT_TRUE(pumpUntil([&] { return control.Editor().bWindowSeen; }));
    const qint64 pid = startedPid();
    ASSERT_GT(pid, 1);
    EXPECT_TRUE(control.StopTxtEditor());
    // The editor was asked to close and does; the control ends at its next tick without the end message.
    ASSERT_TRUE(pumpUntil([&] {
        return ::kill(pid_t(pid), 0) != 0 || readFile(QStringLiteral("/proc/%1/stat").arg(pid)).contains(") Z");
    }));
    ASSERT_TRUE(pumpUntil([&] { return !control.ControlRunning(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(owner.messages.isEmpty());
    EXPECT_FALSE(CTextFileUtil::Conv2DocRunning());
}

TEST_F(TextProgramControl, NothingToOpen)
{
    // Status 500 without a document: nothing is created or started.
    ASSERT_NE(DssHeader::SetStatusOfFile(dictation, 500, true), 0xFFFF);
    Owner owner;
    CTextFileUtil control;
    EXPECT_TRUE(control.StartTxtEditor(dictation, &owner, QString(), false));
    EXPECT_FALSE(control.ControlRunning());
    // Automatic creation off: the same.
    ASSERT_NE(DssHeader::SetStatusOfFile(dictation, 0, true), 0xFFFF);
    CDefWriteProgData::AutoCreate() = 0;
    EXPECT_TRUE(control.StartTxtEditor(dictation, &owner, QString(), false));
    EXPECT_FALSE(control.ControlRunning());
    ASSERT_TRUE(workersEnded());
    EXPECT_TRUE(editorsRunning().isEmpty());
    EXPECT_TRUE(CTextFileUtil::GetExistingTxtFile(dictation).isEmpty());
}

// Offscreen there are no windows: the started process stands for its window, and the desktop entry gets the
// document as one argument, whatever its name holds.
TEST_F(TextProgramControl, OffscreenTheProcessIsWatched)
{
    ASSERT_EQ(DesktopWindows::current(), nullptr);
    env.set("QT_QPA_PLATFORM", "offscreen");
    QDir().mkpath(inbox + "/my docs");
    const QString dss = makeDictation(inbox + "/my docs/-x \"q\" 'y' $(z).dss");
    const QString doc = inbox + "/my docs/-x \"q\" 'y' $(z).doc";
    writeFile(doc, "words");
    Owner owner;
    CTextFileUtil control;
    ASSERT_TRUE(control.StartTxtEditor(dss, &owner, doc, false));
    ASSERT_TRUE(pumpUntil([&] { return control.Editor().bWindowSeen && !started().isEmpty(); }));
    EXPECT_EQ(started(), QList<QStringList> {{doc}});
    EXPECT_EQ(control.Editor().dwProcessId, startedPid());
    signalEditor(SIGTERM);
    ASSERT_TRUE(pumpUntil([&] { return !control.ControlRunning(); }));
    pumpUntil([&] { return !owner.messages.isEmpty(); });
    EXPECT_EQ(owner.messages, QList<unsigned> {CTextFileUtil::WM_DOC_TEXTAPP_ENDED});
}

// ---- lifetimes ----

TEST_F(TextProgramControl, OwnerDestroyedDuringAControl)
{
    env.set("QT_QPA_PLATFORM", "offscreen");
    document("a.doc");
    CTextFileUtil control;
    {
        Owner owner;
        ASSERT_TRUE(control.StartTxtEditor(dictation, &owner, QString(), false));
        EXPECT_EQ(CTextFileUtil::RunningControls(), 1);
        ASSERT_TRUE(pumpUntil([&] { return control.Editor().bWindowSeen; }));
    }
    EXPECT_EQ(CTextFileUtil::RunningControls(), 0);
    EXPECT_FALSE(CTextFileUtil::Conv2DocRunning());
    EXPECT_FALSE(control.ControlRunning());
    QCoreApplication::processEvents();

    // The controller deleted with its control still running uncounts it as well.
    Owner owner;
    auto second = std::make_unique<CTextFileUtil>();
    ASSERT_TRUE(pumpUntil([&] { return !started().isEmpty(); }));
    signalEditor(SIGKILL);
    ASSERT_TRUE(second->StartTxtEditor(dictation, &owner, QString(), false));
    EXPECT_EQ(CTextFileUtil::RunningControls(), 1);
    second.reset();
    EXPECT_EQ(CTextFileUtil::RunningControls(), 0);
    ASSERT_TRUE(pumpUntil([&] { return started().size() == 2; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(owner.messages.isEmpty());
}

TEST_F(TextProgramControl, ControllerDeletedWhileItsWorkerRuns)
{
    env.set("QT_QPA_PLATFORM", "offscreen");
    env.set("FAKE_SOFFICE_MODE", "hang");
    WriterConversion::setTimeoutMs(1500);
    CTextFileUtil::Timing t = CTextFileUtil::GetTiming();
    t.workerWaitMs = 50;
    CTextFileUtil::SetTiming(t);
    document("a.txt");
    Owner owner;
    auto control = std::make_unique<CTextFileUtil>();
    ASSERT_TRUE(control->StartTxtEditor(dictation, &owner, QString(), false));
    ASSERT_TRUE(pumpUntil([&] { return QFileInfo::exists(desk.file("soffice.log")); }));
    control.reset();
    // The worker finds its conversion stopped, starts nothing and answers nobody.
    ASSERT_TRUE(workersEnded());
    QCoreApplication::processEvents();
    EXPECT_TRUE(editorsRunning().isEmpty());
    EXPECT_TRUE(owner.messages.isEmpty());
    EXPECT_EQ(CTextFileUtil::RunningControls(), 0);
    EXPECT_TRUE(QFileInfo::exists(inbox + "/a.txt"));
}

// ---- the document log's paths ----

TEST_F(TextProgramControl, NewDocumentPathCompletedAndLogged)
{
    struct Case
    {
        const char* chosen;
        const char* recorded;
    } cases[] = {
        {"Brief", "Brief.doc"},
        {"Brief.", "Brief.doc"},
        {"Brief.DOC", "Brief.DOC"},
        {"Letter.txt", "Letter.txt.doc"},
    };
    QString offered;
    CDefWriteProgData::AutoCreate() = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        QFile::remove(log());
        CDefWriteProgData::AutoCreatePath() = inbox;
        auto pick = platform::ServiceGuard<CTextFileUtil::DocumentPathChooser>::value(
            [&](bool existing, const QString& folder, const QString& proposed) {
                offered = QStringLiteral("%1|%2|%3").arg(existing).arg(folder, proposed);
                return work + '/' + c.chosen;
            });
        CTextFileUtil fresh;
        // The dictation's base name is proposed in the folder of the last choice.
        ASSERT_TRUE(fresh.StartTxtEditor(dictation, nullptr, QString(), true));
        ASSERT_TRUE(fresh.SetDocLogPath(0));
        EXPECT_EQ(offered, "0|" + inbox + "|a");
        EXPECT_EQ(CDocLogRecord::GetIniFileDoc(log()), work + '/' + c.recorded);
        EXPECT_EQ(fresh.Editor().strDocFile, work + '/' + c.recorded);
        EXPECT_EQ(CDefWriteProgData::AutoCreatePath(), work + '/');
    }
    // Cancelled: nothing written.
    QFile::remove(log());
    auto cancel = platform::ServiceGuard<CTextFileUtil::DocumentPathChooser>::value(
        [](bool, const QString&, const QString&) { return QString(); });
    CTextFileUtil control;
    EXPECT_FALSE(control.SetDocLogPath(0));
    EXPECT_FALSE(QFileInfo::exists(log()));
}

TEST_F(TextProgramControl, RenamedDocumentFollowedInTheLog)
{
    CDefWriteProgData::AutoCreate() = 0;
    ASSERT_TRUE(CDocLogRecord::CreateDocLogFile(dictation, *client, work + "/a.doc"));
    struct Case
    {
        const char* name;
        QList<QString> choices; // the dialog's answers in turn; empty: cancelled
        int retry; // answer to "look once more?"
        QList<QString> sources;
        const char* logged;
    } cases[] = {
        {"found at once", {"Brief.doc"}, 0, {"CGErrBox", "CFileDialogEx"}, "Brief.doc"},
        {"found on the second try", {"", "Memo.doc"}, platform::IDYES,
            {"CGErrBox", "CFileDialogEx", "CGErrBox", "CFileDialogEx"}, "Memo.doc"},
        {"given up", {""}, platform::IDNO, {"CGErrBox", "CFileDialogEx", "CGErrBox"}, "Memo.doc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int call = 0;
        auto chooser = platform::ServiceGuard<CTextFileUtil::DocumentPathChooser>::value(
            [&](bool existing, const QString&, const QString&) {
                EXPECT_TRUE(existing);
                const QString name = c.choices.value(call++);
                platform::Prompt p;
                p.source = "CFileDialogEx";
                answerSink.answer(p);
                return name.isEmpty() ? QString() : work + '/' + name;
            });
        answers["CGErrBox"] = c.retry;
        asked.clear();
        CTextFileUtil control;
        control.StartTxtEditor(dictation, nullptr, work + "/a.doc", true);
        control.SetDocFileNameAfterChange();
        EXPECT_EQ(askedSources(), c.sources);
        EXPECT_EQ(CDocLogRecord::GetIniFileDoc(log()), work + '/' + c.logged);
    }
}

// ---- clipboard, templates ----

TEST_F(TextProgramControl, CopyToClipboard)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QString text = document("n.TXT", "Dear Sir");
    const QString rtf = document("n.rtf", "{\\rtf1}");
    asked.clear();
    ASSERT_TRUE(CTextFileUtil::CopyTxtToClipboard(text));
    EXPECT_EQ(clipboard->text(), "Dear Sir");
    ASSERT_TRUE(CTextFileUtil::CopyTxtToClipboard(rtf));
    EXPECT_EQ(clipboard->mimeData()->urls(), QList<QUrl> {QUrl::fromLocalFile(rtf)});
    EXPECT_EQ(askedSources(), (QList<QString> {"CSplashDialog", "CSplashDialog"}));
    {
        QMutexLocker lock(&askedMutex);
        EXPECT_TRUE(asked.last().text.contains("'n.rtf'")) << asked.last().text.toStdString();
    }

    // Nothing to copy: false, no notice, and the clipboard keeps what it had.
    asked.clear();
    EXPECT_FALSE(CTextFileUtil::CopyTxtToClipboard(QString()));
    EXPECT_FALSE(CTextFileUtil::CopyTxtToClipboard(inbox + "/missing.txt"));
    EXPECT_EQ(clipboard->mimeData()->urls(), QList<QUrl> {QUrl::fromLocalFile(rtf)});
    EXPECT_TRUE(askedSources().isEmpty());

    // With the setting on, the editor's start copies instead.
    CDefWriteProgData::CopyClipboard() = 1;
    document("a.rtf", "{\\rtf1 a}");
    CTextFileUtil control;
    EXPECT_TRUE(control.StartTxtEditor(dictation, nullptr, QString(), false));
    EXPECT_EQ(clipboard->mimeData()->urls(), QList<QUrl> {QUrl::fromLocalFile(inbox + "/a.rtf")});
    EXPECT_TRUE(started().isEmpty());
}

TEST_F(TextProgramControl, TemplatesAndDesiredDocument)
{
    EXPECT_FALSE(CTextFileUtil::ApplyDocTemplateToSoundFile(dictation));
    const QString doc = document("a.doc");
    EXPECT_FALSE(CTextFileUtil::ApplyDocTemplateToSoundFile(dictation));
    EXPECT_EQ(readFile(doc), "words");
    EXPECT_FALSE(CTextFileUtil::ApplyDocTemplateToTxtFile(doc, "Letter"));

    CDefWriteProgData::SetExt("rtf");
    EXPECT_EQ(CTextFileUtil::GetDesiredTxtFile("/d/A1.dss"), "/d/A1.rtf");
}

// ---- the document dialogs ----

TEST_F(TextProgramControl, AskDocRemembersTheAnswerWhenTicked)
{
    struct Case
    {
        bool ticked;
        bool yes;
        int stored;
    } cases[] = {{true, true, 1}, {true, false, 2}, {false, true, 0}, {false, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ticked << c.yes);
        CDefWriteProgData::TextConversion() = 0;
        CDlgAskDoc dialog(nullptr, "Letter.doc", ".rtf");
        ASSERT_TRUE(dialog.OnInitDialog(true));
        auto* text = platform::dialogControl<QLabel>(dialog.controlsParent(), CDlgAskDoc::IDC_TEXT);
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(text->text().contains("Letter.doc") && text->text().contains(".rtf"));
        platform::dialogControl<QCheckBox>(dialog.controlsParent(), CDlgAskDoc::IDC_REMEMBER)->setChecked(c.ticked);
        platform::dialogControl<QAbstractButton>(dialog.controlsParent(), c.yes ? platform::IDYES : platform::IDNO)
            ->click();
        EXPECT_EQ(dialog.result(), c.yes ? platform::IDYES : platform::IDNO);
        EXPECT_EQ(CDefWriteProgData::TextConversion(), c.stored);
    }
    // Cancel stores nothing; a remembered answer shows ticked.
    CDefWriteProgData::TextConversion() = 2;
    CDlgAskDoc dialog(nullptr, "Letter.doc", ".rtf");
    ASSERT_TRUE(dialog.OnInitDialog(true));
    EXPECT_TRUE(platform::dialogControl<QCheckBox>(dialog.controlsParent(), CDlgAskDoc::IDC_REMEMBER)->isChecked());
    platform::dialogControl<QAbstractButton>(dialog.controlsParent(), platform::IDCANCEL)->click();
    EXPECT_EQ(dialog.result(), platform::IDCANCEL);
    EXPECT_EQ(CDefWriteProgData::TextConversion(), 2);

    // Nobody logged in: the answer still closes the box, and nothing is stored.
    container.reset();
    ASSERT_EQ(AfxGetUserDataPtr(), nullptr);
    CDefWriteProgData::TextConversion() = 0;
    CDlgAskDoc lone(nullptr, "Letter.doc", ".rtf");
    EXPECT_FALSE(lone.OnInitDialog(true));
    platform::dialogControl<QCheckBox>(lone.controlsParent(), CDlgAskDoc::IDC_REMEMBER)->setChecked(true);
    platform::dialogControl<QAbstractButton>(lone.controlsParent(), platform::IDYES)->click();
    EXPECT_EQ(lone.result(), platform::IDYES);
    EXPECT_EQ(CDefWriteProgData::TextConversion(), 0);
}

TEST_F(TextProgramControl, DetachReportsADocumentItCannotDelete)
{
    TempDir folder;
    const QString locked = folder.file("locked/a.doc");
    QDir().mkpath(folder.file("locked"));
    writeFile(locked, "x");
    QFile::setPermissions(folder.file("locked"), QFile::ReadOwner | QFile::ExeOwner);
    const bool root = QFile(folder.file("locked/probe")).open(QIODevice::WriteOnly);
    for (const QString& path : {folder.file("missing.doc"), locked}) {
        if (path == locked && root) continue; // permissions do not hold for root
        SCOPED_TRACE(path.toStdString());
        asked.clear();
        CDocDetach dialog(path);
        ASSERT_TRUE(dialog.OnInitDialog());
        EXPECT_TRUE(platform::dialogControl<QLabel>(&dialog, CDocDetach::IDC_TEXT)
                        ->text()
                        .contains(QFileInfo(path).fileName()));
        dialog.OnDelete();
        EXPECT_EQ(dialog.result(), 0); // still open
        QMutexLocker lock(&askedMutex);
        ASSERT_EQ(asked.size(), 1);
        EXPECT_TRUE(asked.first().text.contains(path)) << asked.first().text.toStdString();
    }
    QFile::setPermissions(folder.file("locked"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    CDocDetach deleting(locked);
    ASSERT_TRUE(deleting.OnInitDialog());
    deleting.OnDelete();
    EXPECT_EQ(deleting.result(), platform::IDOK);
    EXPECT_FALSE(QFileInfo::exists(locked));
}

TEST_F(TextProgramControl, DeleteTextfileDialogSwallowsTheViewersError)
{
    // No program for the type on this private desktop: the view fails and nothing shows.
    QFile::remove(desk.file("config/mimeapps.list"));
    const QString doc = document("a.doc");
    CDeleteTextfileDialog dialog(doc);
    ASSERT_TRUE(dialog.OnInitDialog());
    EXPECT_TRUE(platform::dialogControl<QLabel>(&dialog, CDeleteTextfileDialog::IDC_TEXT)->text().contains(doc));
    asked.clear();
    dialog.OnView();
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_TRUE(askedSources().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(doc));
    answers["CDeleteTextfileDialog"] = platform::IDOK;
    EXPECT_EQ(dialog.DoModal(), platform::IDOK);
    EXPECT_TRUE(QFileInfo::exists(doc)); // deleting is the caller's
}

// ---- the document window and the release dialog beside the editor ----

TEST_F(TextProgramControl, DocumentWindowClosesWithTheEditorAndKeepsTheTopMostChoice)
{
    if (!useXvfb()) GTEST_SKIP() << "no Xvfb";
    document("a.doc");
    CGUserData& anna = client->GetUserData(QString());
    anna.m_CreateTextFile[2] = 0;
    {
        CDocShow show(dictation);
        ASSERT_TRUE(show.Create());
        show.show();
        auto* box = qobject_cast<QAbstractButton*>(show.GetDlgItem(CDocShow::IDC_TOPMOST));
        EXPECT_TRUE(box->isChecked());
        EXPECT_TRUE(show.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        ASSERT_TRUE(pumpUntil([&] { return show.TextFileUtil() && show.TextFileUtil()->Editor().bWindowSeen; }));
        ASSERT_TRUE(desktop->close(show.TextFileUtil()->Editor().hWnd));
        ASSERT_TRUE(pumpUntil([&] { return show.result() == platform::IDOK; }));
        EXPECT_FALSE(show.isVisible());
        EXPECT_EQ(show.TextFileUtil(), nullptr);
    }
    EXPECT_EQ(anna.m_CreateTextFile[2], 0) << "left ticked: stays on top";
    TearDownEditors();

    // Unticked and closed by the user: the next window opens not on top; the editor is asked to close.
    {
        CDocShow show(dictation);
        ASSERT_TRUE(show.Create());
        show.show();
        ASSERT_TRUE(pumpUntil([&] { return show.TextFileUtil() && show.TextFileUtil()->Editor().bWindowSeen; }));
        qobject_cast<QAbstractButton*>(show.GetDlgItem(CDocShow::IDC_TOPMOST))->click();
        EXPECT_FALSE(show.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_TRUE(show.isVisible());
        show.reject();
    }
    EXPECT_EQ(anna.m_CreateTextFile[2], 1);
    TearDownEditors();
    CDocShow next(dictation);
    ASSERT_TRUE(next.Create());
    EXPECT_FALSE(qobject_cast<QAbstractButton*>(next.GetDlgItem(CDocShow::IDC_TOPMOST))->isChecked());
    EXPECT_FALSE(next.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Its editor is there before the test ends, so the clean-up finds it.
    ASSERT_TRUE(pumpUntil([&] { return next.TextFileUtil()->Editor().bWindowSeen; }));
}

TEST_F(TextProgramControl, DocumentWindowStaysWhenTheEditorNeverShowsAWindow)
{
    if (!useXvfb()) GTEST_SKIP() << "no Xvfb";
    document("a.doc");
    env.set("STAND_IN_EDITOR_MODE", "exit");
    CTextFileUtil::Timing t = CTextFileUtil::GetTiming();
    t.windowlessTicks = 40;
    CTextFileUtil::SetTiming(t);
    CDocShow show(dictation);
    ASSERT_TRUE(show.Create());
    show.show();
    ASSERT_TRUE(pumpUntil([&] { return !started().isEmpty(); }));
    ASSERT_TRUE(pumpUntil([&] { return !show.TextFileUtil()->ControlRunning(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(show.isVisible());
    EXPECT_EQ(show.result(), 0);
}

TEST_F(TextProgramControl, DocumentWindowWithoutUser)
{
    if (!useXvfb()) GTEST_SKIP() << "no Xvfb";
    document("a.doc");
    client->Logoff();
    {
        // The defaults of nobody: the desktop's program for the document's type.
        CDocShow show(dictation);
        ASSERT_TRUE(show.Create());
        show.show();
        EXPECT_TRUE(show.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        ASSERT_TRUE(pumpUntil([&] { return show.TextFileUtil() && show.TextFileUtil()->Editor().bWindowSeen; }));
        ASSERT_TRUE(desktop->close(show.TextFileUtil()->Editor().hWnd));
        ASSERT_TRUE(pumpUntil([&] { return show.result() == platform::IDOK; }));
    }
    ASSERT_EQ(client->Login(QStringLiteral("anna"), false), CGUser::LOGIN_OK);
    EXPECT_EQ(client->GetUserData(QString()).m_CreateTextFile[2], 0);
}

// The release dialog runs the editor too; when it ends the dialog stays for the release.
TEST_F(TextProgramControl, ReleaseDialogOutlivesTheEditor)
{
    if (!useXvfb()) GTEST_SKIP() << "no Xvfb";
    document("a.doc");
    CDocWorkFlow dialog(*client, dictation, true);
    ASSERT_TRUE(dialog.Create());
    dialog.show();
    ASSERT_TRUE(pumpUntil([&] { return dialog.TextFileUtil() && dialog.TextFileUtil()->Editor().bWindowSeen; }));
    ASSERT_TRUE(desktop->close(dialog.TextFileUtil()->Editor().hWnd));
    ASSERT_TRUE(pumpUntil([&] { return !dialog.m_bStartTextApp; }));
    EXPECT_EQ(dialog.TextFileUtil(), nullptr);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), 0);
}
