#include "history/CGObjList.h"

#include "base/CGErrBox.h"
#include "base/UtilsStrings.h"
#include "controls/CListBase2.h"
#include "platform/LinkSafety.h"
#include "platform/LockFile.h"
#include "platform/TextCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLocale>
#include <QSaveFile>
#include <QTreeWidget>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// A writer waits this long for another program's append or trim.
constexpr int kLockTimeoutMs = 10000;

// What the process keeps of its protocols and the lines it wrote: in all, when its last and current run began.
std::atomic<int> g_keepLines {CGObjList::kKeepLines};
std::mutex g_runMutex;
qint64 g_appended = 0, g_runStart = 0, g_lastRunStart = 0;
bool g_runs = false; // counted from the first run on

QString lockPathOf(const QString& path)
{
    return path + QStringLiteral(".lck");
}

// A field is one cell of a line: a control character (a line break in a file name) would split it.
// Widths count characters, not UTF-16 units: a pair of surrogates is one. Appended in place, as every
// line of a long operation passes here seven times.
void appendCell(QString& line, const QString& text, int width)
{
    const QChar* p = text.constData();
    const QChar* const end = p + text.size();
    int taken = 0;
    for (; p != end && taken < width; ++taken) {
        if (p->isHighSurrogate() && p + 1 != end && p[1].isLowSurrogate()) {
            line.append(p, 2);
            p += 2;
            continue;
        }
        const char16_t c = p->unicode();
        const bool control = c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == 0x2028 || c == 0x2029;
        // A lone surrogate reads as the replacement character, as a conversion of the text would give it.
        line.append(control ? QChar(u' ') : p->isSurrogate() ? QChar(QChar::ReplacementCharacter) : *p);
        ++p;
    }
    line.resize(line.size() + (width - taken), u' ');
}

// text as it fits into at most width characters (a pair of surrogates is one): when it is longer, an
// ellipsis and its end.
QString pathEnd(const QString& text, int width)
{
    int chars = 0;
    for (qsizetype i = 0; i < text.size(); ++i)
        if (!(text[i].isLowSurrogate() && i > 0 && text[i - 1].isHighSurrogate())) ++chars;
    if (chars <= width) return text;
    qsizetype from = text.size();
    for (int kept = 0; kept < width - 1 && from > 0; ++kept) {
        --from;
        if (from > 0 && text[from].isLowSurrogate() && text[from - 1].isHighSurrogate()) --from;
    }
    return QChar(0x2026) + text.mid(from);
}

// The lines of a file's bytes, without their line ends; a final line end opens no further line.
QList<QByteArray> splitLines(const QByteArray& data)
{
    QList<QByteArray> lines = data.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    for (QByteArray& l : lines)
        if (l.endsWith('\r')) l.chop(1);
    return lines;
}

bool readAll(const QString& path, QByteArray& data)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    data = f.readAll();
    return f.error() == QFileDevice::NoError;
}

} // namespace

CGObjList::CGObjList()
{
    m_lastObj.m_strDateTime = FormatDateTime(QDateTime::currentDateTime());
}

CGObjList::~CGObjList() = default;

QString CGObjList::path() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_strPath;
}

QString CGObjList::ActionText(int operation)
{
    switch (operation) {
    case 1: return QStringLiteral("MOVE");
    case 2: return QStringLiteral("COPY");
    case 3: return QStringLiteral("DELETE");
    case 4: return QStringLiteral("RENAME");
    default: return QStringLiteral("?");
    }
}

QString CGObjList::FormatDateTime(const QDateTime& time)
{
    // The language of the program's texts; the field is 18 characters wide, so the time is always whole:
    // the short date and the time of day in 24 hours, or the numeric form where the date is longer.
    const QLocale locale;
    const QString timeOfDay = time.time().toString(QStringLiteral("HH:mm:ss"));
    const QString local = locale.toString(time.date(), QLocale::ShortFormat) + u' ' + timeOfDay;
    if (local.size() <= kWidths[2]) return local;
    return time.date().toString(QStringLiteral("yy-MM-dd")) + u' ' + timeOfDay;
}

