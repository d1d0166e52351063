/*
 * Takes a dictation that carries a recognition id through correction in an external program.
 * StartFourVoiceManager decides from the stored option or a dialog; DoFourVoiceManager then reads
 * the id from the dictation header, runs the program to its end and has the existing text document
 * updated. Only after that succeeds does DoCloseDict ask the main window to close the dictation.
 * The id in the header is the state that links these steps: declining correction clears it, while
 * cancelling leaves it in place.
 */
#include "speech/CSpeechRecognitionFourVoiceManager.h"

#include "base/CGErrBox.h"
#include "base/UtilsFileTypes.h"
#include "base/UtilsStrings.h"
#include "dictfile/Dictation.h"
#include "dictfile/DictationHeader.h"
#include "documents/CTextFileUtil.h"
#include "platform/MessageCodes.h"
#include "platform/RegistryStore.h"
#include "speech/CSpeechRecognitionContainer.h"
#include "speech/CStart4DerorManagerDialog.h"
#include "speech/FourVoiceUtils.h"
#include "speech/ServerFiles.h"
#include "speech/SpeechMessages.h"
#include "speech/SpeechRecords.h"
#include "dictfile/DictationBlocks.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <QWidget>

using namespace speech;

// The index is the option value kept in the user record, and Name2FourVoiceManagerOption returns
// it, so a new order would change what stored settings mean.
const unsigned CSpeechRecognitionFourVoiceManager::ui_FourVoiceManagerOptions[3]
    = {msg::ManagerNever, msg::ManagerAsk, msg::ManagerAlways};

namespace {

// A missing store and a missing value both read as empty text, which the callers take as not
// installed.
QString machineText(const char* key, const char* name)
{
    const auto store = platform::RegistryStore::instance(platform::RegistryStore::Root::LocalMachine);
    if (!store) return QString();
    const auto value = store->value(QLatin1String(key), QLatin1String(name));
    return value ? value->toString() : QString();
}

// A stopped process runs no code and answers nobody until it is continued.
bool isStopped(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray line = stat.read(4096);
    // The program name in parentheses may hold anything; the state follows its last ')'.
    const qsizetype close = line.lastIndexOf(')');
    // In "812 (app) T 1" the last ')' is at index 8 and the state at index 10; a line cut off
    // before the state counts as not stopped.
    if (close < 0 || close + 2 >= line.size()) return false;
    const char state = line[close + 2];
    return state == 'T' || state == 't';
}

// Empty both when the file cannot be opened and when it holds no id, so callers need one test.
QString dictateIdOf(const QString& dictation)
{
    Dss::Dictation d;
    if (d.Open(dictation, Dss::Dictation::Access::Read, QString(), Dss::Dictation::Audio::Skip) != 0) return QString();
    return d.Header().Block3().GetSpeechRecognitionId();
}

} // namespace

bool CSpeechRecognitionFourVoiceManager::IsFourVoiceManagerAvailable() const
{
    return IsFourVoiceManagerEnabled() && !machineText(ManagerVersionKey, "Version").isEmpty();
}

unsigned CSpeechRecognitionFourVoiceManager::GetNumFourVoiceManagerOptions() const
{
    return IsFourVoiceManagerAvailable() ? 3 : 0;
}

void CSpeechRecognitionFourVoiceManager::SetFourVoiceManagerOption(int option)
{
    // Stored without a range check; GetFourVoiceManagerOption answers -1 for a value outside 0 to
    // 2.
    AfxGetUserData().m_FourVoiceManager = option;
}

int CSpeechRecognitionFourVoiceManager::GetFourVoiceManagerOption()
{
    // The availability test needs an object because the application class answers part of it, so
    // this static method goes through the registered dispatcher.
    auto* manager = dynamic_cast<CSpeechRecognitionFourVoiceManager*>(speech::RecognitionContainer());
    if (!manager) return -1;
    try {
        const CGUserData* user = AfxGetUserDataPtr();
        if (!user || user->m_FourVoiceManager < 0 || user->m_FourVoiceManager > 2) return -1;
        return manager->IsFourVoiceManagerAvailable() ? user->m_FourVoiceManager : -1;
    } catch (...) {
        return -1;
    }
}

