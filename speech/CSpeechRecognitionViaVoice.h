#pragma once
// The second local engine of the recognition dispatcher. No engine of this kind exists on the desktops
// the suite runs on: it is never available and recognises nothing.
#include <QString>

class CSpeechRecognitionViaVoice
{
public:
    virtual ~CSpeechRecognitionViaVoice() = default;

    bool IsViaVoiceAvailable() const { return false; }

protected:
    CSpeechRecognitionViaVoice() = default;
    CSpeechRecognitionViaVoice(const CSpeechRecognitionViaVoice&) { }
    CSpeechRecognitionViaVoice& operator=(const CSpeechRecognitionViaVoice&) { return *this; }

    bool DoViaVoiceOnline(const QString&, const QString&, bool&, QString&) { return false; }
};
