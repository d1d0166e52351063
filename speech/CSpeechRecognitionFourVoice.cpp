/*
 * Keeps the settings of one recognition engine and builds the request part of a server hand-off
 * from them. The folder sits in the global record, speaker and topic in the user record, and the
 * accessors reach both through the records helpers. CheckFourVoiceServer reads them back and
 * refuses at the first one that is unset or not acceptable.
 */
#include "speech/CSpeechRecognitionFourVoice.h"

#include "base/CGErrBox.h"
#include "speech/ServerFiles.h"
#include "speech/SpeechMessages.h"
#include "speech/SpeechRecords.h"

using namespace speech;

void CSpeechRecognitionFourVoice::SetFourVoicePath(const QString& path)
{
    records::withGlobal([&](CGGlobalData& g) { g.m_FourVoicePath = path; });
}

QString CSpeechRecognitionFourVoice::GetFourVoicePath()
{
    return records::folderSetting(records::withGlobal([](CGGlobalData& g) { return g.m_FourVoicePath; }));
}

void CSpeechRecognitionFourVoice::SetFourVoiceUser(const QString& speaker)
{
    records::withUser([&](CGUserData& u) { u.m_SrFourVoiceUser = speaker; });
}

QString CSpeechRecognitionFourVoice::GetFourVoiceUser()
{
    return records::withUser([](CGUserData& u) { return u.m_SrFourVoiceUser; });
}

void CSpeechRecognitionFourVoice::SetFourVoiceWS(const QString& topic)
{
    records::withUser([&](CGUserData& u) { u.m_SrFourVoiceWs = topic; });
}

QString CSpeechRecognitionFourVoice::GetFourVoiceWS()
{
    return records::withUser([](CGUserData& u) { return u.m_SrFourVoiceWs; });
}

bool CSpeechRecognitionFourVoice::CheckFourVoiceServer(bool& goOn, QString& serverFolder, QString& arguments)
{
    // Cleared first, so both outputs are empty after each refusal below.
    serverFolder.clear();
    arguments.clear();
    const QString speaker = GetFourVoiceUser();
    const QString topic = GetFourVoiceWS();
    CGErrBox& box = CGErrBox::GetErrBox();
    if (speaker.isEmpty() || topic.isEmpty()) {
        box.ErrBox(CGErrBox::Error, msg::EngineUserUnset);
        return false;
    }
    // Checked before the values are joined into LF-ended lines, where a line break inside one
    // would start a line of its own.
    for (const QString& value : {speaker, topic}) {
        if (!IsServerValue(value)) {
            box.ErrDetailsDirect(value);
            box.ErrBox(CGErrBox::Error, msg::ServerFileRefused);
            return false;
        }
    }
    serverFolder = GetFourVoicePath();
    if (serverFolder.isEmpty()) {
        box.ErrBox(CGErrBox::Error, msg::InputFolderUnset);
        goOn = false;
        return false;
    }
    // Speaker A and topic B give the four lines Speaker=A, Topic=B, Correction=true and
    // ReturnDra=false.
    arguments = QStringLiteral("Speaker=") + speaker + QStringLiteral("\nTopic=") + topic
        + QStringLiteral("\nCorrection=true\nReturnDra=false\n");
    return true;
}
