/*
 * Registers the document log under "documents" as a service supplied later, and the beeper as an
 * optional one.
 */
#include "history/HistoryServices.h"

#include "history/CDssMonitoring.h"
#include "history/CInboxTimerEx.h"
#include "platform/ServiceRoot.h"

namespace history {

void installDefaults(platform::ServiceRoot& root)
{
    root.later<IDocLogQueries>("documents");
    root.optional<CInboxTimerEx::Beeper>();
}

} // namespace history
