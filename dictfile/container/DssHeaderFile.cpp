/*
 * Reads or changes one header property of a dictation by path, for callers that do not keep it
 * open. Readers open the file read-only; writers open it for writing, change the header and finish
 * with Close(true), whose result decides whether the call succeeded. Each call opens the file
 * anew, so two calls in a row are not one step: another program may change the file between them.
 */
#include "dictfile/container/DssHeaderFile.h"
#include "dictfile/container/CDssFileHeader.h"
#include "dictfile/container/DssErrors.h"

#include <memory>

namespace DssHeader {

CDssHeader LoadFromFile(const QString& path, const QString& password)
{
    if (!password.isEmpty()) {
        CDssFileHeader file;
        if (file.Open(path, false, password) != 0) return CDssHeader();
        // The header is copied out because file ends with this block.
        CDssHeader header(file.GetHeader());
        return header;
    }
    // Without a password the header is read straight into the one returned: folder scans read thousands.
    CDssHeader header;
    CBlockFile file;
    int no = 0;
    if (file.Open(path, false) != 0 || header.Read(file, no, false, QString()) != 0) {
        // What a failed read left behind goes: the defaults of a new file, as for a missing one.
        std::destroy_at(&header);
        // Ending the object and building it again in place leaves no half-read field behind.
        // Nothing may use header between these two lines, as it does not exist there.
        std::construct_at(&header);
    }
    return header;
}

int GetStatusOfFile(const QString& path)
{
    CDssFileHeader file;
    if (file.Open(path, false) != 0) return CDssHeader::STATUS_NONE;
    return file.GetHeader().GetStatus();
}

int SetStatusOfFile(const QString& path, int status, bool force)
{
    CDssFileHeader file;
    if (file.Open(path, true) != 0) return CDssHeader::STATUS_NONE;
    const int result = file.SetStatus(status, force);
    // The status from SetStatus is passed on only once the write-back has succeeded.
    if (file.Close(true) != 0) return CDssHeader::STATUS_NONE;
    return result;
}

int SetTerminOfFile(const QString& path, const QDateTime& time)
{
    CDssFileHeader file;
    const int err = file.Open(path, true);
    if (err != 0) return err;
    file.SetTermin(time);
    return file.Close(true);
}

int SetLastPositionOfFile(const QString& path, int32_t ms)
{
    CDssFileHeader file;
    const int err = file.Open(path, true);
    if (err != 0) return err;
    file.SetLastPosition(ms);
    return file.Close(true);
}

int SetSelectionOfFile(const QString& path, int32_t startMs, int32_t endMs)
{
    CDssFileHeader file;
    const int err = file.Open(path, true);
    if (err != 0) return err;
    file.SetSelection(startMs, endMs);
    return file.Close(true);
}

QString CreateUuidOfFile(const QString& path, bool keepFormat)
{
    CDssFileHeader file;
    if (file.Open(path, true) != 0) return QString();
    if (file.NewUuid() != 0) return QString();
    // The UUID is read while the file is still open, but returned only after Close(true) succeeds,
    // so no caller receives one that was not written back.
    const QString uuid = file.GetHeader().Block3().GetUuid();
    file.SetKeepFormat(keepFormat);
    if (file.Close(true) != 0) return QString();
    return uuid;
}

QString GetUuidOfFile(const QString& path)
{
    // The inner block ends the read-only object before CreateUuidOfFile opens the same file for
    // writing. A dictation without a UUID is therefore changed by this question; if it cannot be
    // written, the answer is empty.
    QString uuid;
    {
        CDssFileHeader file;
        if (file.Open(path, false) != 0) return QString();
        uuid = file.GetHeader().Block3().GetUuid();
    }
    if (uuid.isEmpty()) uuid = CreateUuidOfFile(path, false);
    return uuid;
}

QString GetEmailFromOfFile(const QString& path)
{
    // An unreadable file gives the value of a default header, not an error.
    return LoadFromFile(path).Block5().GetEmailAddressFrom();
}

QString GetEmailAddressOfFile(const QString& path)
{
    return LoadFromFile(path).Block3().GetEmailAddress();
}

QString GetDocFileNameOfFile(const QString& path)
{
    // A ".wav" name is answered without opening the file.
    if (path.endsWith(QLatin1String(".wav"), Qt::CaseInsensitive)) return QString();
    // Read-only: a question never writes the header back.
    CDssFileHeader file;
    if (file.Open(path, false) != 0) return QString();
    return file.GetHeader().GetDocFileName();
}

} // namespace DssHeader
