#include "base/AboutInfoSources.h"

#include <QCoreApplication>

#include <atomic>

namespace {
std::atomic<IAboutCardInfo*> g_card {nullptr};
std::atomic<IAdapterInfoContainer*> g_adapter {nullptr};
} // namespace

namespace AboutInfoSources {

void Set(IAboutCardInfo* card, IAdapterInfoContainer* adapter)
{
    g_card = card;
    g_adapter = adapter;
}

IAboutCardInfo* Card()
{
    if (IAboutCardInfo* c = g_card) return c;
    return dynamic_cast<IAboutCardInfo*>(QCoreApplication::instance());
}

IAdapterInfoContainer* Adapter()
{
    if (IAdapterInfoContainer* a = g_adapter) return a;
    return dynamic_cast<IAdapterInfoContainer*>(QCoreApplication::instance());
}

} // namespace AboutInfoSources