QString CGObjList::FormatLine(const CProtocolInfo& e)
{
    const QString* fields[kFields] = {
        &e.m_strIdent, &e.m_strAction, &e.m_strDateTime, &e.m_strSource, &e.m_strTarget, &e.m_strResult, &e.m_strText};
    QString line;
    line.reserve(kLineWidth);
    for (int i = 0; i < kFields; ++i) {
        // A path longer than its cell keeps its end, the file's name, and a space before the next cell.
        if (i == 3 || i == 4) {
            appendCell(line, pathEnd(*fields[i], kWidths[i] - 1), kWidths[i]);
            continue;
        }
        appendCell(line, *fields[i], kWidths[i]);
    }
    return line;
}

CGObjList::CProtocolInfo CGObjList::ParseLine(const QString& line)
{
    CProtocolInfo e;
    QString* fields[kFields] = {
        &e.m_strIdent, &e.m_strAction, &e.m_strDateTime, &e.m_strSource, &e.m_strTarget, &e.m_strResult, &e.m_strText};
    const std::u32string chars = line.toStdU32String();
    size_t offset = 0;
    for (int i = 0; i < kFields && offset < chars.size(); ++i) {
        std::u32string part = chars.substr(offset, size_t(kWidths[i]));
        while (!part.empty() && (part.back() == U' ' || part.back() == U'\t' || part.back() == U'\r')) part.pop_back();
        *fields[i] = QString::fromStdU32String(part);
        offset += size_t(kWidths[i]);
    }
    return e;
}

int CGObjList::addToList(
    const QString& ident, int operation, const QString& source, const QString& target, int result, const QString& text)
{
    CProtocolInfo e;
    e.m_strIdent = ident;
    e.m_strAction = ActionText(operation);
    // Formatted once a second: an operation on many files writes many lines in one.
    thread_local qint64 formattedAt = -1;
    thread_local QString formatted, formattedIn;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Again also when the language changed meanwhile.
    if (now != formattedAt || formattedIn != QLocale().name()) {
        formatted = FormatDateTime(QDateTime::fromSecsSinceEpoch(now));
        formattedAt = now;
        formattedIn = QLocale().name();
    }
    e.m_strDateTime = formatted;
    e.m_strSource = source.isEmpty() ? QStringLiteral("-") : source;
    e.m_strTarget = target.isEmpty() ? QStringLiteral("-") : target;
    e.m_strResult = result == 0 ? QStringLiteral("ok") : QStringLiteral("E%1").arg(result);
    e.m_strText = text;
    e.m_nCode = result;
    return addToList(e);
}

int CGObjList::addToList(const CProtocolInfo& entry)
{
    const QByteArray line = (FormatLine(entry) + QStringLiteral("\r\n")).toUtf8();
    QString path;
    bool batched = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lastObj = entry;
        batched = m_batchDepth > 0;
        if (!batched) {
            path = m_strPath;
        } else {
            // Room for a whole part at once: grown by doubling, the part's bytes were held twice over while
            // they were copied to a larger block.
            if (m_batched.capacity() == 0) m_batched.reserve(kBatchBytes + kBatchSlack);
            m_batched += line;
            // An announced operation's lines are held whole: the caller may hold them back until its effect
            // is on the disk (CMMCContainerEx), and a part written early would tell it before.
            if (m_batched.size() < kBatchBytes || !m_ahead.isEmpty()) return 1;
        }
    }
    if (batched) {
        // A long operation's lines go in parts, so its memory does not grow with its files.
        writeBatched(false);
        return 1;
    }
    return appendLines(path, line) ? 1 : 0;
}

void CGObjList::beginBatch()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_batchDepth++ == 0) m_batchReported = false;
}

void CGObjList::endBatch()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_batchDepth == 0 || --m_batchDepth > 0) return;
    }
    writeBatched(true);
}

