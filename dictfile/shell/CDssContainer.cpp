/*
 * Looks up, starts and registers the program that opens a dictation type. A lookup goes from the
 * extension to its MIME type, to the default desktop entry and to that entry's Exec line, which
 * becomes a command template cached in the object. A start splits the template and puts the file
 * in. Registration runs the other way: it installs the MIME type, writes a desktop entry and makes
 * it the default. CDssProContainer does lookup and registration for ".ds2" with a cache of its
 * own.
 */
#include "dictfile/shell/CDssContainer.h"

#include "base/DesktopEntry.h"
#include "base/UtilsStrings.h"
#include "dictfile/DssServices.h"
#include "platform/MessageCodes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamWriter>

namespace {

constexpr unsigned MB_WARNING = platform::StyleWarning;

// Runs one of the XDG tools with an argument list; answers its exit code, -1 when it did not run.
int runXdgTool(const QString& tool, const QStringList& args, QByteArray* out = nullptr)
{
    // A tool that is not on the search path counts as not run, like one that fails to start,
    // crashes or exceeds its time. Callers compare with 0, so these cases and a failing exit code
    // look alike to them.
    const QString program = QStandardPaths::findExecutable(tool);
    if (program.isEmpty()) return -1;
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(program, args, QIODevice::ReadOnly);
    if (!p.waitForStarted(10000)) return -1;
    // A tool that reads standard input sees its end at once instead of waiting for text.
    p.closeWriteChannel();
    // The call blocks for up to 30 seconds; then the tool is killed and given one more second to
    // go away.
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished(1000);
        return -1;
    }
    if (out) *out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QString dataHome()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

// Backslash is the escape character of desktop-entry values, so each is doubled. For Exec this
// comes on top of the quoting by JoinCommand: a dollar sign in a path is first written as \$ and
// then stands in the file as \\$.
QString escapeDesktopValue(const QString& value)
{
    QString out = value;
    out.replace(u'\\', QStringLiteral("\\\\"));
    return out;
}

// Makes a desktop-entry file name from a type name by keeping ASCII letters, digits, dash,
// underscore and dot: "DSS File 1" becomes "DSSFile1". A slash cannot survive, so the name stays
// within one folder. If nothing is left, a fixed name is used.
QString sanitizedId(const QString& typeName)
{
    QString id;
    for (QChar c : typeName)
        if (c.isLetterOrNumber() && c.unicode() < 128)
            id += c;
        else if (c == u'-' || c == u'_' || c == u'.')
            id += c;
    return id.isEmpty() ? QStringLiteral("zuruzi-dictation") : id;
}

// Writes a shared-mime-info package that ties one glob to one type, for example "*.dss" to
// audio/x-dss. QSaveFile puts the file in place only at commit, so an early return leaves no
// half-written package.
bool writeMimePackage(const QString& path, const QString& mime, const QString& extension, const QString& comment)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    QXmlStreamWriter w(&f);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("mime-info"));
    w.writeDefaultNamespace(QStringLiteral("http://www.freedesktop.org/standards/shared-mime-info"));
    w.writeStartElement(QStringLiteral("mime-type"));
    w.writeAttribute(QStringLiteral("type"), mime);
    if (!comment.isEmpty()) w.writeTextElement(QStringLiteral("comment"), comment);
    w.writeEmptyElement(QStringLiteral("glob"));
    // This attribute still goes to the glob element, because the writer keeps an empty element
    // open until something else is written.
    w.writeAttribute(QStringLiteral("pattern"), u'*' + extension.toLower());
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return !w.hasError() && f.commit();
}

} // namespace

QString CDssContainer::MimeTypeOfExtension(const QString& extension)
{
    if (extension.compare(QLatin1String(".dss"), Qt::CaseInsensitive) == 0) return QStringLiteral("audio/x-dss");
    if (extension.compare(QLatin1String(".ds2"), Qt::CaseInsensitive) == 0) return QStringLiteral("audio/x-ds2");
    return QString();
}

QStringList CDssContainer::SplitCommand(const QString& command)
{
    QStringList args;
    QString current;
    bool inArg = false, quoted = false;
    for (qsizetype i = 0; i < command.size(); ++i) {
        const QChar c = command[i];
        if (c == u'\\' && i + 1 < command.size()) {
            current += command[++i];
            inArg = true;
        } else if (c == u'"') {
            quoted = !quoted;
            // Opening a quote already begins an argument, so "" yields an empty one instead of
            // nothing.
            inArg = true;
        } else if (!quoted && (c == u' ' || c == u'\t')) {
            if (inArg) args << current;
            current.clear();
            inArg = false;
        } else {
            current += c;
            inArg = true;
        }
    }
    if (inArg) args << current;
    return args;
}

