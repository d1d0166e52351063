#include "speech/CSpeechRecognitionDragon.h"

#include "base/CGErrBox.h"
#include "base/UtilsFileTypes.h"
#include "base/UtilsPaths.h"
#include "base/WaitCursor.h"
#include "dictfile/Dictation.h"
#include "dictfile/DictationConversion.h"
#include "platform/LinkSafety.h"
#include "speech/CDragonDlg.h"
#include "speech/SpeechMessages.h"
#include "speech/SpeechRecords.h"

#include <QFile>
#include <QFileInfo>

using namespace speech;

namespace {

constexpr int StatusInRecognition = 250;

// The dictation's status, or -1 when it has none (a WAV file, or a file that cannot be opened).
int setStatus(const QString& path, int status, bool force)
{
    Dss::Dictation d;
    if (d.Open(path, Dss::Dictation::Access::Write) != 0) return -1;
    const int old = d.Status();
    d.SetStatus(status, force);
    d.Close(true);
    return old;
}

// A dictation as a 16 kHz WAV in the private temporary folder; empty when path is no dictation.
// failed is set when the conversion failed (after its message).
QString prepareWav(const QString& path, const QString& password, bool& failed)
{
    failed = false;
    if (!Utils::IsDssFileName(path)) return {};
    WaitCursor wait;
    const QString wav = DssPrivateTemp::MakeFile(Utils::GetBaseName(path) + QStringLiteral(".wav"));
    Dss::WavOptions options;
    options.sampleRate = 16000;
    options.password = password;
    if (wav.isEmpty() || Dss::ConvertToWav(path, wav, options) != 0) {
        CGErrBox& box = CGErrBox::GetErrBox();
        box.ErrDetailsDirect(wav.isEmpty() ? DssPrivateTemp::Folder() : wav);
        box.ErrBox(CGErrBox::Error, msg::QualityCheckFailed);
        if (!wav.isEmpty()) QFile::remove(wav);
        failed = true;
        return {};
    }
    return wav;
}

// The text with every line feed as CR LF, replacing the file only once it is complete. The dictation's
// folder may be shared: a link another user put there never aims the text at a file of this user's.
bool writeResult(const QString& path, const QString& text)
{
    QString crlf = text;
    crlf.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    return platform::LinkSafety::ReplaceWhole(path, crlf.toUtf8(), nullptr);
}

} // namespace

bool CSpeechRecognitionDragon::IsDragonAvailable() const
{
    return TestDragonComponents(0x101) == 0x101;
}

void CSpeechRecognitionDragon::SetDragonUser(const QString& user, CDragonEngine::UserDir kind)
{
    records::withUser([&](CGUserData& u) {
        u.m_SrDragonUser = user;
        u.m_SrDragonUserDir = int(kind);
    });
}

QString CSpeechRecognitionDragon::GetDragonUser(CDragonEngine::UserDir* kind)
{
    QString user;
    int dir = 0;
    try {
        const CGUserData defaults;
        const CGUserData* u = AfxGetUserDataPtr();
        if (!u) u = &defaults;
        user = u->m_SrDragonUser;
        dir = u->m_SrDragonUserDir;
    } catch (...) {
        const CGUserData defaults;
        user = defaults.m_SrDragonUser;
        dir = defaults.m_SrDragonUserDir;
    }
    if (dir < 0 || dir > 4) dir = 0;
    if (kind) *kind = CDragonEngine::UserDir(dir);
    return user;
}

void CSpeechRecognitionDragon::SetDragonCorrect(int correct)
{
    records::withUser([&](CGUserData& u) { u.m_SrCorrection = correct; });
}

int CSpeechRecognitionDragon::GetDragonCorrect()
{
    return records::withUser([](CGUserData& u) { return u.m_SrCorrection; });
}

bool CSpeechRecognitionDragon::DoDragonOnline(
    const QString& dictation, const QString& password, bool& goOn, QString& resultFile)
{
    WaitCursor wait;
    resultFile.clear();
    CDragonEngine::UserDir kind = CDragonEngine::UserDirDefault;
    const QString user = GetDragonUser(&kind);
    CGErrBox& box = CGErrBox::GetErrBox();
    if (user.isEmpty()) {
        box.ErrBox(CGErrBox::Error, msg::EngineUserUnset);
        return false;
    }
    bool failed = false;
    const QString wav = prepareWav(dictation, password, failed);
    if (failed) return false;
    // Removed on every way out.
    struct TempWav
    {
        QString path;
        ~TempWav()
        {
            if (!path.isEmpty()) QFile::remove(path);
        }
    } temp {wav};

    const int oldStatus = setStatus(dictation, StatusInRecognition, false);
    const auto restoreStatus = [&] {
        if (oldStatus >= 0) setStatus(dictation, oldStatus, true);
    };

    CDragonDlg dialog(user, kind, wav.isEmpty() ? dictation : wav, GetDragonCorrect() == 0, nullptr);
    if (dialog.DoModal() != platform::IDOK) {
        restoreStatus();
        goOn = false;
        return false;
    }
    const QString textFile = Utils::GetNoExt(dictation) + QStringLiteral(".txt");
    if (!writeResult(textFile, dialog.GetText(true))) {
        // The user's text must not vanish unnoticed: say so and leave the dictation as it was.
        box.ErrDetailsDirect(textFile);
        box.ErrBox(CGErrBox::Error, msg::QualityCheckFailed);
        restoreStatus();
        return false;
    }
    resultFile = textFile;
    return true;
}
