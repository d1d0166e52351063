#pragma once
// The front door to one dictation file for the libraries above: open it, read and change its header
// fields, status and instruction marks, and write it back. Field layout stays in the header classes;
// every operation answers a Dss error code (container/DssErrors.h) and nothing throws.
//
// The header classes behind Header() and the one-shot helpers that open, read or change one property and
// close again (namespace DssHeader) come with DictationHeader.h.
#include "container/DssErrors.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class CDssFile;
class CDssHeader;

namespace Dss {

// An instruction mark: frames first..last of the audio, both included.
struct Mark
{
    uint32_t firstFrame = 0;
    uint32_t lastFrame = 0;
    bool operator==(const Mark&) const = default;
};

class Dictation
{
public:
    enum class Access { Read, Write };
    // Index skips reading the audio blocks: quick for folder scans, but without frame count or marks.
    enum class Audio { Index, Skip };
    // The header slots hold this many marks; SetMarks keeps the first ones.
    static constexpr int MaxMarks = 32;

    Dictation();
    // Closes as Close() does.
    ~Dictation();
    Dictation(const Dictation&) = delete;
    Dictation& operator=(const Dictation&) = delete;

    // An encrypted dictation needs its password to show its fields (DSS_WRONG_PASSWORD otherwise). A
    // writer holds the file exclusively until Close.
    int Open(const QString& path, Access access, const QString& password = QString(), Audio audio = Audio::Index);
    // With writeBack, an open for writing writes header, frame count and marks back; answers the first
    // failure. The file is closed in any case.
    int Close(bool writeBack = true);
    bool IsOpen() const;
    bool IsWritable() const;
    QString Path() const;

    // Header fields. Text fields are cut to their stored width.
    QString Author() const;
    void SetAuthor(const QString& author);
    QString Typist() const;
    void SetTypist(const QString& typist);
    QString WorkType() const;
    void SetWorkType(const QString& workType);
    QString Category() const;
    void SetCategory(const QString& category);
    QString DocumentName() const;
    void SetDocumentName(const QString& name);
    uint32_t JobNumber() const;
    QString Uuid() const;
    // A new random UUID; DSS_WRITE_FAILED when not open for writing.
    int RenewUuid();
    // 1 (lowest) to 16.
    int Priority() const;
    void SetPriority(int priority);
    // Invalid when the field is unset.
    QDateTime Created() const;
    QDateTime Due() const;
    void SetDue(const QDateTime& time);
    bool IsEncrypted() const;

    // Status (CDssHeader::tagStatus values). SetStatus answers the status now in force: a lower status
    // than the current one is refused unless forced; read-only dictations keep theirs.
    int Status() const;
    int SetStatus(int status, bool force = false);

    // Audio facts: the frame type of the audio and its length (0 when opened with Audio::Skip).
    int AudioType() const;
    uint32_t FrameCount() const;
    int64_t LengthMs() const;
    // The frame that plays at the given time, and the time a frame starts.
    uint32_t FrameAtMs(int64_t ms) const;
    int64_t MsOfFrame(uint32_t frame) const;

    // Whether the file holds the whole dictation its header describes (needs Audio::Index): whole blocks, the
    // header's blocks, every audio block readable to the file's end and their frames those the header counts.
    // An encrypted one opened without its password is checked as far as its header tells: blocks enough for
    // the frames it counts, and audio blocks only when it counts frames.
    bool IsWhole() const;

    // Instruction marks, sorted, without overlaps (needs Audio::Index).
    std::vector<Mark> Marks() const;
    // Replaces the marks: overlapping ones join, ranges beyond the audio are cut to it; written back by
    // Close.
    void SetMarks(const std::vector<Mark>& marks);

    // Every other field, through the header's named accessors.
    CDssHeader& Header();
    const CDssHeader& Header() const;
    // The container itself, for what this door does not offer (frames, copying audio).
    CDssFile& File();

private:
    std::unique_ptr<CDssFile> m_file;
};

} // namespace Dss
