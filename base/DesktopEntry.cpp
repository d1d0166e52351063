/*
 * Finds desktop entry files in the XDG data directories, reads values from them and starts their
 * programs with a document. start leads through most of it: findFile turns the id into a path,
 * value reads the Exec line, execArguments splits it and puts the target in, and the first
 * argument becomes the program. Failures come back as an empty result or as 0. An Exec line is
 * unescaped twice, first as a string value and then inside its quotes, and the order matters: \\$
 * in the file becomes \$ and then $.
 */
#include "base/DesktopEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>

namespace {

// String escapes of desktop entry values: \s \n \t \r \\; anything else stays as written.
QString unescapeValue(const QString& value)
{
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A backslash at the very end has nothing to escape and is kept.
        if (c != u'\\' || i + 1 >= value.size()) {
            out.append(c);
            continue;
        }
        const QChar n = value.at(++i);
        if (n == u's')
            out.append(u' ');
        else if (n == u'n')
            out.append(u'\n');
        else if (n == u't')
            out.append(u'\t');
        else if (n == u'r')
            out.append(u'\r');
        else if (n == u'\\')
            out.append(u'\\');
        else
            out.append(u'\\').append(n);
    }
    return out;
}

} // namespace

namespace DesktopEntry {

QStringList dataDirs()
{
    QStringList dirs;
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (home.isEmpty()) home = QDir::homePath() + QStringLiteral("/.local/share");
    dirs.append(home);
    QString system = qEnvironmentVariable("XDG_DATA_DIRS");
    if (system.isEmpty()) system = QStringLiteral("/usr/local/share:/usr/share");
    // The order of the list is the precedence: findFile takes the first match, so an entry in the
    // user's directory hides a system one. Relative paths are skipped.
    for (const QString& d : system.split(u':', Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(d)) dirs.append(d);
    return dirs;
}

QString findFile(const QString& id)
{
    if (id.isEmpty() || id.contains(u'/')) return QString();
    for (const QString& dir : dataDirs()) {
        const QString base = dir + QStringLiteral("/applications/");
        QString candidate = id;
        while (true) {
            if (QFileInfo(base + candidate).isFile()) return base + candidate;
            const qsizetype dash = candidate.indexOf(u'-');
            if (dash < 0) break;
            // Turns one more dash into a folder, from the left: a-b-c.desktop, then a/b-c.desktop,
            // then a/b/c.desktop, before the next data directory is tried.
            candidate[dash] = u'/';
        }
    }
    return QString();
}

QString value(const QString& file, const QString& key)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return QString();
    QTextStream in(&f);
    bool inEntry = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith(u'[')) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inEntry) continue;
        const qsizetype eq = line.indexOf(u'=');
        // The whole key must match, so Name does not pick up Name[de]; the first match in the
        // group wins.
        if (eq > 0 && line.left(eq).trimmed() == key) return unescapeValue(line.mid(eq + 1).trimmed());
    }
    return QString();
}

QString name(const QString& id)
{
    const QString file = findFile(id);
    return file.isEmpty() ? QString() : value(file, QStringLiteral("Name"));
}

QString defaultFor(const QString& mimeType)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (tool.isEmpty() || mimeType.isEmpty()) return QString();
    QProcess query;
    query.start(tool, {QStringLiteral("query"), QStringLiteral("default"), mimeType}, QIODevice::ReadOnly);
    // Also false when the tool could not be started. The kill matters after a timeout and does
    // nothing to a process that has already ended.
    if (!query.waitForFinished(10000) || query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0) {
        query.kill();
        query.waitForFinished(1000);
        return QString();
    }
    return QString::fromLocal8Bit(query.readAllStandardOutput()).trimmed().section(u'\n', 0, 0).trimmed();
}

QStringList splitExec(const QString& exec)
{
    QStringList words;
    QString word;
    bool inWord = false, quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (quoted) {
            if (c == u'\\' && i + 1 < exec.size() && QStringLiteral("\"`$\\").contains(exec.at(i + 1)))
                word.append(exec.at(++i));
            else if (c == u'"')
                quoted = false;
            else
                word.append(c);
        } else if (c == u'"') {
            // Opening a quote starts a word even if nothing follows, so "" yields an empty
            // argument; a quote inside a word continues it, and a"b c"d is the one word ab cd.
            quoted = inWord = true;
        } else if (c == u' ' || c == u'\t') {
            if (inWord) words.append(word);
            word.clear();
            inWord = false;
        } else {
            word.append(c);
            inWord = true;
        }
    }
    // An open quote voids the whole line, including the words already split off.
    if (quoted) return {};
    if (inWord) words.append(word);
    return words;
}

QStringList execArguments(const QString& exec, const QString& target)
{
    // Splitting comes before the target is put in, so blanks or quotes in a file name cannot break
    // it up. With the target /x/a b.wav, app %U %i becomes app and /x/a b.wav, while app --file=%f
    // becomes app and --file=/x/a b.wav.
    const QStringList words = splitExec(exec);
    if (words.isEmpty()) return {};
    QStringList args;
    bool placed = false;
    for (const QString& w : words) {
        QString out;
        bool dropWord = false;
        for (qsizetype i = 0; i < w.size(); ++i) {
            if (w.at(i) != u'%' || i + 1 >= w.size()) {
                out.append(w.at(i));
                continue;
            }
            const QChar code = w.at(++i);
            if (code == u'%') {
                out.append(u'%');
            } else if (QStringLiteral("fFuU").contains(code)) {
                // A further file code adds nothing: a word made up of just the code goes, a longer
                // word keeps its other characters.
                if (placed)
                    dropWord = w.size() == 2;
                else
                    out.append(target);
                placed = true;
            } else {
                dropWord = dropWord || w.size() == 2;
            }
        }
        if (!dropWord) args.append(out);
    }
    // Reached with no file code in the line, as in a plain app, which becomes app followed by the
    // target.
    if (!placed) args.append(target);
    return args;
}

qint64 start(const QString& id, const QString& target)
{
    const QString file = findFile(id);
    if (file.isEmpty()) return 0;
    // A missing Exec key reads as an empty line, which gives no arguments and so ends in 0.
    QStringList args = execArguments(value(file, QStringLiteral("Exec")), target);
    if (args.isEmpty()) return 0;
    const QString program = args.takeFirst();
    qint64 pid = 0;
    if (!QProcess::startDetached(program, args, QString(), &pid)) return 0;
    return pid;
}

} // namespace DesktopEntry