// Inside the quotes a backslash goes before the double quote, backslash, dollar and backtick,
// which SplitCommand takes off again. The percent sign needs no quoting, so "%1" and "%s" stay
// bare. An empty argument becomes "", or it would vanish when split.
QString CDssContainer::JoinCommand(const QStringList& arguments)
{
    QStringList parts;
    for (const QString& a : arguments) {
        bool plain = !a.isEmpty();
        for (QChar c : a)
            if (c.isSpace() || c == u'"' || c == u'\\' || c == u'\'' || c == u'$' || c == u'`' || c == u';' || c == u'&'
                || c == u'|' || c == u'<' || c == u'>' || c == u'(' || c == u')' || c == u'*' || c == u'?' || c == u'#'
                || c == u'~')
                plain = false;
        if (plain) {
            parts << a;
            continue;
        }
        QString q = QStringLiteral("\"");
        for (QChar c : a) {
            if (c == u'"' || c == u'\\' || c == u'$' || c == u'`') q += u'\\';
            q += c;
        }
        parts << q + u'"';
    }
    return parts.join(u' ');
}

QStringList CDssContainer::CommandArguments(const QString& commandTemplate, const QString& file)
{
    QStringList args = SplitCommand(commandTemplate);
    // Replacing after the split keeps blanks in the path: "play %s" with "/d/a b.dss" gives play
    // and /d/a b.dss.
    for (QString& a : args) a.replace(QLatin1String("%s"), file);
    return args;
}

// Each step that finds nothing ends the lookup with an empty string, so callers cannot tell an
// unknown extension from a missing default program.
QString CDssContainer::_GetAssoc(const QString& extension, bool executableOnly)
{
    const QString mime = MimeTypeOfExtension(extension);
    if (mime.isEmpty()) return QString();
    const QString id = DesktopEntry::defaultFor(mime);
    if (!id.endsWith(QLatin1String(".desktop"))) return QString();
    const QString file = DesktopEntry::findFile(id);
    if (file.isEmpty()) return QString();
    const QStringList exec = DesktopEntry::splitExec(DesktopEntry::value(file, QStringLiteral("Exec")));
    if (exec.isEmpty()) return QString();
    if (executableOnly) {
        const QString program = exec.first();
        // A bare program name is searched on the path, and the result is empty if it is not found
        // there.
        return QDir::isAbsolutePath(program) ? program : QStandardPaths::findExecutable(program);
    }
    // Field codes of the desktop entry: the file codes become "%1", the others are dropped.
    QStringList args;
    for (QString a : exec) {
        if (a == QLatin1String("%f") || a == QLatin1String("%F") || a == QLatin1String("%u")
            || a == QLatin1String("%U")) {
            args << QStringLiteral("%1");
            continue;
        }
        // Only a code that is an argument by itself is dropped, such as %i or %c; "%%" is spared
        // here because it stands for a percent sign.
        if (a.size() == 2 && a[0] == u'%' && a[1] != u'%') continue;
        a.replace(QLatin1String("%%"), QLatin1String("%"));
        args << a;
    }
    return JoinCommand(args);
}

// With executableOnly the program must exist as a file. The template form makes no such test, so a
// template may come back for a program that is no longer installed.
QString CDssContainer::_GetDictExecutable(const QString& extension, bool executableOnly)
{
    if (executableOnly) {
        const QString path = _GetAssoc(extension, true);
        return !path.isEmpty() && QFileInfo(path).isFile() ? path : QString();
    }
    QString command = _GetAssoc(extension, false);
    if (command.isEmpty()) return command;
    // From "play --open %f" the lookup makes "play --open %1", and this makes "play --open %s". A
    // command with no place for the file gets one at the end.
    command.replace(QLatin1String("%1"), QLatin1String("%s"));
    if (!command.contains(QLatin1String("%s"))) command += QLatin1String(" %s");
    return command;
}

QString CDssContainer::_GetDssExecutable(bool executableOnly)
{
    return _GetDictExecutable(QStringLiteral(".dss"), executableOnly);
}

