#pragma once
// Results of file operations: 0 success, -1 the job's own failures, otherwise a code in the style of the
// shell file operation, named here once. Protocol records store these numbers.
enum FileOpResult : int {
    FOR_OK = 0,
    FOR_FAILED = -1,
    FOR_FILE_NOT_FOUND = 2, // the source is missing
    FOR_PATH_NOT_FOUND = 3, // the target folder is missing and cannot be made
    FOR_ACCESS_DENIED = 5,
    FOR_WRITE_PROTECTED = 19, // the medium is read-only (a card's lock switch, a read-only mount)
    FOR_WRITE_FAULT = 29, // writing, flushing or checking the copy failed
    FOR_READ_FAULT = 30,
    FOR_IN_USE = 32, // a program holds the file open for writing
    FOR_DISK_FULL = 112,
    FOR_ALREADY_EXISTS = 183, // the target exists and the job may not take another name
    FOR_SAME_FILE = 0x71,
    FOR_CANCELLED = 0x75,
    FOR_INVALID_FILES = 0x7C, // a source or target name is not usable
    FOR_FILENAME_TOO_LONG = 0x81,
    FOR_SOURCE_CHANGED = 0x8A, // the source was written while it was copied, compared or removed
    FOR_HISTORY_UNWRITTEN = 0x8B, // the history that must tell the operation ahead could not be written
};

// The code for a system error number of a failed step; reading tells source from target failures.
int FileOpResultFromErrno(int err, bool reading);
