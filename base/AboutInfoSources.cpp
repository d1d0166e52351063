/*
 * Resolves each about-box source on its own, so one may come from the service root and the other
 * from the application object.
 */
#include "base/AboutInfoSources.h"

#include "platform/ServiceRoot.h"

#include <QCoreApplication>

using platform::ServiceRoot;

namespace AboutInfoSources {

void Set(IAboutCardInfo* card, IAdapterInfoContainer* adapter)
{
    ServiceRoot::process().install(card);
    ServiceRoot::process().install(adapter);
}

IAboutCardInfo* Card()
{
    if (IAboutCardInfo* c = ServiceRoot::get<IAboutCardInfo>()) return c;
    // Null when there is no application object or it lacks the interface.
    return dynamic_cast<IAboutCardInfo*>(QCoreApplication::instance());
}

IAdapterInfoContainer* Adapter()
{
    if (IAdapterInfoContainer* a = ServiceRoot::get<IAdapterInfoContainer>()) return a;
    return dynamic_cast<IAdapterInfoContainer*>(QCoreApplication::instance());
}

} // namespace AboutInfoSources
