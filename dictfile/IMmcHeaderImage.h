#pragma once
// The header-image hand-over of the card-access module (terminal-server sessions). The cards library
// fills it later (in the service root) while the module is in force; without one the hand-over does nothing.
#include <QString>

#include <cstdint>

class IMmcHeaderImage
{
public:
    static constexpr int IMAGE_SIZE = 1536; // the data of header blocks 1, 2 and 3, in this order
    virtual ~IMmcHeaderImage() = default;
    // path: the dictation on the client drive ("E:/DSS/x.dss").
    virtual void ReadHeaderImage(const QString& path, uint8_t* image) = 0;
    virtual void WriteHeaderImage(const QString& path, const uint8_t* image) = 0;
};

namespace MmcHeaderImage {
// Installs it in the service root; the caller keeps ownership; null removes it.
void Set(IMmcHeaderImage* access);
IMmcHeaderImage* Get();
} // namespace MmcHeaderImage
