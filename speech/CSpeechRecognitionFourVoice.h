#pragma once
// The 4deror engine of the recognition dispatcher: its settings and the check that starts a hand-off.
#include <QString>

class CSpeechRecognitionFourVoice
{
public:
    virtual ~CSpeechRecognitionFourVoice() = default;
    // Whether the engine may be offered on this workstation; the application class answers.
    virtual bool IsFourVoiceEnabled() const = 0;

    bool IsFourVoiceAvailable() const { return IsFourVoiceEnabled(); }

    // Settings in memory; getters answer an empty text when nobody is logged in, setters then do nothing.
    // The folder getter drops one trailing separator.
    static void SetFourVoicePath(const QString& path);
    static QString GetFourVoicePath();
    static void SetFourVoiceUser(const QString& speaker);
    static QString GetFourVoiceUser();
    static void SetFourVoiceWS(const QString& topic);
    static QString GetFourVoiceWS();

protected:
    // The server folder and the argument lines of a transcription request ("Speaker", "Topic",
    // "Correction", "ReturnDra", each ended by LF). goOn is cleared when no server folder is set.
    bool CheckFourVoiceServer(bool& goOn, QString& serverFolder, QString& arguments);
};
