#pragma once
// File-level header operations: each opens the dictation, reads or changes one property and closes it
// again (writing the header back when it was opened for writing).
#include "CDssHeader.h"

#include <QDateTime>
#include <QString>

namespace DssHeader {

// The whole header; a header with the defaults of a new file when the file cannot be read.
CDssHeader LoadFromFile(const QString& path, const QString& password = QString());
int GetStatusOfFile(const QString& path);
// The status now in force; 0xFFFF when the file cannot be opened or its header not written back.
int SetStatusOfFile(const QString& path, int status, bool force);
// These answer a Dss error code (0 when the header was written back).
int SetTerminOfFile(const QString& path, const QDateTime& time);
int SetLastPositionOfFile(const QString& path, int32_t ms);
int SetSelectionOfFile(const QString& path, int32_t startMs, int32_t endMs);
// A new UUID, written back; empty when the file cannot be opened or written.
QString CreateUuidOfFile(const QString& path, bool keepFormat);
QString GetUuidOfFile(const QString& path);
QString GetEmailFromOfFile(const QString& path);
QString GetEmailAddressOfFile(const QString& path);
QString GetDocFileNameOfFile(const QString& path);

} // namespace DssHeader
