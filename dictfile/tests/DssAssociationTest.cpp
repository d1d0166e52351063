// The dictation program association in a private XDG environment, the start of the program with a
// hostile file name, status texts, and dictation files on the clipboard.
#include "dictfile/shell/CDssClipboardContainer.h"
#include "dictfile/shell/CDssContainer.h"
#include "platform/GuiBridge.h"
#include "platform/MessageCodes.h"

#include <optional>
#include "dictfile/shell/CDssClipboardContainer.h"
#include "dictfile/shell/CDssContainer.h"
#include "dictfile/DssServices.h"
#include "platform/ResourceModule.h"
#include "testsupport/TestSupport.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>
#include <gtest/gtest.h>

using testsupport::TempDir;

namespace {

// Builds the list from UTF-8 literals in the given order, so that passed and expected files can be
// written inline and compared element by element.
CFiles list(std::initializer_list<const char*> names)
{
    CFiles out;
    for (const char* n : names) out.push_back(QString::fromUtf8(n));
    return out;
}

// The using-declarations sit in a struct, so both names are public here whatever access they have
// in CDssContainer.
struct Container : CDssProContainer
{
    using CDssContainer::_GetDictExecutable;
    using CDssContainer::_SetDictExecutable;
};

// XDG folders of the test alone, and the generic desktop so that xdg-mime uses its own files.
class XdgEnvironment
{
public:
    XdgEnvironment()
    {
        // qgetenv returns an empty array for an unset variable as well as for an empty one, so the
        // third tuple element records whether the variable existed. Saving must come before the
        // first qputenv below.
        for (const char* name :
            {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS", "XDG_CURRENT_DESKTOP",
                "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID", "PKGSYSTEM_ENABLE_FSYNC"})
            m_saved.emplace_back(name, qgetenv(name), qEnvironmentVariableIsSet(name));
        // The system-wide search paths move into the temporary folder as well as the user's own,
        // so desktop entries and defaults of the machine running the test cannot influence the
        // result.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.file(QStringLiteral("data"))));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.file(QStringLiteral("config"))));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(m_dir.file(QStringLiteral("system"))));
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(m_dir.file(QStringLiteral("sysconfig"))));
        for (const char* name :
            {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"})
            qunsetenv(name);
        // The mime database of a throw-away folder needs no syncing to disk.
        qputenv("PKGSYSTEM_ENABLE_FSYNC", "0");
    }
    // The body runs before the members are destroyed, so the variables are back to their old
    // values while m_dir still exists, and none is left pointing at a removed folder.
    ~XdgEnvironment()
    {
        for (const auto& [name, value, set] : m_saved)
            if (set)
                qputenv(name, value);
            else
                qunsetenv(name);
    }
    const TempDir& dir() const { return m_dir; }

private:
    TempDir m_dir;
    // Holds name, old value and whether it was set. The raw name pointers stay valid because they
    // come from string literals.
    std::vector<std::tuple<const char*, QByteArray, bool>> m_saved;
};

// Polls because the program is started without a handle the test could wait on. It checks every 20
// ms, gives up after two minutes and then reads the path regardless, leaving it to the caller's
// comparison to report missing output.
QByteArray waitForFile(const QString& path)
{
    QElapsedTimer t;
    t.start();
    while (!QFile::exists(path) && t.elapsed() < 120000) QThread::msleep(20);
    return testsupport::readFile(path);
}

} // namespace

TEST(DssAssociation, RegisteredProgramGetsTheFileAsOneArgument)
{
    // Skips before the environment is touched, since the default handler is later checked by
    // running xdg-mime itself.
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-mime")).isEmpty()) GTEST_SKIP() << "xdg-utils missing";
    XdgEnvironment xdg;
    std::vector<QString> messages;
    // Answers each prompt with IDOK and records its text, so the test neither blocks on a dialog
    // nor misses a message.
    platform::FunctionSink sink([&](const platform::Prompt& p) {
        messages.push_back(p.text);
        return int(platform::IDOK);
    });
    // The optional lets the test take the sink out of service with reset() at a chosen point. It
    // is declared after the sink, so on an early return from an ASSERT it is also destroyed first.
    std::optional<platform::SinkGuard> answers(std::in_place, &sink);

    // The private folders hold no association yet, so the lookup yields an empty path and exactly
    // one prompt has been raised.
    Container empty;
    EXPECT_TRUE(empty.GetDssExecutable().isEmpty());
    EXPECT_EQ(messages.size(), 1u);

    // The program is a wrapper that writes its arguments into the file named in its first argument.
    const QString writer = testsupport::binaryDir() + QStringLiteral("/dictfile_argv_writer");
    // Both this path and the program's path contain a space, so any step that fails to quote or
    // split correctly shows up as a wrong argument.
    const QString out = xdg.dir().file(QStringLiteral("argv out.txt"));
    const QString program = xdg.dir().file(QStringLiteral("dictation player"));
    ASSERT_TRUE(QFile::link(writer, program));
    // An empty program is refused even when the last argument asks for force.
    EXPECT_FALSE(Container::_SetDssExecutable(QString(), QStringLiteral("zuruzi-dictation"), 0, QString(), true));
    ASSERT_TRUE(Container::_SetDssExecutable(
        program, QStringLiteral("zuruzi-dictation"), 0, QStringLiteral("Dictation"), false));
    ASSERT_TRUE(Container::_SetDssProExecutable(
        program, QStringLiteral("zuruzi-dictation"), 0, QStringLiteral("Dictation"), false));
    // Without force an existing association stays.
    EXPECT_FALSE(
        Container::_SetDssExecutable(QStringLiteral("/bin/true"), QStringLiteral("other"), -1, QString(), false));

    // Asks the desktop's own tool rather than the class under test. Its output ends in a newline,
    // hence the trimming.
    QByteArray def;
    ASSERT_EQ(testsupport::runProgram(QStringLiteral("xdg-mime"), {"query", "default", "audio/x-dss"}, &def), 0);
    EXPECT_EQ(def.trimmed(), QByteArray("zuruzi-dictation.desktop"));
    // With true the bare program path comes back, with false a command template. Splitting that
    // template must give two arguments, the path with its space intact and the %s placeholder for
    // the file.
    EXPECT_EQ(Container::_GetDssExecutable(true), program);
    const QString templ = Container::_GetDssExecutable(false);
    EXPECT_EQ(Container::SplitCommand(templ), (QStringList {program, "%s"}));

    // Put the output file name in front of the file: a template of the wrapper with its first argument.
    Container c;
    // Force is needed now because the registration above already exists. It rewrites the desktop
    // entry that is edited next.
    ASSERT_TRUE(Container::_SetDssExecutable(program, QStringLiteral("zuruzi-dictation"), 0, QString(), true));
    const QString desktop = xdg.dir().file(QStringLiteral("data/applications/zuruzi-dictation.desktop"));
    QByteArray entry = testsupport::readFile(desktop);
    // The entry's \" %f\" gains the quoted output path in front of it, so the wrapper receives the
    // output file as its first argument and the dictation as its second.
    entry.replace(" %f", " \"" + out.toUtf8() + "\" %f");
    ASSERT_TRUE(testsupport::writeFile(desktop, entry));
    // Spaces, a semicolon, quotes, a command substitution and the template's own %s are all legal
    // in a file name. Each would split or alter the argument if the name went through a shell or
    // were expanded a second time.
    const QString hostile = xdg.dir().file(QStringLiteral("a b; touch pwned \"x\" $(id) %s.dss"));
    c.OnExecuteDssAppl(hostile);
    // One line holding the whole name proves that it arrived as a single, unchanged argument.
    EXPECT_EQ(waitForFile(out), hostile.toUtf8() + '\n');
    EXPECT_FALSE(QFile::exists(xdg.dir().file(QStringLiteral("pwned"))));
    answers.reset();
}

TEST(DssAssociation, TemplateFormsAndCommandSplitting)
{
    // The template is split before the file name is put in, so the blank and semicolon in \"f;
    // g.dss\" stay inside the --open= argument and the quoted program path remains one element.
    EXPECT_EQ(
        CDssContainer::CommandArguments(QStringLiteral("\"/opt/a b/player\" --open=%s -x"), QStringLiteral("f; g.dss")),
        (QStringList {"/opt/a b/player", "--open=f; g.dss", "-x"}));
    // Joining and splitting must be inverse for a blank, an embedded quote, a dollar sign and an
    // empty argument, which has to survive as an element of its own.
    const QStringList args {"/p q/r", "a\"b", "$HOME", "plain", ""};
    EXPECT_EQ(CDssContainer::SplitCommand(CDssContainer::JoinCommand(args)), args);
    // The extension is matched regardless of case, and one that is not a dictation type gives an
    // empty string.
    EXPECT_EQ(CDssContainer::MimeTypeOfExtension(QStringLiteral(".DS2")), QStringLiteral("audio/x-ds2"));
    EXPECT_TRUE(CDssContainer::MimeTypeOfExtension(QStringLiteral(".wav")).isEmpty());
}

TEST(DssAssociation, StatusTexts)
{
    auto module = platform::ResourceModule::open(testsupport::binaryDir() + "/Resource.rcc");
    platform::ResourceModule::setCurrent(module.get());
    EXPECT_EQ(CDssContainer::GetStatusString(250), module->string(7205));
    EXPECT_FALSE(CDssContainer::GetStatusString(0).isEmpty());
    EXPECT_TRUE(CDssContainer::GetStatusString(150).isEmpty());
    // Clears the current module before the local one goes out of scope, so no later test looks up
    // strings through a dangling pointer.
    platform::ResourceModule::setCurrent(nullptr);
}

TEST(DssClipboard, FilesRoundTripAndConstructionKeepsTheClipboard)
{
    QClipboard* cb = QGuiApplication::clipboard();
    // Plain text placed first shows that constructing a container leaves the clipboard's content
    // alone and that text does not count as files.
    cb->setText(QStringLiteral("the user's text"));
    {
        CDssClipboardContainer c;
        EXPECT_EQ(cb->text(), QStringLiteral("the user's text"));
        EXPECT_FALSE(CDssClipboardContainer::hasFiles());

        // The blank and the semicolon test the encoding of the names. The .txt file is passed in
        // as well but is missing from what getFiles returns.
        const CFiles files = list({"/data/a b.dss", "/data/c;d.DS2", "/data/n.txt"});
        c.putFiles(files, false, 7, QStringLiteral("inbox"));
        ASSERT_TRUE(CDssClipboardContainer::hasFiles());
        EXPECT_TRUE(cb->mimeData()->hasFormat(QStringLiteral("text/uri-list")));
        // The outputs start with values that differ from the expected ones, for example copy is
        // true where false was stored, so an output that getFiles leaves unwritten fails the test.
        CFiles got;
        bool copy = true;
        quint32 item = 0;
        QString text;
        c.getFiles(got, copy, item, text);
        EXPECT_EQ(got, list({"/data/a b.dss", "/data/c;d.DS2"}));
        EXPECT_FALSE(copy);
        EXPECT_EQ(item, 7u);
        EXPECT_EQ(text, QStringLiteral("inbox"));

        // Removing the files also resets the source item from 7 to 0xFFFFFFFF, the value that
        // stands for no item.
        EXPECT_TRUE(c.removeFiles());
        EXPECT_FALSE(CDssClipboardContainer::hasFiles());
        EXPECT_EQ(c.srcUserItem(), 0xFFFFFFFFu);
    }
    CDssClipboardContainer d;
    // An empty list starts no drag and must not leave an override cursor behind, as the
    // application would keep showing it.
    d.beginDrag(1, CFiles(), QString(), true, nullptr, QPoint());
    EXPECT_FALSE(d.dragging());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    d.beginDrag(1, list({"/x/a.dss"}), QString(), true, nullptr, QPoint());
    EXPECT_TRUE(d.dragging());
    EXPECT_NE(QGuiApplication::overrideCursor(), nullptr);
    // Override cursors form a stack in Qt, so endDrag has to take back the one that beginDrag
    // pushed. A null result shows that the stack is empty again.
    d.endDrag();
    EXPECT_FALSE(d.dragging());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}
