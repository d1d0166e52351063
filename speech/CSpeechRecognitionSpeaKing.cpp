/*
 * Keeps the SpeaKING settings in the global and the user record and checks them before a dictation
 * is handed to the server. Both folders sit in the global record; the server user, vocabulary and
 * quality switch belong to the user record. Access goes through withGlobal or withUser with a
 * lambda that assigns the value or returns a copy, so no reference to a record leaves the call.
 * IsSpeakingRecognitionPossible looks at the input folder on disk, while CheckSpeaKingServer only
 * needs it to be set and builds the user section.
 */
#include "speech/CSpeechRecognitionSpeaKing.h"

#include "base/CGErrBox.h"
#include "base/UtilsPaths.h"
#include "speech/ServerFiles.h"
#include "speech/SpeechMessages.h"
#include "speech/SpeechRecords.h"

#include <QFileInfo>

namespace speech::records {

// Works on its own copy, so the stored record keeps its text and only the answer loses the
// separator: "/srv/in/" is answered as "/srv/in". An empty path skips the helper and stays empty,
// which callers test as "not set".
QString folderSetting(QString path)
{
    if (!path.isEmpty()) Utils::PathEndsWithSlash(path, false);
    return path;
}

} // namespace speech::records

using namespace speech;

void CSpeechRecognitionSpeaKing::SetSpeaKingPath(const QString& path)
{
    records::withGlobal([&](CGGlobalData& g) { g.m_SpeaKINGPath = path; });
}

QString CSpeechRecognitionSpeaKing::GetSpeaKingPath()
{
    return records::folderSetting(records::withGlobal([](CGGlobalData& g) { return g.m_SpeaKINGPath; }));
}

void CSpeechRecognitionSpeaKing::SetSpeaKingPathIn(const QString& path)
{
    records::withGlobal([&](CGGlobalData& g) { g.m_SpeaKINGPathIn = path; });
}

QString CSpeechRecognitionSpeaKing::GetSpeaKingPathIn()
{
    return records::folderSetting(records::withGlobal([](CGGlobalData& g) { return g.m_SpeaKINGPathIn; }));
}

void CSpeechRecognitionSpeaKing::SetSpeaKingUser(const QString& user)
{
    records::withUser([&](CGUserData& u) { u.m_SrSpeakingUser = user; });
}

QString CSpeechRecognitionSpeaKing::GetSpeaKingUser()
{
    return records::withUser([](CGUserData& u) { return u.m_SrSpeakingUser; });
}

void CSpeechRecognitionSpeaKing::SetSpeaKingWS(const QString& vocabulary)
{
    records::withUser([&](CGUserData& u) { u.m_SrSpeakingWs = vocabulary; });
}

QString CSpeechRecognitionSpeaKing::GetSpeaKingWS()
{
    return records::withUser([](CGUserData& u) { return u.m_SrSpeakingWs; });
}

bool CSpeechRecognitionSpeaKing::GetSpeaKingDynCheck()
{
    return records::withUser([](CGUserData& u) { return u.m_SrSpeakingDynChk != 0; });
}

bool CSpeechRecognitionSpeaKing::IsSpeakingRecognitionPossible(const QString& dictation, bool showErrors) const
{
    Q_UNUSED(dictation);
    const QString folder = GetSpeaKingPathIn();
    const QFileInfo info(folder);
    // Files can be readable and writable too, so isDir is asked as well.
    if (!folder.isEmpty() && info.isDir() && info.isReadable() && info.isWritable()) return true;
    if (showErrors) {
        CGErrBox& box = CGErrBox::GetErrBox();
        box.ErrDetails(msg::NoAccess, {folder});
        box.ErrBox(CGErrBox::Error, msg::InputFolderUnset);
    }
    return false;
}

bool CSpeechRecognitionSpeaKing::CheckSpeaKingServer(bool& goOn, QString& inputFolder, QString& userSection)
{
    // Cleared first, so a return of false leaves both outputs empty.
    inputFolder.clear();
    userSection.clear();
    const QString user = GetSpeaKingUser();
    const QString vocabulary = GetSpeaKingWS();
    CGErrBox& box = CGErrBox::GetErrBox();
    if (user.isEmpty() || vocabulary.isEmpty()) {
        box.ErrBox(CGErrBox::Error, msg::EngineUserUnset);
        return false;
    }
    // A name the job file cannot carry unchanged would reach the server as another user's.
    for (const QString& value : {user, vocabulary}) {
        if (!IsServerValue(value)) {
            box.ErrDetailsDirect(value);
            box.ErrBox(CGErrBox::Error, msg::ServerFileRefused);
            return false;
        }
    }
    inputFolder = GetSpeaKingPathIn();
    if (inputFolder.isEmpty()) {
        box.ErrBox(CGErrBox::Error, msg::InputFolderUnset);
        // Missing or refused names leave goOn as the caller set it, so the two kinds of failure
        // can be told apart.
        goOn = false;
        return false;
    }
    // User "mm" with vocabulary "Radio" gives the three lines [USER], Ersteller=mm and
    // Wortschatz=Radio.
    userSection = QStringLiteral("[USER]\nErsteller=") + user + QStringLiteral("\nWortschatz=") + vocabulary + u'\n';
    return true;
}
