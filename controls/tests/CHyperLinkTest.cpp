// The link and the extended static: defaults, tool tips, colours, clicks, and opening a target through
// the desktop's default program for web pages with the target as exactly one argument.
#include "controls/CHyperLink.h"
#include "controls/CStaticEx.h"
#include "controls/tests/ControlsFixture.h"
#include "platform/GuiBridge.h"
#include "testsupport/TestSupport.h"

#include <QDir>
#include <QEnterEvent>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// Passed to the link as the callback's data pointer. The callback fills calls, target and show for
// the test to read, and returns answer as its own result, so a test can make the click fail by
// setting answer to 0.
struct CallLog
{
    int calls = 0;
    QString target;
    int show = 0;
    int answer = 1;
    // Null leaves out the nested click. When set, the callback clicks this same link again from
    // inside its own click.
    CHyperLink* link = nullptr;
};

int recordingCallback(QString& target, int show, void* data)
{
    auto* log = static_cast<CallLog*>(data);
    // Counted before the nested click, so a second call that got through would show up in calls.
    ++log->calls;
    log->target = target;
    log->show = show;
    if (log->link) log->link->OnClicked(); // a click while one is handled is dropped
    return log->answer;
}

// Hands the widget a made-up enter or leave event. sendEvent returns only after the event is
// handled, so the hover state can be checked on the next line, wherever the real mouse is.
void hoverLink(QWidget* w, bool inside)
{
    if (inside) {
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QCoreApplication::sendEvent(w, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(w, &leave);
    }
}

// Points the desktop's lookups at a private folder for the life of the object.
class FakeDesktop
{
public:
    FakeDesktop()
    {
        // All four values are recorded before the first one is changed. The separate set flag lets
        // the destructor remove a variable that did not exist, instead of leaving it behind with
        // an empty value.
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "XDG_CURRENT_DESKTOP"})
            m_saved.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        QDir().mkpath(dir.file("data/applications"));
        QDir().mkpath(dir.file("config"));
        qputenv("XDG_DATA_HOME", dir.file("data").toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", dir.file("config").toLocal8Bit());
        // This folder is never created, so programs installed on the machine cannot take part in
        // the lookup.
        qputenv("XDG_DATA_DIRS", dir.file("nowhere").toLocal8Bit());
        // With a desktop name set, the lookup may prefer a defaults file of that desktop over the
        // plain mimeapps.list written below.
        qunsetenv("XDG_CURRENT_DESKTOP");
    }
    // The body runs before the members are destroyed, so the variables stop pointing into dir
    // before dir itself goes away.
    ~FakeDesktop()
    {
        for (const auto& s : m_saved) {
            if (s.set)
                qputenv(s.name, s.value);
            else
                qunsetenv(s.name);
        }
    }
    // A program that writes its argument count and each argument on a line of its own.
    void installProgram(const QString& execTail)
    {
        const QString folder = dir.file("bin");
        QDir().mkpath(folder);
        script = folder + QStringLiteral("/showargs.sh");
        out = dir.file("args.txt");
        testsupport::writeFile(script,
            QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$#\" > \"%1.tmp\"\nfor a in \"$@\"; do "
                           "printf '[%s]\\n' \"$a\" >> \"%1.tmp\"; done\nmv \"%1.tmp\" \"%1\"\n")
                .arg(out)
                .toUtf8());
        // The Exec line names the script itself and not a shell, so the file needs the execute
        // permission.
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Both places are filled by one arg() call, so nothing inside the script path is taken for
        // a place marker. The tail "--new %u" gives an Exec line of the script path, --new and %u.
        testsupport::writeFile(dir.file("data/applications/zuruzi-fake.desktop"),
            QStringLiteral("[Desktop Entry]\nType=Application\nName=Fake\nExec=%1 %2\n")
                .arg(script, execTail)
                .toUtf8());
        // Makes the fake entry the default for text/html, which is the answer the test expects
        // from DefaultHtmlProgram.
        testsupport::writeFile(
            dir.file("config/mimeapps.list"), "[Default Applications]\ntext/html=zuruzi-fake.desktop\n");
    }

    testsupport::TempDir dir;
    QString script;
    QString out;

private:
    struct Saved
    {
        // Points at a string literal from the constructor's list, so it stays valid without a
        // copy.
        const char* name;
        QByteArray value;
        bool set;
    };
    QList<Saved> m_saved;
};

} // namespace

class CHyperLinkTest : public ControlsTest
{ };