void CGObjList::writeBatched(bool last)
{
    // Parts are taken and written under one lock, so they reach the file in the order of their lines.
    std::lock_guard<std::mutex> writing(m_writeMutex);
    QString path;
    QByteArray lines;
    bool report = true;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_batched.isEmpty() || (!last && m_batched.size() < kBatchBytes)) return;
        lines = std::exchange(m_batched, QByteArray());
        path = m_strPath;
        report = !m_batchReported;
    }
    // A failed batch is reported once, however many parts it has.
    if (!appendLines(path, lines, report)) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_batchReported = true;
    }
}

bool CGObjList::appendLines(const QString& path, const QByteArray& lines, bool report)
{
    bool ok = false;
    QByteArray ended; // the lines after the end of a line cut short
    if (!path.isEmpty()) {
        // One write of whole lines, appended under the lock file: a trim in another program replaces the
        // file only between two appends, and appends never interleave.
        platform::LockFile lock(lockPathOf(path));
        if (lock.lock(kLockTimeoutMs)) {
            const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
            if (fd >= 0) {
                // A kill inside a long append can cut its write short: that line is ended first, so the
                // next line stays a line of its own.
                struct stat st
                { };
                char last = '\n';
                if (::fstat(fd, &st) == 0 && st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) != 1) last = '\n';
                if (last != '\n') ended = QByteArrayLiteral("\r\n") + lines;
                const QByteArray& out = last != '\n' ? ended : lines;
                ssize_t n;
                do n = ::write(fd, out.constData(), size_t(out.size()));
                while (n < 0 && errno == EINTR);
                ok = n == out.size();
                if (::close(fd) != 0) ok = false;
            }
        }
    }
    if (ok) {
        m_unsynced = true;
        std::lock_guard<std::mutex> guard(g_runMutex);
        if (g_runs) g_appended += lines.count('\n') + (ended.isEmpty() ? 0 : 1);
    }
    if (!ok && report) {
        CGErrBox::GetErrBox().ErrBox(
            CGErrBox::Warning, Utils::LoadStringA(IDS_APPEND_FAILED) + QStringLiteral(":\n") + path);
    }
    return ok;
}

bool CGObjList::sync()
{
    if (!m_unsynced.exchange(false)) return true;
    const QString file = path();
    const int fd = file.isEmpty() ? -1 : ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fdatasync(fd) == 0;
    if (fd >= 0) ::close(fd);
    if (!synced) m_unsynced = true;
    return synced;
}