int CSpeechRecognitionFourVoiceManager::Name2FourVoiceManagerOption(const QString& text)
{
    for (int i = 0; i < 3; ++i)
        if (Utils::LoadStringA(ui_FourVoiceManagerOptions[i]) == text) return i;
    return -1;
}

int CSpeechRecognitionFourVoiceManager::StartFourVoiceManager(const QString& dictation, QWidget* park)
{
    // A dictation that does not qualify is left untouched, with neither a question nor a change to
    // its id.
    if (FourVoiceUtils::IsFourVoiceDictate(dictation, false) == 0) return NoCorrection;
    const int option = GetFourVoiceManagerOption();
    if (option == 0) {
        ResetFourVoiceDictateID(dictation);
        return NoCorrection;
    }
    // A failed run does not clear the id here. Once the text is updated the result is Corrected,
    // even if the main window then declines to close the dictation.
    const auto correct = [&] {
        if (!DoFourVoiceManager(dictation, park)) return int(NotCorrected);
        DoCloseDict(dictation, false, false, false);
        return int(Corrected);
    };
    if (option == 2 && IsFourVoiceManagerAvailable()) return correct();
    // Reached for option 1 and also for -1, so a stored "never" still leads to the question when
    // the client is not available.
    CStart4DerorManagerDialog dialog(dictation, IsFourVoiceManagerAvailable(), nullptr);
    switch (dialog.DoModal()) {
    case platform::IDCANCEL: return Cancelled;
    case platform::IDYES: return correct();
    case platform::IDNO: ResetFourVoiceDictateID(dictation); return NoCorrection;
    default: return NotCorrected;
    }
}

bool CSpeechRecognitionFourVoiceManager::ResetFourVoiceDictateID(const QString& dictation)
{
    if (!Utils::IsDssFileName(dictation)) return false;
    Dss::Dictation d;
    if (d.Open(dictation, Dss::Dictation::Access::Write, QString(), Dss::Dictation::Audio::Skip) != 0) return false;
    d.Header().Block3().SetSpeechRecognitionId(QString());
    // The cleared id counts only when closing the file reports success.
    return d.Close(true) == 0;
}

bool CSpeechRecognitionFourVoiceManager::GetFourVoiceManagerExe(QString& program) const
{
    // Stays empty on each failure; the path is handed out only after the file was found.
    program.clear();
    if (!IsFourVoiceManagerEnabled()) return false;
    const QString folder = machineText(ManagerFolderKey, "ManagerLite");
    if (folder.isEmpty()) return false;
    const QString path = QDir(folder).filePath(QStringLiteral("ManagerLite.exe"));
    if (!QFileInfo(path).isFile()) return false;
    program = path;
    return true;
}

QStringList CSpeechRecognitionFourVoiceManager::Arguments(const QString& dictateId)
{
    // The empty text after /password must remain an argument of its own; left out, /correct would
    // move into its place.
    return {QStringLiteral("/user"), QStringLiteral("KORVOSOFT"), QStringLiteral("/password"), QString(),
        QStringLiteral("/correct"), dictateId};
}

QString CSpeechRecognitionFourVoiceManager::CommandLine(const QString& program, const QString& dictateId)
{
    return program + QStringLiteral(" /user \"KORVOSOFT\" /password \"\"  /correct ") + dictateId;
}

bool CSpeechRecognitionFourVoiceManager::DoFourVoiceManager(const QString& dictation, QWidget* park)
{
    if (!Utils::IsDssFileName(dictation)) return false;
    const QString id = dictateIdOf(dictation);
    // An id with a control character is no id the server gave.
    if (id.isEmpty() || !IsServerValue(id)) return false;
    QString program;
    if (!GetFourVoiceManagerExe(program)) {
        CGErrBox::GetErrBox().ErrBox(CGErrBox::Error, msg::ManagerMissing);
        return false;
    }
    if (!StartExternalApp(program, Arguments(id), park)) return false;
    // Without an existing document the corrected text has nowhere to go, so the result is false
    // although the client ended well.
    const QString document = CTextFileUtil::GetExistingTxtFile(dictation);
    if (document.isEmpty()) return false;
    return FourVoiceUtils::UpdateFourVoiceRTFFile(id, document) == 1;
}

