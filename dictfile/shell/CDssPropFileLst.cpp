/*
 * Collects the dictations of a folder whose headers meet a set of conditions, and runs file
 * operations on the result. AddCmd turns a property, a comparison code and a value into a
 * condition; AddAlternative starts another group, and one fully met group is enough. ScanDir reads
 * each candidate's header, tests it through Matches and appends the path to m_files, on which
 * FileCmd then works. Conditions therefore come before ScanDir, and ScanDir before FileCmd.
 */
#include "dictfile/shell/CDssPropFileLst.h"

#include "dictfile/container/CBlockFile.h"
#include "dictfile/container/CDssFileHeader.h"
#include "dictfile/container/DssHeaderText.h"
#include "dictfile/DssServices.h"
#include "platform/MessageCodes.h"
#include "platform/TextCodec.h"
#include "dictfile/container/CDssHeader2.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <cstdlib>
#include <limits>

namespace {

// The header's value stands on the left, and a negative code is the opposite of the positive one:
// 1 is less, -1 is not less. Code 0 and others match nothing.
bool compareInt(int code, int32_t header, int32_t operand)
{
    switch (code) {
    case 1: return header < operand;
    case 2: return header == operand;
    case 3: return header > operand;
    case -1: return header >= operand;
    case -2: return header != operand;
    case -3: return header <= operand;
    }
    return false;
}

// Not the numbering of compareInt: here 4 is later and 5 is earlier, with -4 and -5 as their
// opposites. The template serves both 32-bit instants and 64-bit wall-clock seconds.
template<class Time> bool compareTime(int code, Time header, Time operand)
{
    switch (code) {
    case 2: return header == operand;
    case -2: return header != operand;
    case 4: return header > operand;
    case 5: return header < operand;
    case -4: return header <= operand;
    case -5: return header >= operand;
    }
    return false;
}

// The header's date as seconds, -1 when it has none.
int32_t headerTime(const CDssHeader& h, int property)
{
    QDateTime t;
    bool ok = false;
    switch (property) {
    case 2: ok = h.GetCreationTime(&t); break;
    case 3: ok = h.GetRecordFinishedTime(&t); break;
    case 4: ok = h.GetTerminTime(&t); break;
    case 5: ok = h.GetReceivedTime(&t); break;
    case 6: ok = h.GetTranscriptionFinishedTime(&t); break;
    }
    return ok ? CDssPropFileLst::CCmd::TimeValue(t) : -1;
}

// Seconds of a local date and time of day counted from day 0 of the Julian calendar.
int64_t wallSeconds(const QDate& date, const QTime& time)
{
    // Needs 64 bits: 1 January 1970 is day 2440588, so 01:00 on it gives 210866806800. No time
    // zone enters, so daylight saving cannot shift the result.
    return date.toJulianDay() * 86400 + time.msecsSinceStartOfDay() / 1000;
}

// The header's date as the local date and time of day it shows; false when it has none.
bool headerWall(const CDssHeader& h, int property, int64_t* out)
{
    QString date, time;
    switch (property) {
    case 2:
        date = h.GetCreationDateText();
        time = h.GetCreationTimeText();
        break;
    case 3:
        date = h.GetRecordFinishedDateText();
        time = h.GetRecordFinishedTimeText();
        break;
    case 4:
        date = h.Block2().GetTerminDateText();
        time = h.Block2().GetTerminTimeText();
        break;
    case 5:
        date = h.Block2().GetReceivedDate();
        time = h.Block2().GetReceivedTime();
        break;
    case 6:
        date = h.Block2().GetTranscriptionFinishedDateText();
        time = h.Block2().GetTranscriptionFinishedTimeText();
        break;
    default: return false;
    }
    QDate d;
    QTime t;
    // Goes by the texts the header displays, not by its instants as headerTime does; texts that do
    // not parse count as no date.
    if (!DssHeader::TextToDateAndTime(date, time, 0, &d, &t)) return false;
    *out = wallSeconds(d, t);
    return true;
}

QString headerText(const CDssHeader& h, int property)
{
    switch (property) {
    case 7: return h.GetAuthor();
    case 8: return h.GetTypist();
    case 9: return h.Block2().GetWorkType();
    case 10: return h.Block2().GetGroup();
    }
    return QString();
}

// The header of a dictation read straight from the file, without a password; false when the file cannot be
// read or holds no dictation.
bool readHeader(const QString& path, CDssHeader& header)
{
    CBlockFile file;
    int block = 0;
    // The order matters: the type mark says something only once the header has been read.
    return file.Open(path, false) == 0 && header.Read(file, block, false, QString()) == 0 && header.IsTypeMarkValid();
}

} // namespace

