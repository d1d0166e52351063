/*
 * Keeps the audio of a dictation file as a run of blocks plus an index of running frame totals,
 * and turns frame numbers into blocks with it. Opening scans the blocks once to build the index;
 * GetFrame then loads blocks on demand into the single buffer m_block, which appending also fills.
 * Because reading and appending share that buffer, a block being filled is written before another
 * replaces it, and FinishAppend has to run before the file's blocks are copied. Edits reach the
 * stored dictation either in place, through FlushAudio and the header, or through SaveAudio, which
 * builds a complete temporary copy and hands it to TakeOver.
 */
#include "dictfile/frames/CDssFile.h"
#include "dictfile/frames/DssAudioErrors.h"
#include "dictfile/container/DssErrors.h"
#include "dictfile/container/DssFileNames.h"
#include "dictfile/container/IFileEncryptor.h"

#include <QFile>
#include <algorithm>

namespace {
// Compares only the ending and ignores case, so the content of the file plays no part in the
// choice.
bool isWaveName(const QString& path)
{
    return path.size() >= 4 && path.endsWith(QLatin1String(".wav"), Qt::CaseInsensitive);
}
} // namespace

// The base gets an empty path so that it opens nothing itself; opening waits until the password is
// stored, because OpenAudio passes m_password on. A failed open is not reported here, so callers
// have to ask IsOpen().
CDssFile::CDssFile(const QString& path, bool writable, const QString& typist, const QString& password)
    : CDssFileHeader(QString(), writable, typist, QString())
{
    m_password = password;
    m_index.Clear();
    if (!path.isEmpty()) OpenAudio(path, writable, false);
}

CDssFile::~CDssFile()
{
    if (IsOpen()) Close(true);
}

// Returns the audio state to that of an object without a file. m_storeType goes back to NO_TYPE,
// so a type set with SetStoreAudioType has to be set again afterwards.
void CDssFile::Reset()
{
    m_modified = false;
    m_audioChanged = false;
    m_infos.RemoveAll();
    m_loadedInfos.RemoveAll();
    m_index.Clear();
    m_block.Reset();
    m_appending = false;
    m_audioLoaded = false;
    m_frameError = 0;
    m_typeChanged = false;
    m_storeType = DssAudio::NO_TYPE;
    CDssFileHeader::Reset();
}

// Runs on the result of a base class save: an error passes straight through and leaves the audio
// state as it is. On success m_audioLoaded is set, without which AppendFrame would refuse the new
// file and FlushAudio would skip it.
int CDssFile::StartEmptyAudio(int err)
{
    if (err == 0) {
        m_index.Clear();
        m_block.Reset();
        m_infos.RemoveAll();
        m_loadedInfos.RemoveAll();
        m_audioChanged = false;
        m_appending = false;
        m_audioLoaded = true;
        // A type chosen beforehand with SetStoreAudioType wins over the header class's type;
        // SaveAudio relies on this for its copy.
        if (m_storeType == DssAudio::NO_TYPE && DssAudio::IsValidType(m_audioType)) m_storeType = m_audioType;
    }
    return err;
}

int CDssFile::SaveAsWithHeader(
    const QString& path, const CDssHeader* sourceHeader, int copyMode, bool overwrite, const IFileEncryptor* encryptor)
{
    return StartEmptyAudio(CDssFileHeader::SaveAsWithHeader(path, sourceHeader, copyMode, overwrite, encryptor));
}

int CDssFile::SaveAs(const QString& path, bool overwrite)
{
    return StartEmptyAudio(CDssFileHeader::SaveAs(path, overwrite));
}

int CDssFile::SaveAsEncrypted(const QString& path, const QString& password, uint16_t version, bool overwrite)
{
    return StartEmptyAudio(CDssFileHeader::SaveAsEncrypted(path, password, version, overwrite));
}