TEST_F(CHyperLinkTest, TargetAndTextDefaultEachOther)
{
    // Declared before the links, so the links are destroyed first and detach themselves. In the
    // other order host would try to delete children that live on the stack.
    QWidget host;
    CHyperLink onlyTarget(&host);
    onlyTarget.SetURL(QStringLiteral("https://example.com/update"));
    // Called by hand, once the target or text is in place, because this is the step that fills in
    // the missing one of the two and sets the look.
    onlyTarget.PreSubclassWindow();
    EXPECT_EQ(onlyTarget.text(), QStringLiteral("https://example.com/update"));
    EXPECT_TRUE(onlyTarget.font().underline());
    EXPECT_EQ(onlyTarget.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(onlyTarget.TextColour(), QColor(0, 0, 238));

    CHyperLink onlyText(&host);
    onlyText.setText(QStringLiteral("www.example.com"));
    onlyText.PreSubclassWindow();
    EXPECT_EQ(onlyText.GetURL(), QStringLiteral("www.example.com"));
    EXPECT_EQ(onlyText.toolTip(), QStringLiteral("www.example.com"));
    EXPECT_EQ(onlyText.size(), QFontMetrics(onlyText.font()).size(Qt::TextSingleLine, onlyText.text()))
        << "the window fits its text";
}

TEST_F(CHyperLinkTest, ToolTipLimits)
{
    QWidget host;
    CHyperLink link(&host);
    link.SetURL(QStringLiteral("https://example.com"));
    link.PreSubclassWindow();
    // The limit counts the characters kept from the target, and the dots come on top: 5 gives
    // "https" plus "...", eight in all.
    link.SetToolMaxLength(5);
    EXPECT_EQ(link.toolTip(), QStringLiteral("https..."));
    link.SetToolTip(QStringLiteral("Look"));
    EXPECT_EQ(link.toolTip(), QStringLiteral("Look")) << "not longer than the limit";
    link.SetToolMaxLength(0);
    EXPECT_TRUE(link.toolTip().isEmpty());
    // A negative limit lifts the restriction. Left at 0, the tip would be empty anyway and the
    // last check would prove nothing.
    link.SetToolMaxLength(-1);
    link.SetToolTip(QString());
    link.SetURL(QString());
    EXPECT_TRUE(link.toolTip().isEmpty()) << "no tip text and no target: no tip";
}

TEST_F(CHyperLinkTest, HoverVisitedAndCallbacks)
{
    QWidget host;
    CHyperLink link(&host);
    link.SetURL(QStringLiteral("https://example.com"));
    link.PreSubclassWindow();
    // The order is link, visited, hover; the checks below tell the three apart by their numbers.
    link.SetColours(QColor(1, 2, 3), QColor(4, 5, 6), QColor(7, 8, 9));
    hoverLink(&link, true);
    EXPECT_TRUE(link.IsMouseOver());
    EXPECT_EQ(link.palette().color(QPalette::WindowText), QColor(7, 8, 9));
    link.SetHooverActive(false);
    hoverLink(&link, true);
    EXPECT_EQ(link.TextColour(), QColor(1, 2, 3)) << "hover colour off: the link colour under the mouse";
    hoverLink(&link, false);
    EXPECT_FALSE(link.IsMouseOver());

    CallLog log;
    // Makes the callback click the link again, so the single call expected below also proves that
    // the nested click was dropped.
    log.link = &link;
    link.SetClickCB(&recordingCallback, &log);
    link.OnClicked();
    EXPECT_EQ(log.calls, 1);
    EXPECT_EQ(log.target, QStringLiteral("https://example.com"));
    EXPECT_EQ(log.show, CHyperLink::SW_SHOW);
    EXPECT_TRUE(link.GetVisited());
    EXPECT_EQ(link.TextColour(), QColor(4, 5, 6));

    log.answer = 0;
    // Visited is still set from the click before, so this shows a failure actively clearing it and
    // not just leaving it unset.
    link.OnClicked();
    EXPECT_FALSE(link.GetVisited()) << "a failing callback clears visited";

    // Without a third colour the hover colour falls back to the palette's highlight colour.
    link.SetColours(QColor(1, 2, 3), QColor(4, 5, 6));
    EXPECT_EQ(link.GetHoverColour(), link.palette().color(QPalette::Highlight));
    link.SetClickCB(nullptr, &log);
    // This callback opens nothing but counts as a success, so visited, cleared by the failure
    // above, is set again.
    link.SetClickCB(&CHyperLink::ClickCBDoNothing);
    link.OnClicked();
    EXPECT_TRUE(link.GetVisited());
}

TEST_F(CHyperLinkTest, ExecLinesTakeTheTargetAsOneArgument)
{
    // The space, quote and semicolon would split or change the target if it were put into the line
    // first and parsed afterwards.
    const QString target = QStringLiteral("a b\"c;d");
    struct Case
    {
        const char* exec;
        QStringList args;
    };
    // %u and %U are replaced where they stand, and a line without either gets the target added at
    // the end. The codes %f, %i and %c vanish without leaving an empty argument, %% becomes one
    // percent sign, and a backslash inside quotes keeps the next character as it is. An unclosed
    // quote or an empty line gives no arguments at all.
    const Case cases[] = {
        {"browser %u", {"browser", target}},
        {"browser", {"browser", target}},
        {"\"/opt/my browser/run\" --new-window %U --x", {"/opt/my browser/run", "--new-window", target, "--x"}},
        {"browser --url=%u %f %i %c 100%%", {"browser", "--url=" + target, "100%"}},
        {"\"quoted \\\"inner\\\" \\$HOME\" %u", {"quoted \"inner\" $HOME", target}},
        {"\"unterminated %u", {}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CHyperLink::ExecArguments(QString::fromLatin1(c.exec), target), c.args) << c.exec;
}

TEST_F(CHyperLinkTest, DefaultProgramGetsTheTargetWhole)
{
    FakeDesktop desktop;
    desktop.installProgram(QStringLiteral("--new %u"));
    ASSERT_EQ(CHyperLink::DefaultHtmlProgram(), QStringLiteral("zuruzi-fake.desktop"));
    // If a shell ever read this target, the part after the semicolon would create the file "hit";
    // its absence is checked below.
    const QString target = QStringLiteral("https://example.com/a b \"quoted\";touch %1").arg(desktop.dir.file("hit"));
    ASSERT_TRUE(CHyperLink::StartDesktopEntry(QStringLiteral("zuruzi-fake.desktop"), target));
    ASSERT_TRUE(spinUntil([&] { return QFile::exists(desktop.out); }));
    // The count of 2 is --new plus the whole target, spaces and quotes included.
    EXPECT_EQ(QString::fromUtf8(testsupport::readFile(desktop.out)), QStringLiteral("2\n[--new]\n[%1]\n").arg(target));
    EXPECT_FALSE(QFile::exists(desktop.dir.file("hit")));
    EXPECT_FALSE(CHyperLink::StartDesktopEntry(QStringLiteral("missing.desktop"), target));

    // The default callback uses the same road when the desktop cannot open the target itself.
    QFile::remove(desktop.out);
    // Filled through the callback's data pointer. As with ShellExecute, values above 32 mean
    // success.
    int result = 0;
    QString clicked = QStringLiteral("https://example.com/x y");
    const int ok = CHyperLink::ClickCBBrowser(clicked, CHyperLink::SW_SHOW, &result);
    EXPECT_TRUE(ok);
    EXPECT_GT(result, 32);
    // The desktop may have opened the target itself, and then the fake program does not run, so
    // its output is only awaited when the result names this way.
    if (result == CHyperLink::kOpenedByProgram) {
        ASSERT_TRUE(spinUntil([&] { return QFile::exists(desktop.out); }));
        EXPECT_EQ(
            QString::fromUtf8(testsupport::readFile(desktop.out)), QStringLiteral("2\n[--new]\n[%1]\n").arg(clicked));
    }
}

TEST_F(CHyperLinkTest, RegistryKeysAndErrorTexts)
{
    RegKey key(HKEY_CURRENT_USER, QStringLiteral("Software\\Zuruzi Tests\\Link"), KEY_ALL_ACCESS);
    ASSERT_EQ(key.SetString(QStringLiteral("opener %1"), QString()), ERROR_SUCCESS);
    QString value;
    EXPECT_EQ(CHyperLink::GetRegKey(HKEY_CURRENT_USER, QStringLiteral("Software\\Zuruzi Tests\\Link"), &value),
        ERROR_SUCCESS);
    EXPECT_EQ(value, QStringLiteral("opener %1"));
    EXPECT_NE(CHyperLink::GetRegKey(HKEY_CURRENT_USER, QStringLiteral("Software\\Zuruzi Tests\\None"), &value),
        ERROR_SUCCESS);
    // A known code is reported by its sentence alone, while a code without one, such as 99, is
    // shown with its number.
    EXPECT_EQ(
        CHyperLink::ReportError(2), QStringLiteral("Unable to open hyperlink:\n\nThe specified file was not found."));
    EXPECT_EQ(CHyperLink::ReportError(99), QStringLiteral("Unable to open hyperlink:\n\nUnknown Error (99) occurred."));
}

namespace {
class MessageCatcher : public QObject
{
public:
    bool event(QEvent* e) override
    {
        // The cast below is valid only for this event type, so everything else goes to the base
        // class first.
        if (e->type() != CStaticExMessageEvent::eventType()) return QObject::event(e);
        auto* m = static_cast<CStaticExMessageEvent*>(e);
        messages.append({int(m->message), int(m->wParam)});
        return true;
    }
    QList<QPair<int, int>> messages;
};

class PaintCounter : public QObject
{
public:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) ++paints;
        // Returning false lets the event go on to the label, so counting does not stop it from
        // painting.
        return false;
    }
    int paints = 0;
};
} // namespace

