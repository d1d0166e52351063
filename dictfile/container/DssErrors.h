#pragma once
// Result codes of every dictation-file operation; 0 is success. A code from a lower layer passes up
// unchanged.

namespace Dss {

enum tagDSSErrors : int {
    DSS_OK = 0,
    DSS_END_OF_DATA = 1, // the read returned nothing, or the block lies beyond the bytes present
    DSS_WRITE_POSITION = 2, // failure before the block position was reached
    DSS_EMPTY_NAME = 3,
    DSS_COMMIT_FAILED = 4, // a file move of the commit failed, or the moved copy is missing
    DSS_BLOCK_REJECTED = 5, // a block did not carry what its reader expects (type mark, tag)
    DSS_HEADER_NOT_WRITABLE = 6, // the header cannot be written: file not open for writing
    DSS_TARGET_EXISTS = 7,
    DSS_ALREADY_OPEN = 8,
    DSS_NOT_OPEN = 9, // no file open, or the system refused to open it
    DSS_NOT_FOUND = 10,
    DSS_READ_FAILED = 11,
    DSS_WRITE_FAILED = 12,
    DSS_SEEK_FAILED = 13,
    DSS_IN_USE = 14, // another program holds the dictation open for writing
    DSS_FILE_REPLACED = 15, // the file was replaced or removed under its name while open for writing
    DSS_WRONG_PASSWORD = 33, // wrong password, keying failed, or an encrypted header lacks its key
};

} // namespace Dss
