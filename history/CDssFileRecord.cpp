#include "history/CDssFileRecord.h"

#include "base/UtilsStrings.h"
#include "platform/IniFile.h"
#include "platform/SharedTextFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace HistoryFiles {

QString RecordSection(uint32_t n)
{
    // "RECORD" and at least eight digits, built by hand: every record's write and look-up names a few.
    char digits[10];
    int len = 0;
    do {
        digits[len++] = char('0' + n % 10);
        n /= 10;
    } while (n != 0);
    QString s;
    s.reserve(6 + std::max(len, 8));
    s.append(QLatin1String("RECORD"));
    for (int pad = len; pad < 8; ++pad) s.append(u'0');
    while (len > 0) s.append(QLatin1Char(digits[--len]));
    return s;
}

uint32_t BoundedCount(platform::IniFile& ini, const QString& key)
{
    // Leading digits, saturating: a huge count is as many records as the file can hold.
    const QString text = ini.string(QStringLiteral("INFO"), key, QString());
    quint64 n = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9') break;
        n = std::min<quint64>(n * 10 + (c.unicode() - '0'), 0xFFFFFFFFull);
    }
    if (n == 0) return 0;
    const quint64 sections = quint64(ini.sectionCount());
    return uint32_t(std::min(n, sections));
}

uint32_t HeldRecords(platform::IniFile& ini)
{
    uint32_t n = BoundedCount(ini, QStringLiteral("NUM_RECORDS"));
    while (n > 0 && !ini.hasSection(RecordSection(n - 1))) --n;
    return n;
}

QString Clean(const QString& text)
{
    auto bad = [](QChar c) {
        return c.unicode() < 0x20 || c.unicode() == 0x7F || c == QChar(0x2028) || c == QChar(0x2029)
            || c == QChar(0x85);
    };
    // Most texts are clean: they are shared as they are, not copied.
    if (std::none_of(text.begin(), text.end(), bad)) return text;
    QString s = text;
    for (QChar& c : s)
        if (bad(c)) c = u' ';
    return s;
}

std::shared_ptr<platform::IniFile> Log(const QString& file)
{
    std::shared_ptr<platform::IniFile> ini = platform::IniFile::shared(file);
    ini->setAppendInPlace(true);
    return ini;
}

Appending::Appending(platform::IniFile& ini)
    : m_ini(ini)
    , m_count(HeldRecords(ini))
{ }

namespace {
// A damaged file may hold the section more than once: every one goes, so that the record is written as a
// section of its own at the end.
bool clearPlace(platform::IniFile& ini, const QString& section)
{
    for (qsizetype left = ini.sectionCount(); ini.hasSection(section); --left)
        if (left <= 0 || !ini.removeSection(section)) return false;
    return true;
}
} // namespace

bool Appending::closeGaps()
{
    if (m_gapsClosed) return true;
    m_gapsClosed = true;
    uint32_t kept = 0;
    for (uint32_t n = 0; n < m_count; ++n) {
        const QString from = RecordSection(n);
        if (!m_ini.hasSection(from)) continue;
        if (n != kept) {
            const QString to = RecordSection(kept);
            if (!m_ini.writeSection(to, m_ini.sectionLines(from)) || !clearPlace(m_ini, from)) return false;
        }
        ++kept;
    }
    if (kept != m_count) m_dirty = true;
    m_count = kept;
    return true;
}

bool Appending::append(const QStringList& lines, uint32_t& index)
{
    if (!closeGaps()) return false;
    index = m_count;
    const QString section = RecordSection(index);
    if (!clearPlace(m_ini, section) || !m_ini.writeSection(section, lines)) return false;
    ++m_count;
    m_dirty = true;
    return true;
}

bool Appending::append(const QByteArray& text, uint32_t& index)
{
    if (!closeGaps()) return false;
    index = m_count;
    const QString section = RecordSection(index);
    if (!clearPlace(m_ini, section)) return false;
    if (!m_ini.appendSectionText(section, text)) {
        // A file kept in Windows-1252: its lines encoded as it takes them.
        const QByteArray eol = m_ini.lineEnd();
        QStringList lines;
        for (qsizetype at = 0; at < text.size();) {
            qsizetype end = text.indexOf(eol, at);
            if (end < 0) end = text.size();
            lines.append(QString::fromUtf8(text.constData() + at, end - at));
            at = end + eol.size();
        }
        if (!m_ini.writeSection(section, lines)) return false;
    }
    ++m_count;
    m_dirty = true;
    return true;
}

QByteArray Appending::lineEnd() const
{
    return m_ini.lineEnd();
}

bool Appending::finish()
{
    if (!m_dirty) return true;
    m_dirty = false;
    return m_ini.setValue(QStringLiteral("INFO"), QStringLiteral("NUM_RECORDS"), QString::number(m_count));
}

bool AppendRecord(platform::IniFile& ini, const QStringList& lines, uint32_t& index)
{
    Appending log(ini);
    return log.append(lines, index) && log.finish();
}

