#include "users/UserContainerAccess.h"

#include <atomic>

namespace users {

namespace {
std::atomic<QString (*)()> g_globalFolder {nullptr};
}

void SetGlobalUserFolderSource(QString (*source)())
{
    g_globalFolder.store(source);
}

QString GlobalUserFolder()
{
    auto f = g_globalFolder.load();
    return f ? f() : QString();
}

} // namespace users
