#pragma once
// The SpeaKING engine of the recognition dispatcher: its settings in the user and global records, and the
// checks before a hand-off.
#include <QString>

class CSpeechRecognitionSpeaKing
{
public:
    virtual ~CSpeechRecognitionSpeaKing() = default;

    bool IsSpeaKingAvailable() const { return true; }

    // Settings of the logged-in user and the global record, in memory. Getters answer an empty text
    // when nobody is logged in; setters then do nothing. Folder getters drop one trailing separator.
    static void SetSpeaKingPath(const QString& path);
    static QString GetSpeaKingPath();
    static void SetSpeaKingPathIn(const QString& path);
    static QString GetSpeaKingPathIn();
    static void SetSpeaKingUser(const QString& user);
    static QString GetSpeaKingUser();
    static void SetSpeaKingWS(const QString& vocabulary);
    static QString GetSpeaKingWS();
    // The user's quality-check switch.
    static bool GetSpeaKingDynCheck();

protected:
    // True when the input folder is a folder that can be read and written.
    bool IsSpeakingRecognitionPossible(const QString& dictation, bool showErrors) const;
    // The input folder and the job file's user section ("[USER]", "Ersteller", "Wortschatz", each line
    // ended by LF). goOn is cleared when no input folder is set.
    bool CheckSpeaKingServer(bool& goOn, QString& inputFolder, QString& userSection);
};