bool IsValidUuid(const QString& uuid)
{
    // 8-4-4-4-12 ASCII hexadecimal digits; checked by hand, as every record asks it several times.
    if (uuid.size() != 36) return false;
    for (qsizetype i = 0; i < 36; ++i) {
        const char16_t c = uuid[i].unicode();
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != u'-') return false;
        } else if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) {
            return false;
        }
    }
    return true;
}

bool EnsureFolderOf(const QString& file)
{
    if (file.isEmpty()) return false;
    const QString folder = QFileInfo(file).absolutePath();
    // The common cases: a folder that is there (looked up without the lock that making one takes on the
    // history base, which writers on several threads share), or a new folder in the base. A file in its
    // place makes the write itself fail.
    const QByteArray name = QFile::encodeName(folder);
    struct stat st;
    if (::stat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    if (::mkdir(name.constData(), 0777) == 0 || errno == EEXIST) return true;
    return QDir().mkpath(folder);
}

bool MakeMissingFolderOf(const QString& file)
{
    if (file.isEmpty()) return false;
    struct stat st;
    // Another writer made it since the transaction found it missing: the transaction is tried again.
    if (::stat(QFile::encodeName(QFileInfo(file).absolutePath()).constData(), &st) == 0) return S_ISDIR(st.st_mode);
    if (errno != ENOENT) return false;
    return EnsureFolderOf(file);
}

bool MakeNewLog(const QString& file)
{
    if (file.isEmpty()) return false;
    const QString folder = QFileInfo(file).absolutePath();
    const QByteArray name = QFile::encodeName(folder);
    // The mkdir is the look: a folder that is there answers EEXIST and is left as it is.
    bool made = ::mkdir(name.constData(), 0777) == 0;
    // The history base itself is missing (removed by hand): made once, with the folder.
    if (!made && errno == ENOENT && QDir().mkpath(QFileInfo(folder).absolutePath()))
        made = ::mkdir(name.constData(), 0777) == 0;
    if (!made) return false;
    // The file is made by its first writer, which knows then that it need not look for it.
    platform::SharedTextFile::expectNew(file);
    return true;
}

void RemoveEmptyLog(const QString& file)
{
    if (file.isEmpty()) return;
    platform::SharedTextFile::removeIfEmpty(file);
    ::rmdir(QFile::encodeName(QFileInfo(file).absolutePath()).constData()); // only when empty
}

} // namespace HistoryFiles

CDssFileRecord::CDssFileRecord()
    : m_Time(Utils::CurrentLocalSecond())
{ }

CDssFileRecord::~CDssFileRecord() = default;

uint32_t CDssFileRecord::ReadNumRecords(QString file) const
{
    if (file.isEmpty() || !QFileInfo(file).isFile()) return 0;
    return HistoryFiles::BoundedCount(*HistoryFiles::Log(file), QStringLiteral("NUM_RECORDS"));
}

bool CDssFileRecord::WriteNumRecords(const QString& file, uint32_t count)
{
    if (!EnsureFileExists(file)) return false;
    return HistoryFiles::Log(file)->setValue(
        QStringLiteral("INFO"), QStringLiteral("NUM_RECORDS"), QString::number(count));
}

bool CDssFileRecord::ReadLast(QString file)
{
    if (file.isEmpty()) file = m_LogFile;
    reset();
    const uint32_t n = ReadNumRecords(file);
    if (n == 0) return false;
    return Read(n - 1, file);
}

QString CDssFileRecord::FormatDateTimeToString(const QDateTime& time)
{
    QByteArray s;
    AppendDateTime(s, time);
    return QString::fromLatin1(s);
}

void CDssFileRecord::AppendDateTime(QByteArray& out, const QDateTime& time)
{
    const QDate d = time.date();
    const QTime t = time.time();
    out.append(QByteArray::number(d.year()));
    // A one-digit part gets its leading zero (as ModifyString gives it).
    auto two = [&out](int v) {
        if (v < 0 || v > 99) {
            out.append(QByteArray::number(v));
            return;
        }
        out.append(char('0' + v / 10));
        out.append(char('0' + v % 10));
    };
    two(d.month());
    two(d.day());
    two(t.hour());
    two(t.minute());
    two(t.second());
}

QDateTime CDssFileRecord::ConvertStringToOleDateTime(const QString& text)
{
    auto part = [&](int from, int len) { return text.mid(from, len).toInt(); };
    const QDate d(part(0, 4), part(4, 2), part(6, 2));
    const QTime t(part(8, 2), part(10, 2), part(12, 2));
    if (!d.isValid() || !t.isValid()) return QDateTime();
    return QDateTime(d, t);
}

void CDssFileRecord::ModifyString(QString& s)
{
    if (s.size() == 1) s.prepend(u'0');
}

bool CDssFileRecord::EnsureFileExists(const QString& file)
{
    if (file.isEmpty()) return false;
    const QFileInfo info(file);
    if (info.isFile()) return true;
    const QString folder = info.absolutePath();
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) return false;
    const int fd = ::open(QFile::encodeName(file).constData(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    // Another program made it in the meantime: that is what was wanted.
    return errno == EEXIST && QFileInfo(file).isFile();
}
