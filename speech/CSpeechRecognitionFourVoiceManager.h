#pragma once
// The 4deror correction client: by the user's option, and if need be by asking, it is started on a
// transcribed dictation's dictate id and waited for, and its corrected text replaces the dictation's
// document; or correction is given up by clearing the id.
//
// The client is started from an argument list, so a dictate id is always one argument; the command
// line is only shown. While it runs the parked window is disabled and minimised, and the wait is a
// local event loop on the client's end.
#include "history/dialogs/CDSaveDlg.h"
#include "platform/ServiceRoot.h"

#include <QString>
#include <QStringList>

class QWidget;

class CSpeechRecognitionFourVoiceManager
{
public:
    enum MESSAGES { WM_CLOSE_DICT = 0x0400 + 90 };
    enum Result { Cancelled = 0, NotCorrected = 1, NoCorrection = 2, Corrected = 3 };
    // The option texts 0 never, 1 ask, 2 always.
    static const unsigned ui_FourVoiceManagerOptions[3];

    virtual ~CSpeechRecognitionFourVoiceManager() = default;
    // Whether the correction client may be used on this workstation; the application class answers.
    virtual bool IsFourVoiceManagerEnabled() const = 0;

    bool IsFourVoiceManagerAvailable() const;
    static void SetFourVoiceManagerOption(int option);
    static int GetFourVoiceManagerOption();
    static int Name2FourVoiceManagerOption(const QString& text);
    int StartFourVoiceManager(const QString& dictation, QWidget* park);

    // The command line as the user sees it; the client is started from Arguments.
    static QString CommandLine(const QString& program, const QString& dictateId);
    static QStringList Arguments(const QString& dictateId);

protected:
    bool ResetFourVoiceDictateID(const QString& dictation);
    bool GetFourVoiceManagerExe(QString& program) const;
    bool DoFourVoiceManager(const QString& dictation, QWidget* park);
    // True when the client started and ended with exit code 0. A client whose process stops (it can
    // answer nobody) is offered for ending; ended so, it counts as failed.
    bool StartExternalApp(const QString& program, const QStringList& arguments, QWidget* park);
    bool SendMessageToMain(MESSAGES message, int wParam, CDSaveDlg::CData& record) const;
    virtual bool DoCloseDict(const QString& dictation, bool unused, bool disableNext, bool further);

    // How often the wait looks whether the client still answers.
    static constexpr int AnswerCheckMs = 250;

private:
    unsigned GetNumFourVoiceManagerOptions() const;
};

namespace speech {
// The client program's main window receiving WM_CLOSE_DICT (wParam 2 ask, 3 perform); it may change
// the record. A slot of the service root that the application object fills; without it nothing is sent.
using CloseDictHandler
    = platform::ServiceFunction<struct CloseDictHandlerTag, void(int wParam, CDSaveDlg::CData& record)>;
// Where the machine registry store says the correction client lives.
inline constexpr const char* ManagerVersionKey = "SOFTWARE\\4deror\\ServerSolution2\\ManagerLite";
inline constexpr const char* ManagerFolderKey = "SOFTWARE\\4deror\\ServerSolution2\\Components";
} // namespace speech