namespace {

// The announced operation's file: its ident, operation and time, the protocol as it was (inode and size),
// the sources (their file names' bytes, percent-encoded: one per line whatever they hold), and "end", so a
// file cut by a kill while it was written counts for nothing (nothing was done after it yet).
constexpr char kAheadMagic[] = "ahead 1";

struct Ahead
{
    QString ident;
    int operation = 0;
    qint64 time = 0;
    quint64 inode = 0;
    qint64 size = 0;
    CFiles sources;
};

QByteArray formatAhead(const Ahead& a)
{
    QByteArray out = QByteArray(kAheadMagic) + '\n' + a.ident.toUtf8() + '\n' + QByteArray::number(a.operation) + '\n'
        + QByteArray::number(a.time) + '\n' + QByteArray::number(a.inode) + ' ' + QByteArray::number(a.size) + '\n';
    for (const QString& source : a.sources) out += QFile::encodeName(source).toPercentEncoding() + '\n';
    return out + "end\n";
}

std::optional<Ahead> parseAhead(const QByteArray& data)
{
    QList<QByteArray> lines = data.split('\n');
    if (lines.size() < 7 || lines[0] != kAheadMagic || lines.last() != "" || lines[lines.size() - 2] != "end")
        return std::nullopt;
    Ahead a;
    a.ident = QString::fromUtf8(lines[1]);
    a.operation = lines[2].toInt();
    a.time = lines[3].toLongLong();
    const QList<QByteArray> was = lines[4].split(' ');
    if (was.size() != 2) return std::nullopt;
    a.inode = was[0].toULongLong();
    a.size = was[1].toLongLong();
    for (qsizetype i = 5; i < lines.size() - 2; ++i)
        a.sources.push_back(QFile::decodeName(QByteArray::fromPercentEncoding(lines[i])));
    return a;
}

// Written whole beside the protocol, no more open than the protocol it stands for (the same paths).
bool writeAside(const QString& aside, const QString& protocol, const Ahead& a)
{
    struct stat st
    { };
    const bool known = ::stat(QFile::encodeName(protocol).constData(), &st) == 0;
    return platform::LinkSafety::ReplaceWhole(aside, formatAhead(a), nullptr, known ? &st : nullptr);
}

// The announcements still owed beside aside: "<aside>.<n>", oldest (lowest n) first.
std::vector<std::pair<qulonglong, QString>> owedAside(const QString& aside)
{
    std::vector<std::pair<qulonglong, QString>> found;
    const QFileInfo info(aside);
    const QString prefix = info.fileName() + u'.';
    for (const QString& name : QDir(info.absolutePath()).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!name.startsWith(prefix)) continue;
        bool number = false;
        const qulonglong n = QStringView(name).mid(prefix.size()).toULongLong(&number);
        if (number && name.back().isDigit()) found.emplace_back(n, info.absolutePath() + u'/' + name);
    }
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace

std::vector<bool> CGObjList::holdsLines(
    const QString& ident, int operation, const std::vector<std::pair<QString, QString>>& pairs)
{
    std::vector<bool> held(pairs.size(), false);
    if (pairs.empty()) return held;
    const QString action = ActionText(operation);
    // Compared as the lines hold them: each cell cut to its width.
    const auto key = [&](const QString& source, const QString& target) {
        CProtocolInfo e;
        e.m_strIdent = ident;
        e.m_strAction = action;
        e.m_strSource = source;
        e.m_strTarget = target;
        e = ParseLine(FormatLine(e));
        return e.m_strSource + u'\n' + e.m_strTarget;
    };
    QSet<QString> there;
    for (const CProtocolInfo& e : ReadEntries(path()))
        if (e.m_strIdent == ident && e.m_strAction == action && e.m_strResult == u"ok")
            there.insert(e.m_strSource + u'\n' + e.m_strTarget);
    for (size_t i = 0; i < pairs.size(); ++i) held[i] = there.contains(key(pairs[i].first, pairs[i].second));
    return held;
}

QString CGObjList::aheadPath(const QString& ident) const
{
    const QString file = path();
    return file.isEmpty() ? QString() : file + u'.' + ident + QStringLiteral(".ahead");
}

bool CGObjList::announceAhead(const QString& ident, int operation, const CFiles& sources)
{
    const QString aside = aheadPath(ident);
    if (aside.isEmpty() || sources.empty()) return true;
    Ahead a {ident, operation, QDateTime::currentSecsSinceEpoch(), 0, 0, sources};
    struct stat st
    { };
    if (::stat(QFile::encodeName(path()).constData(), &st) == 0) {
        a.inode = quint64(st.st_ino);
        a.size = qint64(st.st_size);
    }
    // One a cut run left that is still owed (its card out) is kept under a name of its own: this one's
    // settle would take it away unsaid.
    const QByteArray asideName = QFile::encodeName(aside);
    if (::access(asideName.constData(), F_OK) == 0) {
        const auto owed = owedAside(aside);
        const QByteArray kept
            = QFile::encodeName(aside + u'.' + QString::number(owed.empty() ? 1 : owed.back().first + 1));
        if (::renameat2(AT_FDCWD, asideName.constData(), AT_FDCWD, kept.constData(), RENAME_NOREPLACE) != 0)
            return false;
    }
    const bool written = writeAside(aside, path(), a);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ahead = written ? aside : QString();
    return written;
}

bool CGObjList::announced() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_ahead.isEmpty();
}

