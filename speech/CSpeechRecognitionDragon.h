#pragma once
// The local engine of the recognition dispatcher: the user's engine user and correction setting, the
// availability test, and the recognition of one dictation in the engine's dialog, whose text is written
// beside the dictation as "<name>.txt".
#include "speech/CDragonEngine.h"

#include <QString>

class CSpeechRecognitionDragon
{
public:
    virtual ~CSpeechRecognitionDragon() = default;

    // Both components of the engine are there (availability bits 1 and 0x100).
    bool IsDragonAvailable() const;

    // Without a logged-in user the setter does nothing and the getter answers the default record's
    // values; a stored kind outside 0 to 4 reads as 0.
    static void SetDragonUser(const QString& user, CDragonEngine::UserDir kind);
    static QString GetDragonUser(CDragonEngine::UserDir* kind = nullptr);
    static void SetDragonCorrect(int correct);
    static int GetDragonCorrect();

protected:
    // Recognises the dictation (or WAV file) in the dialog. True with the result text file when the text
    // was taken and written; false with goOn cleared when the user cancelled; false with goOn unchanged
    // when no user is set or the recording or the result file cannot be made (a message says which).
    bool DoDragonOnline(const QString& dictation, const QString& password, bool& goOn, QString& resultFile);
};
