/*
 * Builds the XML description of one dictation from its header and puts it in place in a single
 * step. The export opens the dictation, obtains its instruction marks as frame ranges, scales them
 * to milliseconds by the frame duration of the audio type, and writes all elements through
 * LineWriter into a memory buffer. Only the finished buffer goes to the batch or to LinkSafety, so
 * a failure before that leaves an existing XML file as it was. The installed mark reader is the
 * one state shared between calls, and a mutex guards it.
 */
#include "dictfile/shell/CDssXMLExport.h"

#include "base/ReplaceBatch.h"
#include "base/UtilsFileTypes.h"
#include "dictfile/shell/CDssContainer.h"
#include "dictfile/container/CDssFileHeader.h"
#include "dictfile/container/DssFramePosition.h"
#include "dictfile/container/CDssHeader2.h"
#include "dictfile/container/CDssHeader3.h"
#include "dictfile/container/CDssHeader4.h"
#include "dictfile/container/CDssHeader5.h"
#include "dictfile/container/CDssHeader6.h"
#include "platform/LinkSafety.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QXmlStreamWriter>
#include <algorithm>

namespace {

// Held whenever s_reader is assigned or copied; a std::function must not be read while another
// thread replaces it.
QMutex s_readerLock;
CDssXMLExport::MarkReader s_reader;

// Looks only at bytes 1 to 3 and ignores byte 0. A file that cannot be opened or has fewer than
// four bytes counts as not encrypted; the later Open then decides whether the export fails.
bool fileIsEncrypted(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray head = f.read(4);
    return head.size() == 4 && head.mid(1, 3) == "enc";
}

// Writes the fixed layout: every line starts with its tabs and ends with CR LF.
class LineWriter
{
public:
    explicit LineWriter(QIODevice* device)
        : m_w(device)
    {
        // The writer's own formatting would add line breaks and indentation to the ones written
        // here and break the fixed layout.
        m_w.setAutoFormatting(false);
    }
    void declaration()
    {
        m_w.writeStartDocument();
        m_w.writeCharacters(QStringLiteral("\r\n"));
    }
    void open(int tabs, const QString& name)
    {
        indent(tabs);
        m_w.writeStartElement(name);
        m_w.writeCharacters(QStringLiteral("\r\n"));
    }
    // Ends the innermost open element. The tab count affects the indentation alone, so it has to
    // repeat the count given to the matching open.
    void close(int tabs)
    {
        indent(tabs);
        m_w.writeEndElement();
        m_w.writeCharacters(QStringLiteral("\r\n"));
    }
    // The value passes XmlSafe first, because the writer escapes markup characters but cannot
    // represent forbidden control characters. The name is written unchecked and must be a valid
    // element name.
    void element(int tabs, const QString& name, const QString& value)
    {
        indent(tabs);
        m_w.writeTextElement(name, CDssXMLExport::XmlSafe(value));
        m_w.writeCharacters(QStringLiteral("\r\n"));
    }
    void element(int tabs, const QString& name, qint64 value) { element(tabs, name, QString::number(value)); }
    bool hasError() const { return m_w.hasError(); }

private:
    void indent(int tabs)
    {
        if (tabs > 0) m_w.writeCharacters(QString(tabs, u'\t'));
    }
    QXmlStreamWriter m_w;
};

} // namespace

// Replaces each forbidden UTF-16 unit by one blank, so the length stays the same: "A", 0x01, "B"
// becomes "A B".
QString CDssXMLExport::XmlSafe(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // A complete surrogate pair is copied as a unit and the index steps over its second half.
        // Taken singly, both halves lie outside the ranges below, which is how an unpaired
        // surrogate ends up as a blank.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            out += text[i];
            out += text[++i];
        } else if (c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)) {
            out += text[i];
        } else {
            out += u' ';
        }
    }
    return out;
}

// Types share a duration in pairs. For a type that gives 0 the export counts with a unit of 1, so
// its mark positions are plain frame numbers instead of milliseconds.
int CDssXMLExport::FrameDurationMs(int audioType)
{
    switch (audioType) {
    case 0:
    case 1: return 24;
    case 2:
    case 3: return 30;
    case 6:
    case 7: return 16;
    }
    return 0;
}

// Passing an empty function brings back the marks from the header slots. An export that already
// took its copy finishes with the previous reader.
void CDssXMLExport::SetMarkReader(MarkReader reader)
{
    QMutexLocker l(&s_readerLock);
    s_reader = std::move(reader);
}