TEST_F(CHyperLinkTest, StaticExColoursTextAndClicks)
{
    platform::RecordingSink sink;
    platform::GuiBridge::setSink(&sink);
    QWidget host;
    host.resize(200, 100);
    CStaticEx label(&host);
    label.setText(QStringLiteral("Open"));
    label.resize(100, 20);

    // The setter returns the colour that was in force before. With true the new colour goes into
    // the background brush only, and the erase colour stays unset until the call without it below.
    EXPECT_EQ(label.bkColor(QColor(10, 20, 30), true), label.palette().color(QPalette::Button));
    EXPECT_FALSE(label.eraseColor().isValid()) << "default erasing";
    EXPECT_EQ(label.backgroundBrush().color(), QColor(10, 20, 30));
    label.bkColor(QColor(40, 50, 60));
    EXPECT_EQ(label.eraseColor(), QColor(40, 50, 60));
    EXPECT_EQ(label.textColor(QColor(1, 1, 1)), label.palette().color(QPalette::WindowText));

    PaintCounter counter;
    host.show();
    label.installEventFilter(&counter);
    ASSERT_TRUE(spinUntil([&] { return label.isVisible(); }));
    // Lets the paints caused by showing the window happen first, so that the count restarted below
    // covers only the repeated text.
    QCoreApplication::processEvents();
    counter.paints = 0;
    label.SetWindowText(QStringLiteral("Open"));
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.paints, 0) << "the same text again does not repaint";

    // A child created after its parent was shown stays hidden until it is shown itself, so the
    // first click has to show it and the second hides it.
    QWidget toggled(&host);
    MessageCatcher catcher;
    label.onClickShowWindow(&toggled);
    label.onClickSendMessage(&catcher, 0x0400 + 7, 3);
    EXPECT_FALSE(label.clickEventsOn());
    label.onClickDoShellCommand(QStringLiteral("zuruzi-nothing-opens-this://x"));
    EXPECT_TRUE(label.clickEventsOn()) << "a target to open turns clicks on";
    label.OnClicked();
    EXPECT_FALSE(toggled.isHidden()) << "hidden before, shown now";
    // Read straight after the click without running the event loop, so the message must have
    // arrived by the time OnClicked returns. 0x0400 + 7 is 0x0407, and 3 comes along as wParam.
    EXPECT_EQ(catcher.messages, (QList<QPair<int, int>> {{0x0407, 3}}));
    label.OnClicked();
    EXPECT_TRUE(toggled.isHidden());
    bool saidUnable = false;
    for (const auto& p : sink.prompts())
        saidUnable = saidUnable || p.text == QStringLiteral("Unable to open zuruzi-nothing-opens-this://x.");
    // Whether the unknown scheme is refused depends on the desktop. The message is required only
    // if the link was not marked as visited.
    if (!label.visited()) {
        EXPECT_TRUE(saidUnable);
    }

    CStaticEx copy;
    copy = label;
    EXPECT_EQ(copy.textColor(), QColor(1, 1, 1));
    EXPECT_EQ(copy.bkColor(), QColor(40, 50, 60));
    // The 40 letters are cut to 31, the room a Windows LOGFONT face name has before its closing
    // null.
    copy.setFont(12, 0, 0, QString(40, QLatin1Char('F')));
    EXPECT_EQ(copy.font().family().size(), 31);
    // The sink is a local object, so the bridge must let go of it before the test returns.
    platform::GuiBridge::setSink(nullptr);
}