bool CSpeechRecognitionFourVoiceManager::StartExternalApp(
    const QString& program, const QStringList& arguments, QWidget* park)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start();
    // Waits up to 10 seconds. Giving up here, before any window is parked, leaves nothing to
    // restore.
    if (!process.waitForStarted(10000)) return false;

    // The parked windows: the window's enabled children, then the window itself.
    std::vector<QPointer<QWidget>> parked;
    if (park) {
        // The children come before the window: disabling the window first would make them all
        // report disabled, and none would be recorded. Those already disabled are not recorded, so
        // they are not enabled at the end.
        for (QWidget* child : park->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (child->isEnabled()) {
                child->setEnabled(false);
                parked.emplace_back(child);
            }
        }
        if (park->isEnabled()) {
            park->setEnabled(false);
            park->showMinimized();
            parked.emplace_back(park);
        }
    }
    if (process.state() != QProcess::NotRunning) {
        QEventLoop loop;
        QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        // A client that stops answering is offered for ending, once each time it stops.
        QTimer watch;
        // offered limits the question to one per stop: after a No, later ticks stay quiet until a
        // tick finds the client running again. asking keeps ticks that arrive while the question
        // is open from opening a second one.
        bool offered = false, asking = false;
        QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
            if (asking || process.state() == QProcess::NotRunning) return;
            if (!isStopped(process.processId())) {
                offered = false;
                return;
            }
            if (offered) return;
            offered = true;
            asking = true;
            const int answer
                = CGErrBox::GetErrBox().ErrBox(platform::StyleWarningYesNo, msg::ManagerNotAnswering, {program});
            asking = false;
            // The client may have ended while the question was open, so its state is looked at
            // again before the kill.
            if (answer == CGErrBox::IDYES && process.state() != QProcess::NotRunning) process.kill();
        });
        watch.start(AnswerCheckMs);
        // A client that has already ended sends no further finished signal, and the loop would
        // then have nothing to quit it. User input is held back while the loop runs, but timers
        // and painting go on.
        if (process.state() != QProcess::NotRunning) loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    // The exit code means something only after a normal exit, so a crashed or killed client fails
    // on the first test.
    const bool ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    for (const QPointer<QWidget>& w : parked) {
        // The event loop may have let a parked widget be destroyed; its QPointer is then null.
        if (!w) continue;
        w->setEnabled(true);
        if (w == park) w->showNormal();
    }
    return ok;
}

// The handler works on the caller's record by reference, which is how an answer gets back; false
// means that nothing was sent.
bool CSpeechRecognitionFourVoiceManager::SendMessageToMain(MESSAGES message, int wParam, CDSaveDlg::CData& record) const
{
    if (message != WM_CLOSE_DICT) return false;
    const CloseDictHandler* handler = platform::ServiceRoot::get<CloseDictHandler>();
    if (!handler || !*handler) return false;
    (*handler)(wParam, record);
    return true;
}

bool CSpeechRecognitionFourVoiceManager::DoCloseDict(const QString& dictation, bool, bool disableNext, bool further)
{
    CDSaveDlg::CData record;
    record.reset();
    record.m_strFile = dictation;
    record.m_bNoCancel = 1;
    record.m_bOpenNote = further ? 1 : 0;
    // Other file types have no status to read and keep the value reset() left.
    if (Utils::IsDssFileName(dictation)) record.m_nStatus = DssHeader::GetStatusOfFile(dictation);
    record.SetDisableNextDict(disableNext ? 1 : 0);
    SendMessageToMain(WM_CLOSE_DICT, 2, record);
    // The same record serves both calls: a result of 0 after the asking call (2) ends here, and
    // the performing call (3) is not sent.
    if (record.m_nResult == 0) return false;
    SendMessageToMain(WM_CLOSE_DICT, 3, record);
    return true;
}