// Both conditions are needed: the header must declare encryption and the encryptor must hold a
// key. Otherwise blocks are read as they are stored.
bool CDssFile::ReadsEncrypted() const
{
    return m_header.IsEncrypted() && m_encryptor->IsKeyed();
}
bool CDssFile::WritesEncrypted() const
{
    return m_header.IsEncrypted() && m_encryptor->IsKeyed();
}

// The read calls take the block number by reference and move it on, as the scan in OpenAudio
// shows, so they are given a local copy.
int CDssFile::ReadAudioBlock(CDssBlockFrames& block, int blockNo)
{
    int no = blockNo;
    return ReadsEncrypted() ? block.ReadDecryptAudio(m_file, no, *m_encryptor) : block.ReadBlock(m_file, no);
}

int CDssFile::WriteAudioBlock(CDssBlockBase& block, int blockNo)
{
    int no = blockNo;
    return WritesEncrypted() ? block.WriteEncryptAudio(m_file, no, *m_encryptor) : block.WriteBlock(m_file, no);
}

// Opens the file and builds the frame index by reading block after block from the first audio
// block. A wave name takes the raw path instead and gets no index here. With headerOnly the scan
// is skipped and m_audioLoaded is not set.
int CDssFile::OpenAudio(const QString& path, bool writable, bool headerOnly)
{
    if (isWaveName(path)) {
        const int err = OpenRaw(path);
        if (err == 0) m_storeType = DssAudio::WAVE_TYPE;
        return err;
    }
    m_modified = false;
    const int err = Open(path, writable, m_password);
    if (err != 0) return err;
    m_index.Clear();
    m_block.Reset();
    // The header's type is taken first; the blocks supply one only when the header has no valid
    // type.
    const int headerType = m_header.GetAudioType();
    if (DssAudio::IsValidType(headerType)) m_storeType = headerType;
    if (!headerOnly) {
        int no = GetFirstAudioBlock();
        uint32_t total = 0;
        CDssBlockFrames block;
        for (;;) {
            const int at = no;
            const int readErr
                = ReadsEncrypted() ? block.ReadDecryptAudio(m_file, no, *m_encryptor) : block.ReadBlock(m_file, no);
            // The first block that cannot be read ends the audio: a damaged tail shortens it.
            if (readErr != 0 || no != at + 1) break;
            // The index stores running totals, not counts: blocks of 40, 0 and 35 frames are
            // entered as 40, 40 and 75. An empty block therefore still has an entry, which keeps
            // index positions in step with file block numbers.
            const int frames = block.GetFrameCount();
            // A derived class can end the audio here: the refused block and those after it stay
            // outside the index.
            if (!AcceptBlockType(block.GetType(), frames)) break;
            // A block without frames does not decide the type.
            if (m_storeType == DssAudio::NO_TYPE && frames > 0) m_storeType = block.GetType();
            total += uint32_t(frames);
            m_index.Append(total);
        }
        m_audioLoaded = true;
    }
    m_infos.LoadFromHeader(m_header, *this);
    // This snapshot lets FlushAudio tell edited marks from ones that were only loaded.
    m_loadedInfos = m_infos;
    return Dss::DSS_OK;
}

// Accepts whatever it is given; a derived class overrides it to restrict the frame types that may
// share one dictation.
bool CDssFile::AcceptBlockType(int, int)
{
    return true;
}

bool CDssFile::IsCompatible(const CDssFile&) const
{
    return true;
}

// Brings the header in line with the audio. Files that are read-only, closed or opened for their
// header only return success untouched, since their index says nothing about the stored audio.
int CDssFile::FlushAudio()
{
    if (!IsOpen() || !m_writable || !m_audioLoaded) return Dss::DSS_OK;
    // The last block must be in the file before the header counts its frames; if writing it fails,
    // the header fields below stay unchanged.
    if (m_appending) {
        const int err = FinishAppend();
        if (err != 0) return err;
    }
    const uint32_t total = m_index.GetTotal();
    if (m_audioChanged || !m_infos.SameRanges(m_loadedInfos)) m_infos.SaveToHeader(m_header, *this);
    // Marks from slot 16 on keep the file of the DS2 kind, also when they were only read.
    m_header.UpdateExtendedMarksFlag();
    // An index without frames does not overwrite a stored count unless audio was changed through
    // this object, so a file whose blocks could not be read keeps its number.
    if (m_audioChanged || (total > 0 && m_header.GetFrameCount() != total)) m_header.SetFrameCount(total);
    if (DssAudio::IsValidType(m_storeType)) {
        SetAudioType(m_storeType);
        if (m_header.GetAudioType() != m_storeType) m_header.SetAudioType(m_storeType);
    }
    return Dss::DSS_OK;
}