// Collects the usable slots, sorts them and joins overlaps, so the result keeps the order and
// separation that MarkRanges promises even if the slots are unordered.
CDssXMLExport::MarkRanges CDssXMLExport::MarksFromHeaderSlots(CDssFileHeader& file)
{
    const CDssHeader& h = file.GetHeader();
    MarkRanges ranges;
    for (int i = 0; i < CDssHeader::MARK_SLOTS; ++i) {
        DssFramePosition pos;
        if (!h.GetMarkPosition(i, pos)) continue;
        uint32_t first, last;
        if (!h.GetMarkFrameNumbers(i, first, last)) continue;
        // A mark without an end, or with an end before its start, shrinks to its first frame:
        // (100, 0xFFFFFFFF) becomes (100, 100).
        if (last == 0xFFFFFFFFu || last < first) last = first;
        ranges.emplace_back(first, last);
    }
    // Merging compares each range with the last merged one only, which is correct just for
    // ascending starts.
    std::sort(ranges.begin(), ranges.end());
    MarkRanges merged;
    for (const auto& r : ranges) {
        // Ranges sharing a frame are joined, neighbours are not: (10,20), (20,30), (31,40) gives
        // (10,30), (31,40). The maximum keeps the longer end when one range encloses the next, as
        // (10,50) does (20,30).
        if (!merged.empty() && r.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, r.second);
        else
            merged.push_back(r);
    }
    return merged;
}