void CGObjList::settleAhead()
{
    QString aside;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        aside = std::exchange(m_ahead, QString());
    }
    // Its lines are on the disk before the announcement goes; without them it stays for the next run.
    if (!aside.isEmpty() && sync()) ::unlink(QFile::encodeName(aside).constData());
}

void CGObjList::writeOwed(const QString& ident, const std::function<std::optional<bool>(const QString&)>& happened)
{
    const QString aside = aheadPath(ident);
    if (aside.isEmpty()) return;
    for (const auto& [n, owed] : owedAside(aside)) writeOwedOf(owed, ident, happened);
    writeOwedOf(aside, ident, happened);
}

void CGObjList::writeOwedOf(
    const QString& aside, const QString& ident, const std::function<std::optional<bool>(const QString&)>& happened)
{
    QFile file(aside);
    if (!file.open(QIODevice::ReadOnly)) return;
    const std::optional<Ahead> read = parseAhead(file.readAll());
    file.close();
    if (!read) {
        ::unlink(QFile::encodeName(aside).constData());
        return;
    }
    Ahead a = *read;
    CFiles owed, later;
    for (const QString& source : a.sources) {
        const std::optional<bool> done = happened(source);
        if (!done)
            later.push_back(source);
        else if (*done)
            owed.push_back(source);
    }
    if (!owed.empty()) {
        // Lines the operation wrote itself before it was cut (after the protocol's size then, where the file
        // is still the one it was) are not written twice.
        QByteArray data;
        readAll(path(), data);
        struct stat st
        { };
        if (::stat(QFile::encodeName(path()).constData(), &st) == 0 && quint64(st.st_ino) == a.inode
            && qint64(st.st_size) >= a.size)
            data = data.mid(a.size);
        const QString action = ActionText(a.operation);
        QSet<QString> written;
        for (const QByteArray& raw : splitLines(data)) {
            if (raw.isEmpty()) continue;
            const CProtocolInfo e = ParseLine(platform::decodeText(raw));
            // A line cut short by the kill (no result) told nothing.
            if (e.m_strIdent == ident && e.m_strAction == action && !e.m_strResult.isEmpty())
                written.insert(e.m_strSource);
        }
        {
            IOperationLog::Batch batch(this);
            for (const QString& source : owed) {
                CProtocolInfo e;
                e.m_strIdent = ident;
                e.m_strAction = action;
                e.m_strDateTime = FormatDateTime(QDateTime::fromSecsSinceEpoch(a.time));
                e.m_strSource = source;
                e.m_strTarget = QStringLiteral("-");
                e.m_strResult = QStringLiteral("ok");
                // Compared as the line holds it: cut to its cell.
                if (!written.contains(ParseLine(FormatLine(e)).m_strSource)) addToList(e);
            }
        }
        // Not on the disk: the announcement stays, and the next try finds these lines written.
        if (!sync()) return;
    }
    if (!later.empty()) {
        a.sources = later;
        writeAside(aside, path(), a);
        return;
    }
    ::unlink(QFile::encodeName(aside).constData());
}

CGObjList::CProtocolInfo CGObjList::GetLastObj() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastObj;
}

void CGObjList::SetKeepLines(int lines)
{
    g_keepLines = lines > 0 ? lines : kKeepLines;
}

void CGObjList::BeginRun()
{
    std::lock_guard<std::mutex> lock(g_runMutex);
    g_runs = true;
    g_lastRunStart = g_runStart;
    g_runStart = g_appended;
}