// The index counts blocks from 0, the file counts them from its start: with the first audio block
// at 2, index 3 becomes file block 5.
DssFramePosition CDssFile::GetFramePosition(uint32_t frame, bool asIndex)
{
    DssFramePosition p = m_index.Locate(frame);
    if (!asIndex) p.block += uint32_t(GetFirstAudioBlock());
    return p;
}

// Reverses GetFramePosition. The check against the first audio block also keeps the unsigned
// subtraction from wrapping round.
uint32_t CDssFile::GetFrameNumber(const DssFramePosition& position, bool asIndex, bool carry)
{
    DssFramePosition p = position;
    if (!asIndex) {
        const uint32_t first = uint32_t(GetFirstAudioBlock());
        // A position inside the header lies in no audio block.
        if (p.block < first) return m_index.GetTotal();
        p.block -= first;
    }
    return m_index.GetFrameNumber(p, carry);
}

// Serves the frame from m_block when the right block is loaded and reads that block otherwise.
// Asking for a frame can therefore write to the file, if a block was still being filled.
const CDssFrame* CDssFile::GetFrame(uint32_t n)
{
    // Cleared first, so that nullptr together with error 0 means the file is closed or the number
    // lies beyond the audio.
    m_frameError = 0;
    if (!IsOpen() || n >= m_index.GetTotal()) return nullptr;
    const DssFramePosition p = m_index.Locate(n);
    const int no = AudioIndexToBlock(int(p.block));
    if (!m_block.IsPresent() || m_block.GetBlockNo() != no) {
        if (m_appending) {
            // The block being filled goes to the file before another one takes its place.
            const int err = FlushBlock(false);
            m_appending = false;
            if (err != 0) {
                m_frameError = err;
                return nullptr;
            }
        }
        const int err = ReadAudioBlock(m_block, no);
        if (err != 0) {
            // A failed read may leave the buffer half filled; resetting it keeps the next call
            // from taking it for the wanted block.
            m_block.Reset();
            m_frameError = err;
            return nullptr;
        }
    }
    // The index and the block just read can disagree if the file changed since the scan.
    if (p.frame >= m_block.GetFrameCount()) {
        m_frameError = Dss::DSS_BAD_AUDIO;
        return nullptr;
    }
    return &m_block.GetFrame(p.frame);
}

// Makes m_block the last audio block with room for another frame, and leaves the index with an
// entry for it, as AppendFrame counts into the last entry.
int CDssFile::PrepareAppend()
{
    const int count = m_index.GetBlockCount();
    if (count <= 0) {
        m_block.Clear(AudioIndexToBlock(0));
        m_index.Clear();
        m_index.Append(0);
        m_appending = true;
        return Dss::DSS_OK;
    }
    const int no = AudioIndexToBlock(count - 1);
    if (!m_block.IsPresent() || m_block.GetBlockNo() != no) {
        const int err = ReadAudioBlock(m_block, no);
        DssBlockRange last;
        m_index.GetBlock(last, uint32_t(count - 1));
        // Only an end of data on a block the index knows as empty is forgiven; if the index counts
        // frames in it, the error is returned.
        if (err == Dss::DSS_END_OF_DATA && last.first == last.end) {
            // A block that was started empty and never written: it starts again empty.
            m_block.Clear(no);
        } else if (err != 0) {
            m_block.Reset();
            return err;
        }
    }
    m_appending = true;
    if (m_block.IsFull()) {
        // Negative free space means the last frame runs past the end of the block, so its
        // remainder has to open the next one.
        if (m_block.GetFreeBytes() < 0)
            m_block.StartNextWithSpill();
        else
            m_block.StartNextEmpty();
        // Repeating the total adds a block with no frames: totals 40, 75 become 40, 75, 75.
        m_index.Append(m_index.GetTotal());
    }
    return Dss::DSS_OK;
}