bool CDssXMLExport::DssFileXMLExport(
    const QString& dictation, const QString& xmlPath, const QString& password, Utils::ReplaceBatch* batch)
{
    if (dictation.isEmpty() || !QFileInfo(dictation).isFile() || !Utils::IsDssFileName(dictation) || xmlPath.isEmpty())
        return false;
    // Read from the raw file before opening, since it decides whether the password is passed on
    // and, further down, which elements are written.
    const bool encrypted = fileIsEncrypted(dictation);

    CDssFileHeader file;
    if (file.Open(dictation, false, encrypted ? password : QString()) != 0 || !file.QueryHeaderState()) return false;
    const CDssHeader& h = file.GetHeader();

    MarkReader reader;
    {
        // The reader is copied under the lock and called after its release, so a slow reader
        // blocks no other export and may itself call SetMarkReader.
        QMutexLocker l(&s_readerLock);
        reader = s_reader;
    }
    const MarkRanges marks = reader ? reader(file) : MarksFromHeaderSlots(file);
    int audioType = file.GetAudioType();
    // 0xFF from the file object is no usable type; the header's own value takes its place.
    if (audioType == 0xFF) audioType = h.GetAudioType();
    const int duration = FrameDurationMs(audioType);
    // 64 bits wide, so that frame number times duration cannot overflow before the result is cut
    // to 32 bits.
    const int64_t unit = duration != 0 ? duration : 1;

    QBuffer out;
    out.open(QIODevice::WriteOnly);
    LineWriter w(&out);
    w.declaration();
    w.open(0, QStringLiteral("Dictation"));
    w.open(1, QStringLiteral("DictationGeneral"));
    // The path goes in exactly as the caller passed it, with its folder.
    w.element(2, QStringLiteral("FileName"), dictation);
    w.element(2, QStringLiteral("Length"), h.GetLength(true));
    w.element(2, QStringLiteral("DictationStatus"), h.GetStatus());
    w.element(2, QStringLiteral("StatusString"), CDssContainer::GetStatusString(h.GetStatus()));
    w.element(2, QStringLiteral("UUID"), h.Block3().GetUuid());
    w.element(2, QStringLiteral("Encrypted"), encrypted ? QStringLiteral("YES") : QStringLiteral("NO"));
    w.element(2, QStringLiteral("LastPositionMS"), h.GetLastPosition());
    w.element(2, QStringLiteral("SelectionStartMS"), h.GetSelectionStart());
    w.element(2, QStringLiteral("SelectionEndMS"), h.GetSelectionEnd());
    w.element(2, QStringLiteral("KorvoMessagingSystemFlags"), h.GetMessagingFlags());
    w.element(2, QStringLiteral("KorvoMessagingSystemConfirmationFlags"), h.GetMessagingConfirmationFlags());
    w.open(2, QStringLiteral("InstructionMarks"));
    w.element(3, QStringLiteral("NumInfos"), qint64(marks.size()));
    for (size_t i = 0; i < marks.size(); ++i) {
        w.open(3, QStringLiteral("InstructionMark"));
        w.element(4, QStringLiteral("ID"), qint64(i));
        // Both frames belong to the mark, so the end is the last millisecond of the last frame: at
        // 24 ms, frames 10 to 12 give 240 and 311. Results above 2147483647 keep their low 32 bits
        // and appear as negative numbers.
        w.element(4, QStringLiteral("InfoStartMS"), int32_t(uint32_t(int64_t(marks[i].first) * unit)));
        w.element(4, QStringLiteral("InfoEndMS"), int32_t(uint32_t(int64_t(marks[i].second) * unit + unit - 1)));
        w.close(3);
    }
    w.close(2);
    w.close(1);

    const int32_t jobNumber = int32_t(h.GetJobNumber());
    w.open(1, QStringLiteral("AccompanyingNote"));
    w.element(2, QStringLiteral("Author"), h.GetAuthor());
    w.element(2, QStringLiteral("Typist"), h.GetTypist());
    w.element(2, QStringLiteral("MaxPriority"), h.GetMaxPriority());
    w.element(2, QStringLiteral("Licensee"), h.GetLicensee());
    w.element(2, QStringLiteral("DeviceID"), h.Block2().GetDeviceId());
    w.element(2, QStringLiteral("DeviceSerialNumber"), h.Block2().GetDeviceSerialNumber());
    w.element(2, QStringLiteral("VersionID"), h.Block2().GetVersionId());
    w.element(2, QStringLiteral("BuildID"), h.Block2().GetBuildId());
    // Date and time texts are joined without a separator, here and in the dates that follow.
    w.element(2, QStringLiteral("CreationDate"), h.GetCreationDateText() + h.GetCreationTimeText());
    w.element(2, QStringLiteral("RecordFinishedDate"), h.GetRecordFinishedDateText() + h.GetRecordFinishedTimeText());
    w.element(2, QStringLiteral("ReceivedDate"), h.Block2().GetReceivedDate() + h.Block2().GetReceivedTime());
    w.element(2, QStringLiteral("TranscriptionFinishedDate"),
        h.Block2().GetTranscriptionFinishedDateText() + h.Block2().GetTranscriptionFinishedTimeText());
    w.element(2, QStringLiteral("Termin"), h.Block2().GetTerminDateText() + h.Block2().GetTerminTimeText());
    w.element(2, QStringLiteral("Alarm"), h.Block3().GetAlarmDateText() + h.Block3().GetAlarmTimeText());
    w.element(2, QStringLiteral("Department"), h.Block2().GetDepartment());
    w.element(2, QStringLiteral("EmailAddress"), h.Block3().GetEmailAddress());
    w.element(2, QStringLiteral("EmailAddressFrom"), h.Block5().GetEmailAddressFrom());
    w.element(2, QStringLiteral("ExternalSpeechRecognition"), h.Block3().GetExternalSpeechRecognition());
    w.element(2, QStringLiteral("SpeechRecognitionID"), h.Block3().GetSpeechRecognitionId());
    w.element(2, QStringLiteral("Group"), h.Block2().GetGroup());
    w.element(2, QStringLiteral("NoRef"), h.Block2().GetNoRef());
    w.element(2, QStringLiteral("WorkType"), h.Block2().GetWorkType());
    w.element(2, QStringLiteral("Theme"), h.Block2().GetTheme());
    w.element(2, QStringLiteral("JobNumber"), jobNumber);
    w.element(2, QStringLiteral("Priority"), h.GetPriority());
    w.element(2, QStringLiteral("AccessLevel"), h.GetAccessLevel());
    w.element(
        2, QStringLiteral("WriteProtection"), h.IsWriteProtected() ? QStringLiteral("YES") : QStringLiteral("NO"));
    w.element(2, QStringLiteral("DocFileName"), h.GetDocFileName());
    w.element(2, QStringLiteral("JobNumber"), jobNumber);
    w.element(2, QStringLiteral("DictationType"),
        h.IsVoiceMessage() ? QStringLiteral("Voice Message") : QStringLiteral("Dictation"));
    // For an encrypted dictation exported without a password these elements are missing
    // altogether, not written empty.
    if (!encrypted || !password.isEmpty()) {
        w.element(2, QStringLiteral("MsgAuthor"), h.GetMsgAuthor());
        w.element(2, QStringLiteral("MsgTypist"), h.GetMsgTypist());
        w.element(2, QStringLiteral("CategoryHeader"), h.Block6().GetCategoryHeader());
        w.element(2, QStringLiteral("Category"), h.Block6().GetCategory());
        w.open(2, QStringLiteral("DictationData"));
        const int rows = h.DataRows().GetRowCount();
        w.element(3, QStringLiteral("RowCount"), rows);
        // Only a table of exactly two rows is read as keys and values, one pair per column;
        // otherwise RowCount stands alone.
        if (rows == 2) {
            const int n = h.DataRows().GetColumnCount(0);
            for (int i = 0; i < n; ++i) {
                QString key, value;
                h.DataRows().GetRow(i, key, value);
                w.open(3, QStringLiteral("Data"));
                w.element(4, QStringLiteral("Position"), i);
                w.element(4, QStringLiteral("Key"), key);
                w.element(4, QStringLiteral("Value"), value);
                w.close(3);
            }
        }
        w.close(2);
    }
    w.close(1);
    w.close(0);
    file.Close(false);
    if (w.hasError()) return false;
    // Replaced whole, and through no link another user could have placed beside the dictation.
    QString error;
    // With a batch, true means that the batch accepted the file, not yet that it is in place.
    if (batch ? batch->add(xmlPath, out.data(), &error)
              : platform::LinkSafety::ReplaceWhole(xmlPath, out.data(), &error))
        return true;
    // The message is passed as an argument because a percent sign in it would otherwise be read as
    // a format.
    qWarning("%s", qPrintable(error));
    return false;
}
