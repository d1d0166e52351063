#pragma once
// The recognition dispatcher: hands one dictation to the engine the logged-in user chose and files the
// server's answer later. The application class derives from it and registers itself
// (speech::RegisterRecognitionContainer); the static accessors find it there.
//
// A server hand-off claims its pair of names in the server's input folder: the audio copy is created
// exclusively under the first base name whose dictation and job names are both free, so two workstations
// never share a name; the job file follows under the same base name, written whole and named without
// replacing. Every way out of a failed hand-off leaves the dictation as it was and nothing of its own
// in the input folder.
#include "speech/CSpeechRecognitionDragon.h"
#include "speech/CSpeechRecognitionFourVoice.h"
#include "speech/CSpeechRecognitionFourVoiceManager.h"
#include "speech/CSpeechRecognitionSpeaKing.h"
#include "speech/CSpeechRecognitionViaVoice.h"
#include "speech/ServerFiles.h"

#include <QString>

class CSpeechRecognitionContainer : public CSpeechRecognitionSpeaKing,
                                    public CSpeechRecognitionFourVoice,
                                    public CSpeechRecognitionFourVoiceManager,
                                    public CSpeechRecognitionDragon,
                                    public CSpeechRecognitionViaVoice
{
public:
    enum Engine { SpeaKing = 0, Dragon = 1, ViaVoice = 2, FourVoice = 3 };
    static const QString s_Names[4];
    static constexpr int HandOffStatus = 250;

    CSpeechRecognitionContainer() = default;
    CSpeechRecognitionContainer(const CSpeechRecognitionContainer&)
        : CSpeechRecognitionSpeaKing()
        , CSpeechRecognitionFourVoice()
        , CSpeechRecognitionDragon()
        , CSpeechRecognitionViaVoice()
    { }
    CSpeechRecognitionContainer& operator=(const CSpeechRecognitionContainer&) { return *this; }
    ~CSpeechRecognitionContainer() override = default;

    bool IsRecognitionAvailable(int engine) const;
    unsigned GetNumRecogs() const;
    bool IsRecognitionPossible(int engine, const QString& dictation, bool showErrors) const;
    bool IsRecognitionPossible(const QString& dictation, bool showErrors) const;
    // goOn is set on entry and cleared where a batch should stop. A text document that the hand-off
    // replaces waits in the desktop trash and comes back when the hand-off fails.
    bool DoRecognition(const QString& dictation, const QString& password, int engine, const QString& unused,
        const QString& targetFolder, bool& goOn);
    bool IsPostRecognitionPossible(const QString& dictation) const;
    bool PostRecognition(const QString& dictation);

    // The logged-in user's settings in memory. SetRecog, SetPrompt, GetPrompt, SetNoInfos and GetNoInfos
    // throw CUserException when nobody is logged in.
    static void SetRecog(int engine);
    static int GetRecog();
    static void SetPrompt(bool prompt);
    static bool GetPrompt();
    static void SetReceiver(const QString& receiver);
    static QString GetReceiver();
    static void SetNoInfos(int noInfos);
    static int GetNoInfos();
    static int Name2Recog(const QString& name);

protected:
    bool DoOnlineRecognition(
        const QString& dictation, const QString& password, const QString& targetFolder, bool& goOn, int engine);
    bool DoServerRecognition(const QString& dictation, const QString& password, const QString& unused,
        const QString& targetFolder, bool& goOn, int engine);
    // The job file for the audio named audioName (a refused value leaves it unwritable).
    static speech::ServerFileText JobFileText(const QString& returnFolder, const QString& targetFolder,
        const QString& audioName, const QString& arguments, int engine);
};

namespace speech {
// The application object registers its dispatcher at start (null at exit).
void RegisterRecognitionContainer(CSpeechRecognitionContainer* container);
CSpeechRecognitionContainer* RecognitionContainer();
} // namespace speech