// Writes the current block under the last index entry and, when it is full or startNext asks for
// it, begins the following one. The block number and total are taken before that, because the
// appended entry moves the end of the index.
int CDssFile::FlushBlock(bool startNext)
{
    const int i = m_index.GetBlockCount() - 1;
    const int no = AudioIndexToBlock(i);
    const uint32_t total = m_index.GetTotal();
    if (m_typeChanged) m_anyTypeChange = true;
    // Concerns a block that was written before and is still empty after a type change: it keeps
    // the type noted in m_prevType.
    if (m_anyTypeChange && m_highestFlushed == i && m_block.GetFrameCount() == 0 && DssAudio::IsValidType(m_prevType))
        m_block.Header().SetType(m_prevType);
    m_highestFlushed = std::max(m_highestFlushed, i);
    const int err = WriteAudioBlock(m_block, no);
    if (err != 0) return err;
    // Zero free bytes also takes this branch; the new index entry repeats the total, since a
    // spilled remainder belongs to a frame already counted.
    if (m_block.GetFreeBytes() <= 0) {
        m_block.StartNextWithSpill();
        m_index.Append(total);
    } else if (startNext || m_block.IsFull()) {
        m_block.StartNextEmpty();
        m_index.Append(total);
    }
    return Dss::DSS_OK;
}

// Adds one frame at the end of the audio. Full blocks are written at once, while a partly filled
// one stays in memory until FinishAppend, FlushAudio or a GetFrame for another block writes it.
int CDssFile::AppendFrame(const CDssFrame& frame)
{
    if (!IsOpen() || !m_audioLoaded) return Dss::DSS_NOT_OPEN;
    if (!m_writable) return Dss::DSS_WRITE_FAILED;
    if (frame.GetSize() <= 0) return Dss::DSS_BAD_AUDIO;
    // Noted before PrepareAppend, which may load or start another block and so lose the earlier
    // type.
    m_prevType = m_block.GetType();
    int err = PrepareAppend();
    if (err != 0) return err;
    const int type = m_block.GetType();
    // Frames of different types do not share a block: the old block is closed early and a new one
    // started. An empty block can take the new type directly.
    if (type != DssAudio::NO_TYPE && type != frame.GetType() && m_block.GetFrameCount() > 0) {
        err = FlushBlock(true);
        if (err != 0) return err;
    }
    int overflow = 0;
    err = m_block.AppendFrame(frame, overflow);
    if (err != 0) return err;
    // Counted before the flush below, because FlushBlock copies the total into the entry of the
    // next block.
    m_index.AddToLast(1);
    m_audioChanged = true;
    if (m_storeType == DssAudio::NO_TYPE) m_storeType = frame.GetType();
    if (m_block.IsFull()) return FlushBlock(false);
    return Dss::DSS_OK;
}

int CDssFile::FinishAppend()
{
    if (!m_appending) return Dss::DSS_OK;
    int err = 0;
    // A block without frames is still written if it has a lead-in, which holds the end of the
    // previous block's last frame.
    if (m_block.GetFrameCount() > 0 || m_block.Header().GetLeadIn() > 0) err = FlushBlock(false);
    // After a failed write the flag stays set, so a later call tries again.
    if (err == 0) m_appending = false;
    return err;
}