// The epoch seconds must fit 32 bits, which ends in January 2038. A later date gives -1, the same
// as an invalid one.
int32_t CDssPropFileLst::CCmd::TimeValue(const QDateTime& time)
{
    if (!time.isValid()) return -1;
    const qint64 s = time.toSecsSinceEpoch();
    if (s < std::numeric_limits<int32_t>::min() || s > std::numeric_limits<int32_t>::max()) return -1;
    return int32_t(s);
}

CDssPropFileLst::CCmd::CCmd(int property, int code, int value)
    : m_property(property)
    , m_code(code)
{
    // Status is the only property with an integer comparison; any other pairing sets no kind, and
    // CheckFile has no case for it.
    const int a = std::abs(code);
    if (property == PROP_STATUS && a >= 1 && a <= 3) {
        m_kind = KIND_INT;
        m_operand = int32_t(value);
    }
}

CDssPropFileLst::CCmd::CCmd(int property, int code, const QString& text)
    : m_property(property)
    , m_code(code)
{
    // Texts can only be equal or different, codes 2 and -2. The operand is converted once here, so
    // that CheckFile compares bytes.
    if (property >= PROP_AUTHOR && property <= PROP_GROUP && std::abs(code) == 2) {
        m_kind = KIND_TEXT;
        m_operand = platform::toWindows1252(text);
    }
}

CDssPropFileLst::CCmd::CCmd(int property, int code, const QDateTime& time)
    : m_property(property)
    , m_code(code)
{
    const int a = std::abs(code);
    if (property >= PROP_CREATION_TIME && property <= PROP_TRANSCRIPTION_FINISHED_TIME
        && (a == 2 || a == 4 || a == 5)) {
        m_kind = KIND_TIME;
        // Both forms are kept, the instant and the local wall-clock time, because CheckFile learns
        // only when called which one to compare. The 0 for an invalid time is not used: the
        // operand is then -1, which the strict test refuses first.
        m_operand = TimeValue(time);
        const QDateTime local = time.toLocalTime();
        m_wall = local.isValid() ? wallSeconds(local.date(), local.time()) : 0;
    }
}

bool CDssPropFileLst::CCmd::CheckFile(const CDssHeader& header, bool strictDates) const
{
    switch (m_kind) {
    case KIND_INT: return compareInt(m_code, int32_t(header.GetStatus()), std::get<int32_t>(m_operand));
    case KIND_TIME: {
        if (strictDates) {
            int64_t wall = 0;
            // In strict mode a missing date on either side fails under each code, even "not
            // equal".
            if (std::get<int32_t>(m_operand) == -1 || !headerWall(header, m_property, &wall)) return false;
            return compareTime(m_code, wall, m_wall);
        }
        // Otherwise a missing date takes part as -1. With code 5 and a date after 1970, a header
        // without a date therefore matches as earlier, and an invalid operand with code 2 finds
        // the headers that have none.
        return compareTime(m_code, headerTime(header, m_property), std::get<int32_t>(m_operand));
    }
    case KIND_TEXT: {
        // Byte for byte in the header's code page, letter case significant.
        const bool equal = platform::toWindows1252(headerText(header, m_property)) == std::get<QByteArray>(m_operand);
        // The constructor lets only 2 and -2 through, so anything else here means "different".
        return m_code == 2 ? equal : !equal;
    }
    }
    return false;
}

// Files already listed stay in m_files; a scan of the new folder adds to them.
void CDssPropFileLst::cd(const QString& folder)
{
    m_folder = folder;
    m_scanned = false;
}

bool CDssPropFileLst::Append(CCmd cmd)
{
    // A new condition makes the earlier scan outdated, so the next ScanDir reads the folder again
    // even without force.
    m_scanned = false;
    if (!cmd.IsValid()) return false;
    m_cmds.push_back(std::move(cmd));
    return true;
}

// Stores where the next group begins. After conditions A and B, this call and then C,
// m_alternatives holds 2: the groups are 0 to 1 and 2, meaning A and B, or C.
void CDssPropFileLst::AddAlternative()
{
    m_scanned = false;
    m_alternatives.push_back(m_cmds.size());
}

// An empty group is met by each header. So with no conditions at all every dictation matches, and
// so it does after an AddAlternative that no condition follows.
bool CDssPropFileLst::Matches(const CDssHeader& header) const
{
    size_t begin = 0;
    for (size_t set = 0; set <= m_alternatives.size(); ++set) {
        const size_t end = set < m_alternatives.size() ? m_alternatives[set] : m_cmds.size();
        bool all = true;
        for (size_t i = begin; i < end && all; ++i) all = m_cmds[i].CheckFile(header, m_strict);
        if (all) return true;
        begin = end;
    }
    return false;
}

