/*
 * Keeps the header-image hand-over as a pointer in the process-wide service root.
 */
#include "dictfile/IMmcHeaderImage.h"

#include "platform/ServiceRoot.h"

void MmcHeaderImage::Set(IMmcHeaderImage* access)
{
    platform::ServiceRoot::process().install(access);
}
IMmcHeaderImage* MmcHeaderImage::Get()
{
    return platform::ServiceRoot::get<IMmcHeaderImage>();
}
