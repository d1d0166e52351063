#include "transfer/job/RunProtocol.h"

#include "base/FileOpResult.h"
#include "base/FileOpResultText.h"
#include "base/FileOpServices.h"
#include "base/UtilsStrings.h"
#include "platform/MessageFormat.h"
#include "transfer/job/CTransferScanner.h"

#include <QFileInfo>

namespace {
// A file's name as a line's text names it: the line's cells are fixed, and the reason after a long name
// would be cut off. The source's cell holds the name's end.
QString lineName(const QString& file)
{
    constexpr qsizetype kMost = 48;
    const QString name = QFileInfo(file).fileName();
    if (name.size() <= kMost) return name;
    qsizetype from = name.size() - (kMost - 1);
    if (name[from].isLowSurrogate()) ++from;
    return QChar(0x2026) + name.mid(from);
}
} // namespace

const QString& RunProtocol::Ident()
{
    static const QString ident = QStringLiteral("VESSIK");
    return ident;
}

QString RunProtocol::NotCopiedText(const QString& file, int code, const QString& into)
{
    // A copy that answered well but is not whole failed all the same.
    if (code == FOR_OK) code = FOR_FAILED;
    // Named with its folder: several that stay for one folder each say which dictation it is.
    if (code == FOR_PATH_NOT_FOUND && !into.isEmpty())
        return platform::formatMessage(
            Utils::LoadStringA(TransferStrings::IDS_FILE_STAYS_NO_FOLDER), {QFileInfo(file).fileName(), into});
    return platform::formatMessage(
        Utils::LoadStringA(TransferStrings::IDS_FILE_NOT_COPIED), {QFileInfo(file).fileName(), FileOpResultText(code)});
}

QString RunProtocol::NotRemovedText(const QString& file, int code)
{
    if (code == FOR_OK) code = FOR_FAILED;
    // A locked card or recorder stays so until its user unlocks it: said, as the next run alone would not
    // remove it.
    return platform::formatMessage(
        Utils::LoadStringA(code == FOR_WRITE_PROTECTED ? TransferStrings::IDS_SOURCE_WRITE_PROTECTED
                                                       : TransferStrings::IDS_SOURCE_NOT_REMOVED),
        {QFileInfo(file).fileName(), FileOpResultText(code)});
}

RunProtocol::RunProtocol(IOperationLog* log, CFiles files, Lines lines, CFiles destinations)
    : m_log(log)
    , m_files(std::move(files))
    , m_lines(lines)
    , m_destinations(std::move(destinations))
    , m_kept(m_files.size())
{ }

RunProtocol::~RunProtocol()
{
    Write();
}

IFileJobObserver* RunProtocol::Watch(std::vector<size_t> at)
{
    m_next = std::move(at);
    return this;
}

void RunProtocol::jobStarted(const FileJob&)
{
    m_at = std::move(m_next);
    m_next.clear();
    m_pair = 0;
}

void RunProtocol::pairDone(const FileJob& job, const PairOutcome& o)
{
    const size_t k = m_pair++;
    const size_t file = m_at.empty() ? k : k < m_at.size() ? m_at[k] : m_files.size();
    if (!m_log || file >= m_files.size()) return;
    const bool done = o.result == FOR_OK && (!m_done || m_done(o));
    if ((!done && m_lines == Lines::Done) || (done && m_lines == Lines::Failed)) {
        m_kept[file].reset();
        return;
    }
    Line line;
    line.operation = job.operation;
    line.result = done ? FOR_OK : o.result == FOR_OK ? FOR_FAILED : o.result;
    line.target = done || file >= m_destinations.size() ? o.finalTarget : m_destinations[file];
    line.arrived = done && o.arrived;
    if (!done && job.operation == FileJob::Copy && m_asideText)
        line.text = platform::formatMessage(
            Utils::LoadStringA(m_asideText), {lineName(m_files[file]), FileOpResultText(line.result)});
    else if (!done && job.operation == FileJob::Copy)
        line.text = NotCopiedText(lineName(m_files[file]), line.result,
            job.has(FileJobOption::IntoExistingFolders) ? o.plannedTarget : QString());
    else if (!done && job.operation == FileJob::Delete)
        line.text = NotRemovedText(lineName(m_files[file]), line.result);
    m_kept[file] = std::move(line);
}

void RunProtocol::Refused(size_t file, const QString& target, int result, const QString& text)
{
    if (!m_log || file >= m_files.size()) return;
    m_kept[file] = Line {FileJob::Copy, target, result, text};
}

void RunProtocol::Note(const QString& source, const QString& target, int result, const QString& text)
{
    if (m_log) m_notes.emplace_back(source, Line {FileJob::Copy, target, result, text});
}

void RunProtocol::Write()
{
    if (!m_log) return;
    // A copy an interrupted run made and told before it was cut is not told twice.
    std::vector<size_t> arrived;
    std::vector<std::pair<QString, QString>> pairs;
    for (size_t i = 0; i < m_kept.size(); ++i) {
        if (!m_kept[i] || !m_kept[i]->arrived) continue;
        arrived.push_back(i);
        pairs.emplace_back(m_files[i], m_kept[i]->target);
    }
    const std::vector<bool> told = m_log->holdsLines(Ident(), FileJob::Copy, pairs);
    for (size_t k = 0; k < arrived.size() && k < told.size(); ++k)
        if (told[k]) m_kept[arrived[k]].reset();
    IOperationLog::Batch batch(m_log);
    for (size_t i = 0; i < m_kept.size(); ++i) {
        if (!m_kept[i]) continue;
        const Line& line = *m_kept[i];
        m_log->addToList(Ident(), line.operation, m_files[i], line.target, line.result, line.text);
        m_kept[i].reset();
    }
    for (const auto& [source, line] : m_notes)
        m_log->addToList(Ident(), line.operation, source, line.target, line.result, line.text);
    m_notes.clear();
}
