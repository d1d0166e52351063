#pragma once
// libcurl's global set-up, done once per process before the first handle, whichever library comes first.
namespace Utils {
void EnsureCurlGlobalInit();
} // namespace Utils
