#pragma once
// An open dictation file with its header and audio. The audio access (blocks, frames, appending,
// editing) joins this class; the container below carries the header, block I/O and write-back.
#include "dictfile/CDssFileHeader.h"

class CDssFile : public CDssFileHeader {
public:
    explicit CDssFile(const QString& path = QString(), bool writable = false, const QString& typist = QString(),
                      const QString& password = QString())
        : CDssFileHeader(path, writable, typist, password)
    {
    }
    // Closes here, while this class's own write-back operations are still in place.
    ~CDssFile() override
    {
        if (IsOpen()) Close(true);
    }
};
