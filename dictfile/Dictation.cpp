/*
 * Forwards the operations on one dictation to the CDssFile it owns for its whole life, so one
 * object can be opened and closed repeatedly. Text fields, priority and times are read from the
 * header classes, while status and UUID changes go through the container. Frame count and marks
 * come from the loaded audio, and times are derived from them with the frame duration of the
 * stored audio type. Marks are converted between the plain Mark struct and the container's own
 * list on each call.
 */
#include "dictfile/Dictation.h"

#include "dictfile/frames/CDssFile.h"
#include "dictfile/frames/DssAudioTypes.h"
#include "dictfile/container/CDssHeader2.h"
#include "dictfile/container/CDssHeader3.h"
#include "dictfile/container/CDssHeader6.h"

#include <QFileInfo>

#include <algorithm>

namespace Dss {

namespace {
int frameMsOf(int type)
{
    // An unknown type counts as 0 ms per frame: lengths then come out as 0, and FrameAtMs tests
    // for it before dividing.
    const DssAudioTypeRow* row = DssAudio::Row(type);
    return row ? row->frameMs : 0;
}
} // namespace

Dictation::Dictation()
    : m_file(std::make_unique<CDssFile>())
{ }

Dictation::~Dictation() = default;

int Dictation::Open(const QString& path, Access access, const QString& password, Audio audio)
{
    // Tested before the password is set, so a refused second Open leaves the password of the open
    // file alone.
    if (m_file->IsOpen()) return DSS_ALREADY_OPEN;
    m_file->SetPassword(password);
    return m_file->OpenAudio(path, access == Access::Write, audio == Audio::Skip);
}

int Dictation::Close(bool writeBack)
{
    return m_file->Close(writeBack);
}

bool Dictation::IsOpen() const
{
    return m_file->IsOpen();
}

bool Dictation::IsWritable() const
{
    return m_file->IsOpen() && m_file->IsWritable();
}

QString Dictation::Path() const
{
    return m_file->GetPath();
}

QString Dictation::Author() const
{
    return Header().GetAuthor();
}

void Dictation::SetAuthor(const QString& author)
{
    Header().SetAuthor(author);
}

QString Dictation::Typist() const
{
    return Header().GetTypist();
}

void Dictation::SetTypist(const QString& typist)
{
    Header().SetTypist(typist);
}

QString Dictation::WorkType() const
{
    return Header().Block2().GetWorkType();
}

void Dictation::SetWorkType(const QString& workType)
{
    Header().Block2().SetWorkType(workType);
}

QString Dictation::Category() const
{
    return Header().Block6().GetCategory();
}

void Dictation::SetCategory(const QString& category)
{
    Header().Block6().SetCategory(category);
}

QString Dictation::DocumentName() const
{
    return Header().GetDocFileName();
}

void Dictation::SetDocumentName(const QString& name)
{
    Header().SetDocFileName(name);
}

uint32_t Dictation::JobNumber() const
{
    return Header().GetJobNumber();
}

QString Dictation::Uuid() const
{
    return Header().Block3().GetUuid();
}

int Dictation::RenewUuid()
{
    return m_file->NewUuid();
}

int Dictation::Priority() const
{
    return Header().GetPriority();
}

void Dictation::SetPriority(int priority)
{
    Header().SetPriority(priority);
}

QDateTime Dictation::Created() const
{
    QDateTime t;
    return Header().GetCreationTime(&t) ? t : QDateTime();
}

QDateTime Dictation::Due() const
{
    QDateTime t;
    return Header().GetTerminTime(&t) ? t : QDateTime();
}

void Dictation::SetDue(const QDateTime& time)
{
    m_file->SetTermin(time);
}

bool Dictation::IsEncrypted() const
{
    return Header().IsEncrypted();
}

int Dictation::Status() const
{
    // A closed file answers STATUS_NONE whatever its header object still holds.
    return m_file->IsOpen() ? Header().GetStatus() : int(CDssHeader::STATUS_NONE);
}

int Dictation::SetStatus(int status, bool force)
{
    return m_file->SetStatus(status, force);
}

int Dictation::AudioType() const
{
    return m_file->GetStoreAudioType();
}

bool Dictation::IsWhole() const
{
    constexpr int64_t kBlock = 512;
    // Upper bound for the encrypted case at the end: 8 audio blocks can account for at most 456
    // frames.
    constexpr int64_t kMaxFramesPerBlock = 57;
    if (!m_file->IsOpen() || !m_file->IsAudioLoaded()) return false;
    const int64_t size = QFileInfo(m_file->GetPath()).size();
    // At least one header block is assumed, even if the container reports none.
    const int64_t headerBlocks = std::max(1, m_file->GetFirstAudioBlock());
    // A file that has vanished has size 0, which passes the remainder test and is caught by the
    // second one.
    if (size % kBlock != 0 || size < headerBlocks * kBlock) return false;
    // A file of 5120 bytes with 2 header blocks has 10 - 2 = 8 audio blocks; the frame index must
    // then have read exactly 8.
    const int64_t audioBlocks = size / kBlock - headerBlocks;
    const int64_t frames = m_file->GetHeader().GetFrameCount();
    const int64_t read = std::max(0, m_file->GetFrameIndex().GetBlockCount());
    if (read == audioBlocks && int64_t(m_file->GetTotalFrames()) == frames) return true;
    // Without its password an encrypted dictation's blocks do not read.
    return IsEncrypted() && (frames == 0) == (audioBlocks == 0) && frames <= audioBlocks * kMaxFramesPerBlock;
}

uint32_t Dictation::FrameCount() const
{
    return m_file->IsAudioLoaded() ? m_file->GetTotalFrames() : 0;
}

int64_t Dictation::LengthMs() const
{
    return MsOfFrame(FrameCount());
}

uint32_t Dictation::FrameAtMs(int64_t ms) const
{
    const int frameMs = frameMsOf(AudioType());
    if (frameMs <= 0 || ms <= 0) return 0;
    // Rounds down to the frame being played: at 30 ms per frame, 100 ms gives frame 3, which
    // starts at 90 ms. The result is not limited to FrameCount, so a time past the end gives a
    // frame past the end.
    return uint32_t(ms / frameMs);
}

int64_t Dictation::MsOfFrame(uint32_t frame) const
{
    // Widened before multiplying, so that long recordings do not overflow 32 bits.
    return int64_t(frame) * frameMsOf(AudioType());
}

std::vector<Mark> Dictation::Marks() const
{
    std::vector<Mark> marks;
    const CDssInfos& infos = m_file->GetInfos();
    for (int i = 0; i < infos.GetCount(); ++i) {
        const CDssInfos::CInfo r = infos.GetAt(i);
        if (!r.IsEmpty()) marks.push_back({r.start, r.end});
    }
    return marks;
}

void Dictation::SetMarks(const std::vector<Mark>& marks)
{
    CDssInfos& infos = m_file->GetInfos();
    infos.RemoveAll();
    // Without loaded audio this is 0, so each mark is skipped below and the list ends up empty.
    const uint32_t total = FrameCount();
    for (const Mark& m : marks) {
        // Reversed marks and those starting past the end are dropped. With 100 frames, 90..150
        // becomes 90..99 and 100..120 disappears. The test also guarantees that total is at least
        // 1 where 1 is subtracted from it.
        if (m.firstFrame > m.lastFrame || m.firstFrame >= total) continue;
        CDssInfos::CInfo r;
        r.Set(m.firstFrame, std::min(m.lastFrame, total - 1));
        infos.Add(r);
    }
    // Counted after adding, since overlapping marks join: 40 marks that merge into 30 are all
    // kept.
    if (infos.GetCount() > MaxMarks) {
        std::vector<CDssInfos::CInfo> first;
        for (int i = 0; i < MaxMarks; ++i) first.push_back(infos.GetAt(i));
        infos.RemoveAll();
        for (const auto& r : first) infos.Add(r);
    }
}

CDssHeader& Dictation::Header()
{
    return m_file->GetHeader();
}

const CDssHeader& Dictation::Header() const
{
    return m_file->GetHeader();
}

CDssFile& Dictation::File()
{
    return *m_file;
}

} // namespace Dss