// With 100 frames, first 90 and count 20, the end 109 lies outside, so count becomes 10 and the
// result 99. An empty range also answers 0, which is a valid frame number, so callers must check
// count before using the result. The 64-bit sums keep large values from wrapping.
uint32_t CDssFile::ClipRange(uint32_t first, int64_t& count) const
{
    const uint32_t total = GetTotalFrames();
    if (count == 0 || total == 0 || first >= total) {
        count = 0;
        return 0;
    }
    if (count < 0 || int64_t(first) + count - 1 >= int64_t(total)) count = int64_t(total) - first;
    return uint32_t(int64_t(first) + count - 1);
}

// Appends a range of another dictation by copying whole blocks. Its marks go in before the audio,
// while GetTotalFrames() still gives the frame at which the new part will start.
int CDssFile::AppendRange(CDssFile& source, uint32_t first, int64_t count)
{
    if (!IsOpen() || !m_writable || !m_audioLoaded) return Dss::DSS_WRITE_FAILED;
    const uint32_t last = source.ClipRange(first, count);
    if (count == 0) return Dss::DSS_OK;
    if (!IsCompatible(source)) return Dss::DSS_INCOMPATIBLE;
    int err = FinishAppend();
    if (err != 0) return err;
    m_infos.InsertFrom(source.m_infos, first, last, GetTotalFrames());
    if (m_storeType == DssAudio::NO_TYPE) m_storeType = source.m_storeType;
    return CopyBlocks(source, first, last);
}

// Trims the first and last block of the range and copies those between without parsing their
// frames. With 40 frames a block, frames 50 to 130 take 30 from block 1, all 40 of block 2 and 11
// of block 3, together 81. An error part way leaves the blocks copied so far in the file and the
// index.
int CDssFile::CopyBlocks(CDssFile& source, uint32_t first, uint32_t last)
{
    m_modified = true;
    m_audioChanged = true;
    const DssFramePosition a = source.m_index.Locate(first);
    const DssFramePosition z = source.m_index.Locate(last);
    // A block that was started but never written (nothing in it yet) is not part of the file.
    int count = m_index.GetBlockCount();
    if (count > 0) {
        DssBlockRange r;
        m_index.GetBlock(r, uint32_t(count - 1));
        const int64_t length = m_file.GetLength();
        // Dropping the unwritten entry lets the first copied block take its number; otherwise a
        // gap would remain in the file.
        if (r.first == r.end && int64_t(AudioIndexToBlock(count - 1)) * CBlockFile::BLOCK_SIZE >= length) {
            m_index.RemoveLastBlock();
            --count;
        }
    } else {
        m_index.Clear();
        count = 0;
    }
    m_block.Reset();
    m_appending = false;
    int next = AudioIndexToBlock(count);
    uint32_t total = m_index.GetTotal();
    CDssBlockFrames work;
    bool parsedLast = false;
    for (uint32_t b = a.block; b <= z.block; ++b) {
        const int sourceNo = source.AudioIndexToBlock(int(b));
        int err;
        if (b == a.block || b == z.block) {
            err = source.ReadAudioBlock(work, sourceNo);
            if (err != 0) return err;
            // The end is cut first because z.frame counts from the block's original start. For
            // frames 5 to 9 of one block, cutting to 10 and then removing 5 leaves the right 5.
            if (b == z.block) work.TruncateAt(z.frame + 1);
            if (b == a.block) work.RemoveFront(a.frame);
            total += uint32_t(work.GetFrameCount());
            err = WriteAudioBlock(work, next);
            parsedLast = true;
        } else {
            // An unparsed block knows no frame count, so the count comes from the source's index.
            // The data is decrypted with the source's encryptor and written with this file's own,
            // as the two may differ.
            CDssBlockBase raw;
            int no = sourceNo;
            err = source.ReadsEncrypted() ? raw.ReadDecryptAudio(source.m_file, no, *source.m_encryptor)
                                          : raw.CDssBlockBase::ReadBlock(source.m_file, no);
            if (err != 0) return err;
            DssBlockRange r;
            source.m_index.GetBlock(r, b);
            total += r.end - r.first;
            err = WriteAudioBlock(raw, next);
            parsedLast = false;
        }
        if (err != 0) return err;
        ++next;
        m_index.Append(total);
    }
    // If the last copied frame runs past its block, its remainder needs one more block; that entry
    // adds no frames.
    if (parsedLast && work.GetFreeBytes() < 0) {
        work.StartNextWithSpill();
        const int err = WriteAudioBlock(work, next);
        if (err != 0) return err;
        m_index.Append(total);
    }
    return Dss::DSS_OK;
}

