#include "dictfile/IMmcHeaderImage.h"

#include <atomic>

namespace {
std::atomic<IMmcHeaderImage*> s_access {nullptr};
}

void MmcHeaderImage::Set(IMmcHeaderImage* access)
{
    s_access.store(access);
}
IMmcHeaderImage* MmcHeaderImage::Get()
{
    return s_access.load();
}
