/*
 * Runs curl_global_init on the first call; concurrent callers wait until it has returned.
 */
#include "base/CurlGlobal.h"

#include <curl/curl.h>

#include <mutex>

namespace Utils {

void EnsureCurlGlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace Utils
