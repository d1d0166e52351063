#include "base/BaseServices.h"

#include "base/AboutInfoSources.h"
#include "base/CopyEngine.h"
#include "base/FileOpServices.h"
#include "base/ParallelWork.h"
#include "platform/GuiBridge.h"
#include "platform/ServiceRoot.h"
#include "platform/SharedTextFile.h"

namespace base {

void installDefaults(platform::ServiceRoot& root)
{
    root.install(&FileOpServices::RegistrySettings());
    // The about box asks the application object while these are empty.
    root.optional<IAboutCardInfo>();
    root.optional<IAdapterInfoContainer>();
    // Tests and headless runs plug an answering sink; without one the user answers.
    root.optional<platform::PromptSink>();
    // The copy engine's fault and step hooks are for tests; empty, it copies as usual.
    root.optional<CopyEngine::FaultHook>();
    root.optional<CopyEngine::StepHook>();
    root.optional<CopyEngine::DirectReadHook>();
    root.optional<CopyEngine::BlockHook>();
    // Benchmarks set the threads per kind of work; empty, each kind has its own number.
    root.optional<Utils::ParallelTesting::Threads>();
    // Tests play a share's answers to a lock file's create through it; empty, the file system answers.
    root.optional<platform::LockCreateHook>();
}

} // namespace base