bool CDssPropFileLst::CheckFile(const QString& path) const
{
    const QFileInfo info(path);
    // isFile follows links, so a link to a file passes unless strict mode refuses it; ScanDir
    // applies the same rule through its filter.
    if ((m_strict && info.isSymLink()) || !info.isFile()) return false;
    CDssHeader header;
    return readHeader(path, header) && Matches(header);
}

// The type of the last argument selects the constructor and so the kind of comparison; a status is
// compared as its integer value.
bool CDssPropFileLst::AddCmd(int property, int code, CDssHeader::tagStatus status)
{
    return Append(CCmd(property, code, int(status)));
}
bool CDssPropFileLst::AddCmd(int property, int code, int value)
{
    return Append(CCmd(property, code, value));
}
bool CDssPropFileLst::AddCmd(int property, int code, const QString& text)
{
    return Append(CCmd(property, code, text));
}
bool CDssPropFileLst::AddCmd(int property, int code, const QDateTime& time)
{
    return Append(CCmd(property, code, time));
}

bool CDssPropFileLst::ScanDir(const QString& pattern, bool force)
{
    return ScanDir(QStringList {pattern}, force);
}

bool CDssPropFileLst::ScanDir(const QStringList& patterns, bool force)
{
    // The flag does not record the patterns: a call with other patterns returns here unless force
    // is set or cd, Append or AddAlternative has cleared it.
    if (!force && m_scanned) return true;
    QDir dir(m_folder);
    if (m_folder.isEmpty() || !dir.exists() || !QFileInfo(m_folder).isReadable()) {
        DssServices::ShowMessage(platform::StyleWarning, m_folder + u'/' + patterns.join(u';'));
        // Marked as scanned so that the warning is not repeated at each call. The result is true
        // here as well, so it does not show that the folder was read.
        m_scanned = true;
        return true;
    }
    // Files only: a folder named like a dictation is never a member of the list.
    QDir::Filters filters = QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot;
    if (m_strict) filters |= QDir::NoSymLinks;
    const QFileInfoList entries = dir.entryInfoList(patterns, filters, QDir::Name | QDir::IgnoreCase);
    // One reading of the folder; the files are listed pattern by pattern, as separate scans list them.
    std::vector<char> taken(size_t(entries.size()), 0);
    for (const QString& pattern : patterns) {
        // "*.ext", the usual pattern, is a plain test of the name's end.
        const bool plainEnd
            = pattern.startsWith(u'*') && !pattern.mid(1).contains(QRegularExpression(QStringLiteral("[*?\\[]")));
        // For "*.dss" this is ".dss"; "*.ds?" has a further wildcard and goes through the
        // expression instead.
        const QString end = pattern.mid(1);
        const QRegularExpression match(
            QRegularExpression::wildcardToRegularExpression(pattern), QRegularExpression::CaseInsensitiveOption);
        auto matches = [&](const QString& name) {
            return plainEnd ? name.endsWith(end, Qt::CaseInsensitive) : match.match(name).hasMatch();
        };
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const QFileInfo& entry = entries[i];
            if (taken[size_t(i)] || !entry.isFile()) continue;
            // A single pattern was already applied by entryInfoList. With several, the entries
            // match at least one of them, and this finds out which.
            if (patterns.size() > 1 && !matches(entry.fileName())) continue;
            // Set before the header is read, so a file that fits two patterns is read and listed
            // once. With "*.ds2" and "*.dss", b.ds2 comes before a.dss, as the pattern decides
            // first and the name second.
            taken[size_t(i)] = patterns.size() > 1 ? 1 : 0;
            const QString path = entry.absoluteFilePath();
            CDssHeader header;
            if (readHeader(path, header) && Matches(header)) m_files.push_back(path);
        }
    }
    m_scanned = true;
    return true;
}

// Works on m_files as it stands and does not scan by itself. Operation 4 is refused before a job
// is built.
bool CDssPropFileLst::FileCmd(int operation, const QString& target, bool flag)
{
    if (operation == 4) return false;
    DssFileJob job;
    job.operation = operation;
    const bool deletes = operation == 3 || operation == 7;
    for (const QString& f : m_files) {
        job.sources.push_back(f);
        // Targets run parallel to sources, one for each file: the same target throughout, or an
        // empty one for operations 3 and 7.
        job.targets.push_back(deletes ? QString() : target);
    }
    job.withText = true;
    job.unique = true;
    job.noProtectionTest = false;
    job.allowUndo = flag;
    job.shellFlags = flag ? 0 : 0x44;
    return DssServices::RunFileJob(job) == 0;
}
