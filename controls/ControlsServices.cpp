#include "controls/ControlsServices.h"

#include "controls/CFileDialogEx.h"
#include "controls/CRegistryPlacementStore.h"
#include "platform/ServiceRoot.h"

namespace controls {

void installDefaults(platform::ServiceRoot& root)
{
    root.install<CPlacementStore>(std::make_unique<CRegistryPlacementStore>());
    root.installValue<CFileDialogEx::Runner>(CFileDialogEx::RunChooser);
}

} // namespace controls
