// A test application: starts the way a program of the suite starts its service wiring (the application
// object's part, then each library's installDefaults) and reports what stands behind every seam, one line
// each: "<seam> installed", or "<seam> later <library>" for a seam that a library not yet built fills, or
// "<seam> MISSING". Exit code 0 when nothing is missing.
#include "base/AboutInfoSources.h"
#include "base/AppProfile.h"
#include "base/CScrivoCommandParserApp.h"
#include "base/FileOpServices.h"
#include "base/MmcRedirect.h"
#include "base/SingleInstanceHost.h"
#include "base/TextDocumentLookup.h"
#include "controls/CPlacementStore.h"
#include "controls/ControlsServices.h"
#include "dictfile/audio/AcmConversionStream.h"
#include "dictfile/dialogs/CDssExport.h"
#include "dictfile/DictfileServices.h"
#include "dictfile/DssServices.h"
#include "dictfile/container/IFileEncryptor.h"
#include "dictfile/IMmcHeaderImage.h"
#include "documents/CTextFileUtil.h"
#include "documents/DocumentsServices.h"
#include "history/CDssMonitoring.h"
#include "platform/ServiceRoot.h"

#include <cstdio>

namespace {

class TestApplication : public CScrivoCommandParserApp
{
public:
    TestApplication(int& argc, char** argv)
        : CScrivoCommandParserApp(argc, argv)
    { }
    // The override calls the base part first and then each library on the same services() root. A
    // library whose installDefaults is not called here leaves its seams empty in the report.
    void installServices() override
    {
        CScrivoCommandParserApp::installServices();
        controls::installDefaults(services());
        dictfile::installDefaults(services());
        documents::installDefaults(services());
    }
};

// One row of the report. installed wins over later, so a row turns to "installed" by itself once
// its library fills the seam, even while the later text still stands.
struct Seam
{
    const char* name;
    bool installed;
    // With nullptr here an empty seam counts as missing and fails the run; with a text it is only
    // reported.
    const char* later; // the library that fills it, when it is not built yet
};

// Looks the service up by its type and tells whether it can be used. A type that converts to bool,
// as a std::function does, must also hold something: a registered but empty one counts as not
// installed. For other types a non-null pointer is enough.
template<class T> bool has()
{
    T* service = platform::ServiceRoot::get<T>();
    // Decided at compile time for each T. The branch not taken is never instantiated, so an
    // interface without a conversion to bool still compiles.
    if constexpr (requires { static_cast<bool>(*service); })
        return service && static_cast<bool>(*service);
    else
        return service != nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    TestApplication app(argc, argv);
    // Must come before the table below: has<T>() runs while the array is being initialised, so a
    // service installed afterwards would be reported as absent.
    app.installServices();

    // Each row pairs a printed label with the type that is looked up. The label is plain text that
    // the compiler cannot check against the type, so change both together.
    const Seam seams[] = {
        {"FileOpServices::UserAccess", has<IUserAccessInfo>(), "users"},
        {"FileOpServices::HeaderService", has<IDictationHeaderService>(), nullptr},
        {"FileOpServices::Messages", has<IFileOpMessages>(), nullptr},
        {"FileOpServices::MachineSettings", has<IMachineSettings>(), nullptr},
        {"FileOpServices::Progress", has<IFileOpProgress>(), "controls (progress dialog)"},
        {"MmcRedirect", has<IMmcRedirect>(), "cards"},
        {"AppProfile", has<AppProfile::Values>(), nullptr},
        {"AboutInfoSources::Card", has<IAboutCardInfo>(), "cards"},
        {"AboutInfoSources::Adapter", has<IAdapterInfoContainer>(), "transfer"},
        {"TextDocumentLookup", has<ITextDocumentLookup>(), nullptr},
        {"SingleInstanceHost", has<ISingleInstanceHost>(), nullptr},
        {"CPlacementStore", has<CPlacementStore>(), nullptr},
        {"DssServices::UserContainer", has<IDssUserContainer>(), "users"},
        {"DssServices::CollaborationClient", has<IDssCollaborationClient>(), "history"},
        {"DssServices::CardContainer", has<IDssCardContainer>(), "cards"},
        {"DssServices::FileJobRunner", has<DssServices::FileJobRunner>(), nullptr},
        {"DssServices::FileCrypt", has<DssServices::FileCrypt>(), nullptr},
        {"DssServices::AudioCopy", has<DssServices::AudioCopy>(), "audio"},
        {"MmcHeaderImage", has<IMmcHeaderImage>(), "cards"},
        {"FileEncryptor::Factory", has<FileEncryptor::Factory>(), nullptr},
        {"AcmWaveDecoder::Factory", has<AcmWaveDecoder::Factory>(), nullptr},
        {"CDssExport::DialogRunner", has<CDssExport::DialogRunner>(), nullptr},
        {"CDssExport::AmrConverter", has<CDssExport::AmrConverter>(), "audio"},
        {"IDocLogQueries", has<IDocLogQueries>(), nullptr},
        {"CTextFileUtil::ExtensionSource", has<CTextFileUtil::ExtensionSource>(), "settings"},
    };
    // Counts only the empty seams without a later library: five "later" rows and no other gap give
    // exit code 0, one MISSING row gives 1.
    int missing = 0;
    for (const Seam& s : seams) {
        if (s.installed)
            std::printf("%s installed\n", s.name);
        else if (s.later)
            std::printf("%s later %s\n", s.name, s.later);
        else {
            std::printf("%s MISSING\n", s.name);
            ++missing;
        }
    }
    return missing == 0 ? 0 : 1;
}