// Registers for the current user in three steps that depend on each other: type, desktop entry,
// default. A false result can come after an earlier step has taken effect, as nothing is rolled
// back. Without force, an existing association is left alone and the answer is false.
bool CDssContainer::_SetDictExecutable(const QString& extension, const QString& executable, const QString& typeName,
    int iconIndex, const QString& description, bool force)
{
    // A line break would end the Exec line and let the rest be read as further keys.
    if (executable.isEmpty() || executable.contains(u'\n') || executable.contains(u'\r')) return false;
    const QString mime = MimeTypeOfExtension(extension);
    if (mime.isEmpty()) return false;
    if (!force && !_GetDictExecutable(extension, false).isEmpty()) return false;

    const QString id = sanitizedId(typeName);
    QTemporaryDir temp;
    if (!temp.isValid()) return false;
    // xdg-mime expects a vendor prefix with a dash in the package's file name. The section after
    // the slash gives "x-dss" or "x-ds2".
    const QString package = temp.filePath(QStringLiteral("zuruzi-") + mime.section(u'/', 1) + QStringLiteral(".xml"));
    if (!writeMimePackage(package, mime, extension, description)) return false;
    if (runXdgTool(QStringLiteral("xdg-mime"),
            {QStringLiteral("install"), QStringLiteral("--mode"), QStringLiteral("user"), package})
        != 0)
        return false;

    const QString appDir = dataHome() + QStringLiteral("/applications");
    if (!QDir().mkpath(appDir)) return false;
    const QString desktopFile = appDir + u'/' + id + QStringLiteral(".desktop");
    // Other types this entry already opens stay.
    QStringList types = DesktopEntry::value(desktopFile, QStringLiteral("MimeType")).split(u';', Qt::SkipEmptyParts);
    // The entry is rewritten as a whole below, so the old list has to be read first. One type name
    // used for both extensions thus ends with both types in MimeType, while Exec is that of the
    // latest call.
    if (!types.contains(mime)) types << mime;
    QString text = QStringLiteral("[Desktop Entry]\nType=Application\n");
    QString name = description.isEmpty() ? typeName : description;
    name.replace(u'\n', u' ');
    text += QStringLiteral("Name=") + escapeDesktopValue(name.isEmpty() ? id : name) + u'\n';
    // The file code is added after joining so that it stays outside the quotes around the
    // executable.
    text += QStringLiteral("Exec=") + escapeDesktopValue(JoinCommand({executable}) + QStringLiteral(" %f")) + u'\n';
    // Only the sign of the index matters: the icon is named after the program, "play" for
    // /opt/play.bin, and a negative index writes none.
    if (iconIndex >= 0)
        text += QStringLiteral("Icon=") + escapeDesktopValue(QFileInfo(executable).completeBaseName()) + u'\n';
    text += QStringLiteral("MimeType=") + types.join(u';') + QStringLiteral(";\nNoDisplay=true\n");
    QSaveFile f(desktopFile);
    if (!f.open(QIODevice::WriteOnly) || f.write(text.toUtf8()) < 0 || !f.commit()) return false;

    return runXdgTool(QStringLiteral("xdg-mime"), {QStringLiteral("default"), id + QStringLiteral(".desktop"), mime})
        == 0;
}

bool CDssContainer::_SetDssExecutable(
    const QString& executable, const QString& typeName, int iconIndex, const QString& description, bool force)
{
    return _SetDictExecutable(QStringLiteral(".dss"), executable, typeName, iconIndex, description, force);
}

QString CDssContainer::GetDssExecutable()
{
    // Only a successful lookup is cached. A failed one is repeated, with its warning, at the next
    // call; a found template is kept even if the association changes later.
    if (m_command.isEmpty()) m_command = _GetDssExecutable(false);
    if (m_command.isEmpty())
        DssServices::ShowMessage(
            MB_WARNING, DssServices::FormatString(IDS_NO_PROGRAM_FOR_TYPE, {QStringLiteral(".dss")}));
    return m_command;
}

bool CDssContainer::StartForFile(const QString& commandTemplate, const QString& file)
{
    const QStringList args = CommandArguments(commandTemplate, file);
    // The program runs on independently. True says that it was started, not that it could open the
    // file.
    if (!args.isEmpty() && QProcess::startDetached(args.first(), args.mid(1))) return true;
    DssServices::ShowMessage(MB_WARNING, JoinCommand(args));
    return false;
}

void CDssContainer::OnExecuteDssAppl(const QString& file)
{
    // The return value is ignored: an override of GetDssExecutable has to fill m_command, or
    // nothing is started. The warning has been shown there.
    if (m_command.isEmpty()) GetDssExecutable();
    if (m_command.isEmpty()) return;
    if (m_processId != 0) {
        DssServices::ShowMessage(0, QStringLiteral("Läuft bereits!"));
        return;
    }
    StartForFile(m_command, file);
}

int CDssContainer::ExitInstance()
{
    return 0;
}

// Status values have gaps, so each is mapped by itself: 50 gives text 7202, while 150 gives an
// empty string.
QString CDssContainer::GetStatusString(int status)
{
    unsigned id = 0;
    switch (status) {
    case 0: id = 7201; break;
    case 50: id = 7202; break;
    case 100: id = 7203; break;
    case 200: id = 7204; break;
    case 250: id = 7205; break;
    case 300: id = 7206; break;
    case 350: id = 7207; break;
    case 400: id = 7208; break;
    case 500: id = 7209; break;
    default: return QString();
    }
    return Utils::LoadStringA(id);
}

QString CDssProContainer::_GetDssProExecutable(bool executableOnly)
{
    return _GetDictExecutable(QStringLiteral(".ds2"), executableOnly);
}

bool CDssProContainer::_SetDssProExecutable(
    const QString& executable, const QString& typeName, int iconIndex, const QString& description, bool force)
{
    return _SetDictExecutable(QStringLiteral(".ds2"), executable, typeName, iconIndex, description, force);
}

// Works like GetDssExecutable but keeps its template apart from m_command, so the two extensions
// can have different programs. OnExecuteDssAppl does not use this one.
QString CDssProContainer::GetDssProExecutable()
{
    if (m_proCommand.isEmpty()) m_proCommand = _GetDssProExecutable(false);
    if (m_proCommand.isEmpty())
        DssServices::ShowMessage(
            MB_WARNING, DssServices::FormatString(IDS_NO_PROGRAM_FOR_TYPE, {QStringLiteral(".ds2")}));
    return m_proCommand;
}