void CGObjList::create(const QString& path)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_strPath = path;
    }
    qsizetype keep = g_keepLines;
    {
        std::lock_guard<std::mutex> lock(g_runMutex);
        keep = std::max<qsizetype>(keep, qsizetype(g_appended - g_lastRunStart));
    }
    const qsizetype trimAbove = keep == kKeepLines ? kTrimAbove : keep + keep / 2;
    if (path.isEmpty() || !QFile::exists(path)) return;
    platform::LockFile lock(lockPathOf(path));
    if (!lock.lock(kLockTimeoutMs)) return;
    // A run's file holds the lines of its last run, megabytes after a large one: it is read line by line,
    // and only when the estimate from its size and its first line says that it must be cut.
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) return;
    const qint64 size = in.size();
    qsizetype estimate = 0;
    while (estimate == 0 && !in.atEnd()) {
        QByteArray l = in.readLine();
        if (l.endsWith('\n')) l.chop(1);
        if (l.endsWith('\r')) l.chop(1);
        if (!l.isEmpty()) estimate = platform::decodeText(l).toStdU32String().size();
    }
    if (in.error() != QFileDevice::NoError || estimate == 0 || size / estimate <= trimAbove) return;
    // The lines of the file: line ends counted, and a last line without one.
    qint64 lines = 0;
    char last = '\n';
    {
        in.seek(0);
        char buffer[64 * 1024];
        qint64 got = 0;
        while ((got = in.read(buffer, sizeof buffer)) > 0) {
            lines += std::count(buffer, buffer + got, '\n');
            last = buffer[got - 1];
        }
        if (got < 0) return;
        if (last != '\n') ++lines;
    }
    // The cut file replaces the old one in one rename: a crash meanwhile leaves the old one whole.
    QSaveFile out(path);
    if (!in.seek(0) || !out.open(QIODevice::WriteOnly)) return;
    const qint64 first = std::max<qint64>(0, lines - keep);
    for (qint64 i = 0; !in.atEnd(); ++i) {
        QByteArray l = in.readLine();
        if (i < first) continue;
        if (l.endsWith('\n')) l.chop(1);
        if (l.endsWith('\r')) l.chop(1);
        if (l.isEmpty()) continue;
        l += "\r\n";
        if (out.write(l) != l.size()) {
            out.cancelWriting();
            return;
        }
    }
    if (in.error() != QFileDevice::NoError) {
        out.cancelWriting();
        return;
    }
    out.commit();
}

QList<CGObjList::CProtocolInfo> CGObjList::ReadEntries(const QString& path, bool* ok)
{
    QList<CProtocolInfo> entries;
    QByteArray data;
    const bool read = readAll(path, data);
    if (ok) *ok = read;
    if (!read) return entries;
    // Each line is decoded on its own: a file that older workstations wrote in their code page still reads.
    for (const QByteArray& raw : splitLines(data))
        if (!raw.isEmpty()) entries.push_back(ParseLine(platform::decodeText(raw)));
    return entries;
}

void CGObjList::fillListCtrl(CListBase2<QTreeWidget>& list, int)
{
    list.DeleteAllItems();
    if (list.GetColumnCount() == 0) {
        list.InsertColumn(QString(), 0, 20);
        for (unsigned id : kHeaderIds) list.InsertColumn(Utils::LoadStringA(id), 0, 0);
    }
    bool ok = false;
    const QList<CProtocolInfo> entries = ReadEntries(path(), &ok);
    for (const CProtocolInfo& e : entries) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lastObj = e;
        }
        const int row = list.InsertItem(0, QString(), e.m_strResult == u"ok" ? 0 : 1);
        const QString* fields[kFields] = {&e.m_strIdent, &e.m_strAction, &e.m_strDateTime, &e.m_strSource,
            &e.m_strTarget, &e.m_strResult, &e.m_strText};
        for (int c = 0; c < kFields; ++c) list.SetItemText(row, c + 1, *fields[c]);
    }
    const QFontMetrics metrics = list.fontMetrics();
    for (int c = 1; c <= kFields && c < list.columnCount(); ++c) {
        list.resizeColumnToContents(c);
        const int header = metrics.horizontalAdvance(list.headerItem()->text(c)) + 12;
        if (list.columnWidth(c) < header) list.setColumnWidth(c, header);
    }
}
