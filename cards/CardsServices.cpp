#include "cards/CardsServices.h"

#include "base/MmcRedirect.h"
#include "cards/CMMCContainer.h"
#include "cards/CMMCContainerEx.h"
#include "cards/CMmcBinding.h"
#include "cards/CWizard.h"
#include "cards/CardEject.h"
#include "dictfile/IMmcHeaderImage.h"
#include "platform/ServiceRoot.h"

namespace cards {

void installDefaults(platform::ServiceRoot& root)
{
    CMmcBinding& binding = CMmcBinding::Process();
    root.install<IMmcRedirect>(&binding);
    root.install<IMmcHeaderImage>(&binding);
    root.optional<CardEject::VendorIdFn>(); // libudev
    root.optional<CWizard::Runner>(); // the modal loop
    root.optional<CMMCContainer::QueryEjectHandler>(); // a main window that does not answer: no veto
    root.optional<CMMCContainerEx::Pause>(); // a real pause
}

} // namespace cards
