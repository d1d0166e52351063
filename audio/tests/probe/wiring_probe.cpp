// A test application: starts the way a program of the suite starts its service wiring (the application
// object's part, then each library's installDefaults) and reports every slot of the service root that the
// libraries' code uses, one line each: "<slot> installed"; "<slot> later <library>" for one that a library
// not linked yet fills; "<slot> optional" for a hook whose reader keeps its own behaviour while it is
// empty; or "<slot> MISSING". Exit code 0 when nothing is missing. It links the shared library of every
// component, so every slot of every library is registered.
#include "base/CScrivoCommandParserApp.h"
#include "base/FileOpServices.h"
#include "cards/CardsServices.h"
#include "controls/CProgressDlg.h"
#include "controls/ControlsServices.h"
#include "dictfile/DictfileServices.h"
#include "dictfile/DssServices.h"
#include "audio/AudioServices.h"
#include "documents/DocumentsServices.h"
#include "history/HistoryServices.h"
#include "mail/MailServices.h"
#include "platform/ServiceRoot.h"
#include "settings/SettingsServices.h"
#include "speech/SpeechServices.h"
#include "users/UserContainer.h"
#include "users/UsersServices.h"

#include <cstdio>

namespace {

class TestApplication : public CScrivoCommandParserApp
{
public:
    TestApplication(int& argc, char** argv)
        : CScrivoCommandParserApp(argc, argv)
    { }
    void installServices() override
    {
        CScrivoCommandParserApp::installServices();
        controls::installDefaults(services());
        dictfile::installDefaults(services());
        users::installDefaults(services());
        cards::installDefaults(services());
        history::installDefaults(services());
        documents::installDefaults(services());
        mail::installDefaults(services());
        settings::installDefaults(services());
        speech::installDefaults(services());
        audio::installDefaults(services());
        // What the transfer program's application object and windows fill themselves.
        platform::ServiceRoot& root = services();
        root.later<CUserContainer>("transfer");
        root.later<IUserAccessInfo>("transfer");
        root.later<IDssUserContainer>("transfer");
        root.later<IDssCardContainer>("transfer");
        root.later<IDssCollaborationClient>("transfer");
        root.later<IFileOpProgress>("transfer");
        root.later<IProgressEject>("transfer");
    }
};

} // namespace

int main(int argc, char** argv)
{
    TestApplication app(argc, argv);
    app.installServices();

    int missing = 0;
    for (const platform::SlotInfo& slot : platform::ServiceRoot::listSlots()) {
        if (slot.filled)
            std::printf("%s installed\n", slot.name.c_str());
        else if (!slot.later.empty())
            std::printf("%s later %s\n", slot.name.c_str(), slot.later.c_str());
        else if (slot.optional)
            std::printf("%s optional\n", slot.name.c_str());
        else {
            std::printf("%s MISSING\n", slot.name.c_str());
            ++missing;
        }
    }
    return missing == 0 ? 0 : 1;
}