// Copies frame by frame through AppendFrame, which packs the blocks anew, unlike CopyBlocks, which
// keeps their division.
int CDssFile::CopyFrames(CDssFile& source, uint32_t first, uint32_t last)
{
    for (uint32_t n = first; n <= last; ++n) {
        const CDssFrame* frame = source.GetFrame(n);
        // A frame that cannot be read fails the copy: a silently shortened dictation would lose audio.
        if (!frame) return source.GetLastFrameError() != 0 ? source.GetLastFrameError() : Dss::DSS_BAD_AUDIO;
        const int err = AppendFrame(*frame);
        if (err != 0) return err;
        // Without this exit, a last frame of UINT32_MAX would let n wrap to 0 and the loop run on.
        if (n == last) break;
    }
    return FinishAppend();
}

// Rewrites the dictation into a temporary copy and puts that in its place. Empty audio, or
// unmodified audio without force, counts as success and writes nothing.
int CDssFile::SaveAudio(bool force)
{
    const uint32_t total = GetTotalFrames();
    if (total == 0 || (!m_modified && !force)) return Dss::DSS_OK;
    if (!IsOpen()) return Dss::DSS_NOT_OPEN;
    if (!m_writable) return Dss::DSS_WRITE_FAILED;
    int err = FinishAppend();
    if (err != 0) return err;
    const QString temp = DssFileUtils::NewPartialCopy(m_path);
    if (temp.isEmpty()) return Dss::DSS_NOT_OPEN;
    {
        // The inner scope ends the copy's life, and with it its hold on the file, before the
        // temporary file is removed below.
        CDssFile copy;
        copy.SetStoreAudioType(m_storeType);
        err = copy.CopyTo(temp, *this, CDssHeader::COPY_ALL, true, m_encryptor.get(), m_storeType);
        if (err == 0) err = copy.CopyFrames(*this, 0, total - 1);
        if (err == 0) {
            copy.m_infos = m_infos;
            err = TakeOver(copy);
        }
        if (err != 0 && copy.IsOpen()) copy.Close(false);
    }
    if (err != 0 && QFile::exists(temp)) QFile::remove(temp);
    return err;
}

// Replaces this file with the finished copy and opens the result again. Path and flags are saved
// first, because closing and reopening overwrite the members.
int CDssFile::TakeOver(CDssFile& other)
{
    const bool wasModified = m_modified;
    const bool wasWritable = m_writable;
    const QString path = m_path;
    other.SetStoreAudioType(m_storeType);
    QString finalName;
    int err = CommitCopy(other, finalName, false);
    if (!IsOpen()) {
        // If no final name came back, the old path is reopened; an earlier commit error is still
        // the one reported.
        const int openErr = OpenAudio(finalName.isEmpty() ? path : finalName, wasWritable, false);
        if (err == 0) err = openErr;
    }
    // Reopening clears m_modified; after a failure the edits still count as unsaved.
    if (err != 0) m_modified = wasModified;
    return err;
}

// Mark ranges include their last frame, hence total - 1; empty audio gets no mark even with whole
// set.
void CDssFile::ResetInfos(bool whole)
{
    m_infos.RemoveAll();
    const uint32_t total = GetTotalFrames();
    if (whole && total > 0) {
        CDssInfos::CInfo r;
        r.Set(0, total - 1);
        m_infos.Add(r);
    }
}

// Compares with the type noted at the last AppendFrame. It only raises the flag, which the next
// FlushBlock picks up.
int CDssFile::CheckTypeChange()
{
    const int type = m_block.GetType();
    if (type != m_prevType) m_typeChanged = true;
    return type;
}
