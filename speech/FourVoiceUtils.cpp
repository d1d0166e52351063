/*
 * Exchanges request and answer files with the 4deror server through two folders and reads what
 * comes back. FindUsersData and UpdateFourVoiceRTFFile take the same path: find the answer folder,
 * start an AnswerWait, send the request, wait until the returned request has its "Results"
 * section, then check it and remove the files. The wait must be created before the request is
 * sent. The functions in the answers namespace work on a parsed file and leave the disk alone,
 * apart from Load. The state shared between clients is the files themselves, where an existing
 * name means that the name is taken.
 */
#include "speech/FourVoiceUtils.h"

#include "base/CGErrBox.h"
#include "base/UtilsFileTypes.h"
#include "platform/IniFile.h"
#include "platform/ServiceRoot.h"
#include "speech/CSpeechRecognitionFourVoice.h"
#include "speech/ServerFiles.h"
#include "speech/SpeechMessages.h"
#include "speech/SpeechRecords.h"
#include "dictfile/DictationBlocks.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <set>

namespace FourVoiceUtils {

using namespace speech;

void CFourVoiceAuthor::Clear()
{
    m_author.clear();
    m_typist.clear();
    m_topics.clear();
}

namespace answers {

namespace {
// A value as read into a buffer of that many characters.
QString read(platform::IniFile& ini, const QString& section, const QString& key, int buffer)
{
    // The last place is kept for a terminator, so a buffer of 100 gives at most 99 characters. A
    // missing key reads as empty, the same as a key without a value.
    return ini.string(section, key, QString()).left(buffer - 1);
}
} // namespace

std::unique_ptr<platform::IniFile> Load(const QString& path)
{
    QByteArray bytes;
    if (!ReadSmallFile(path, bytes, MaxBytes)) return nullptr;
    return platform::IniFile::fromBytes(bytes, platform::IniFile::Encoding::Windows1252);
}

bool IsInfo(platform::IniFile& ini)
{
    for (const char* section : {"Request", "Arguments"}) {
        const QStringList lines = ini.sectionLines(QLatin1String(section));
        if (lines.isEmpty() || lines.first().isEmpty()) return false;
    }
    return true;
}

bool HasResults(platform::IniFile& ini)
{
    return ini.hasSection(QStringLiteral("Results"));
}

int Results(platform::IniFile& ini, QString& errorNumber, QString& errorMessage)
{
    errorNumber = read(ini, QStringLiteral("Results"), QStringLiteral("ErrorNumber"), 100);
    errorMessage = read(ini, QStringLiteral("Results"), QStringLiteral("ErrorMessage"), 200);
    // Success means that both values are empty. A file without "Results" would read the same way,
    // so the wait for HasResults has to come before this.
    return errorNumber.isEmpty() && errorMessage.isEmpty() ? 1 : 0;
}

int DictateId(platform::IniFile& ini, QString& dictateId, QString& timestamp)
{
    dictateId.clear();
    timestamp.clear();
    const QString id = read(ini, QStringLiteral("Results"), QStringLiteral("DictateID"), 50);
    const QString stamp = read(ini, QStringLiteral("Results"), QStringLiteral("Timestamp"), 50);
    // The two values count only as a pair: with one of them missing, both outputs stay empty.
    if (id.isEmpty() || stamp.isEmpty()) return 0;
    dictateId = id;
    timestamp = stamp;
    return 1;
}

std::vector<CFourVoiceAuthor> Speakers(platform::IniFile& answer)
{
    std::vector<CFourVoiceAuthor> speakers;
    platform::IniFile::Pin pin(answer);
    // Names are numbered without gaps and the first empty one ends the list: with Name1 and Name3
    // but no Name2, just Name1 is read. A name that is not listable is skipped without ending the
    // list.
    for (int n = 1; n < 32767; ++n) {
        const QString key = QStringLiteral("Name") + QString::number(n);
        const QString name = read(answer, QStringLiteral("Author"), key, 100);
        if (name.isEmpty()) break;
        if (!IsListableName(name)) continue;
        CFourVoiceAuthor speaker;
        speaker.SetAuthor(name);
        for (int m = 1; m <= 999; ++m) {
            // The topics stand in a section called after the key, not after the speaker: those of
            // the second name are Topic1, Topic2 and so on in section "Name2".
            const QString topic = read(answer, key, QStringLiteral("Topic") + QString::number(m), 150);
            if (topic.isEmpty()) break;
            if (IsListableName(topic)) speaker.AddWS(topic);
        }
        speakers.push_back(std::move(speaker));
    }
    return speakers;
}

} // namespace answers

namespace {

const QString kAnswerFolderName = QStringLiteral("_Tmp4Deror");

WaitTiming timing()
{
    // Without a WaitTiming in the service root the defaults apply: 10 looks 1000 ms apart, about
    // 10 seconds.
    if (const WaitTiming* t = platform::ServiceRoot::get<WaitTiming>()) return *t;
    return {};
}

bool writableFolder(const QString& folder)
{
    const QFileInfo info(folder);
    return !folder.isEmpty() && info.isDir() && info.isWritable();
}

// "_Tmp4Deror" beside the user definition file, created when missing; empty when it cannot be used.
QString answerFolder()
{
    // Runs as a lambda so that an exception or a missing container ends in an empty path, which
    // the caller sees as no answer folder.
    const QString usersIni = [] {
        try {
            if (CUserContainer* c = AfxGetUserContainerAppPtr()) return c->GetUserIniPath();
        } catch (...) { }
        return QString();
    }();
    if (usersIni.isEmpty()) return {};
    const QString parent = QFileInfo(usersIni).absolutePath();
    if (!writableFolder(parent)) return {};
    const QString folder = parent + u'/' + kAnswerFolderName;
    // The result of mkpath is not needed: the check on the next line decides, whether the folder
    // was there before, was just made or could not be made.
    QDir().mkpath(folder);
    return writableFolder(folder) ? folder : QString();
}

bool exists(const QString& path)
{
    // QFileInfo::exists follows links and reports a dangling one as missing, yet its name is taken
    // all the same; hence the second test.
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

bool answerReady(const QString& answered)
{
    // Until "Results" is there the server is still writing.
    const auto ini = answers::Load(answered);
    // At first this is the empty claim made by sendRequest. A file that cannot be read counts as
    // not ready, so the wait goes on and looks again.
    return ini && answers::HasResults(*ini);
}

// Watches the answer folder from before the request goes out, so that no change is missed.
class AnswerWait
{
public:
    // The watcher reports through an event loop, so it is created only on the application's
    // thread. Elsewhere m_watcher stays null, and wait() takes that as the sign to poll.
    explicit AnswerWait(const QString& folder)
    {
        if (!onGuiLoopThread()) return;
        m_watcher = std::make_unique<QFileSystemWatcher>();
        m_watcher->addPath(folder);
    }

    bool wait(const QString& answered)
    {
        const WaitTiming t = timing();
        if (!m_watcher) {
            // Sleeps before each look, so the longest wait is looks times tickMs: 10 times 1000 ms
            // with the defaults.
            for (int look = 0; look < t.looks; ++look) {
                QThread::msleep(unsigned(std::max(0, t.tickMs)));
                if (answerReady(answered)) return true;
            }
            return false;
        }
        QEventLoop loop;
        QTimer tick;
        bool ready = false;
        int looks = 0;
        // Shared by both watcher signals and the timer. Qt stops watching a file that is removed
        // or replaced, so the files() test also picks up an answer put in place of the claim.
        const auto look = [&] {
            if (ready) return;
            if (answerReady(answered)) {
                ready = true;
                loop.quit();
            } else if (exists(answered) && !m_watcher->files().contains(answered)) {
                // Written in place: its own changes tell when "Results" may have come.
                m_watcher->addPath(answered);
            }
        };
        QObject::connect(m_watcher.get(), &QFileSystemWatcher::directoryChanged, &loop, look);
        QObject::connect(m_watcher.get(), &QFileSystemWatcher::fileChanged, &loop, look);
        // Looks even when no change is reported, and only these ticks count towards the limit: a
        // burst of folder changes does not shorten the wait.
        QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
            look();
            if (!ready && ++looks >= t.looks) loop.quit();
        });
        tick.start(std::max(0, t.tickMs));
        // With no looks allowed the loop would still run until the first tick, so it is not
        // entered and the answer is false, as in the polling branch. User input is held back
        // meanwhile, so a click cannot start another command inside the wait.
        if (t.looks > 0) loop.exec(QEventLoop::ExcludeUserInputEvents);
        return ready;
    }

private:
    static bool onGuiLoopThread()
    {
        const QCoreApplication* app = QCoreApplication::instance();
        return app && QThread::currentThread() == app->thread();
    }
    std::unique_ptr<QFileSystemWatcher> m_watcher;
};

struct Request
{
    QString path; // in the server folder
    // The file name common to path and answered, extension included.
    QString name;
    QString answered; // in the answer folder
};

// Claims a request name free in the server folder and the answer folder (alsoTaken adds names of the
// answer folder that must be free too) and writes the request whole. The answer's name is claimed first,
// by an empty file in the answer folder: between the server taking a request and its answer appearing
// the name is free in both folders, and no other client may take it then. Shows the message of a failure.
bool sendRequest(const QString& serverFolder, const QString& command, const QString& answers,
    const std::function<ServerFileText(const QString& name)>& text,
    const std::function<QStringList(const QString& name)>& alsoTaken, Request& request)
{
    CGErrBox& box = CGErrBox::GetErrBox();
    const QString plain = command + QStringLiteral(".info");
    // Builds the text once under the plain name to find refused values before a file is claimed,
    // so a refusal leaves nothing behind.
    const ServerFileText probe = text(plain);
    if (!probe.isValid()) {
        box.ErrDetailsDirect(probe.refused());
        box.ErrBox(CGErrBox::Error, msg::ServerFileRefused);
        return false;
    }
    const QString server = serverFolder.endsWith(u'/') ? serverFolder : serverFolder + u'/';
    // Names lost to another client in the server folder. They stay excluded even after the server
    // has taken that request away and the name looks free again.
    std::set<QString> lost;
    const auto taken = [&](const QString& path) {
        const QString name = QFileInfo(path).fileName();
        if (lost.count(name) || exists(server + name)) return true;
        // An empty function is allowed and means that no further names need to be free.
        if (alsoTaken)
            for (const QString& other : alsoTaken(name))
                if (exists(answers + u'/' + other)) return true;
        return false;
    };
    const auto report = [&](const WriteResult& failed) {
        box.ErrDetailsDirect(failed.failedPath);
        box.ErrBox(CGErrBox::Error, failed.failure == WriteFailure::Claim ? msg::NoAccess : msg::ServerFileRefused,
            {failed.failedPath});
    };
    // Goes round again only when the name was lost in the server folder; other failures report and
    // return at once.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const WriteResult claim = WriteServerFile(
            answers, plain, [](const QString&) { return QByteArray(); }, taken);
        if (!claim.ok()) {
            report(claim);
            return false;
        }
        const QString name = QFileInfo(claim.path).fileName();
        // The text is built anew because the claimed name may differ from the plain one, and a
        // QUERYUSERS request derives its target file from it.
        const WriteResult written = WriteServerFileAs(server + name, text(name).bytes());
        if (written.ok()) {
            request.path = written.path;
            request.name = name;
            request.answered = claim.path;
            return true;
        }
        // Gives the claim back before the next try or the return, or the empty file would block
        // the name for good.
        QFile::remove(claim.path);
        if (written.failure != WriteFailure::Claim || written.error != EEXIST) {
            report(written);
            return false;
        }
        // Another workstation's request took the name in the server folder meanwhile.
        lost.insert(name);
    }
    // Reached when 1000 names in a row were lost; reported as a failed claim on the plain name in
    // the server folder.
    report(WriteResult {QString(), WriteFailure::Claim, EEXIST, server + plain});
    return false;
}

QString baseOf(const QString& name)
{
    // Cuts the last extension only: "a.b.info" gives "a.b".
    return QFileInfo(name).completeBaseName();
}

} // namespace

unsigned FindUsersData(const QString& serverFolder, std::vector<CFourVoiceAuthor>& speakers)
{
    speakers.clear();
    CGErrBox& box = CGErrBox::GetErrBox();
    const QString server = records::folderSetting(serverFolder);
    if (server.isEmpty()) {
        box.ErrBox(CGErrBox::Error, msg::ServerFolderUnset);
        return 0;
    }
    const QString answers = answerFolder();
    if (answers.isEmpty()) return 0;
    AnswerWait wait(answers);
    // The speaker list comes in a second file beside the returned request: "QUERYUSERS.info" is
    // answered by "QUERYUSERS.ini". That name is passed as alsoTaken too, so an old list cannot be
    // mistaken for the new one.
    const auto answerFileOf = [](const QString& name) { return baseOf(name) + QStringLiteral(".ini"); };
    Request request;
    const bool sent = sendRequest(
        server, QStringLiteral("QUERYUSERS"), answers,
        [&](const QString& name) {
            ServerFileText text;
            text.section(QStringLiteral("Request"));
            text.entry(QStringLiteral("Command"), QStringLiteral("QUERYUSERS"));
            text.section(QStringLiteral("Arguments"));
            text.entry(QStringLiteral("ReturnPath"), answers);
            text.entry(QStringLiteral("TargetFile"), answers + u'/' + answerFileOf(name));
            return text;
        },
        [&](const QString& name) { return QStringList {answerFileOf(name)}; }, request);
    if (!sent) return 0;
    // After a timeout the claim is left in place, so a late answer finds its name still held and
    // later requests take another.
    if (!wait.wait(request.answered)) {
        box.ErrBox(CGErrBox::Error, msg::NoAnswer);
        return 0;
    }
    const QString answerFile = answers + u'/' + answerFileOf(request.name);
    if (!exists(answerFile)) {
        QFile::remove(request.answered);
        box.ErrBox(CGErrBox::Error, msg::NoAnswerFile);
        return 0;
    }
    QString number, message;
    // A request answered with an error leaves speakers empty, so the result is 0; both files are
    // removed in either case.
    if (WasRequestSuccessfull(request.answered, number, message))
        if (const auto ini = answers::Load(answerFile)) speakers = answers::Speakers(*ini);
    QFile::remove(request.answered);
    QFile::remove(answerFile);
    return unsigned(speakers.size());
}

// The server writes into a file claimed in the answer folder, and the user's document is touched
// only in the last step. Until then each failure leaves the document as it was.
int UpdateFourVoiceRTFFile(const QString& dictateId, const QString& textDocument)
{
    const QString server = CSpeechRecognitionFourVoice::GetFourVoicePath();
    if (dictateId.isEmpty() || textDocument.isEmpty() || server.isEmpty()) return 0;
    const QString answers = answerFolder();
    if (answers.isEmpty()) return 0;
    CGErrBox& box = CGErrBox::GetErrBox();

    // The text comes into a name of its own: two users may correct documents of one name at once.
    const QString documentName = QFileInfo(textDocument).fileName();
    // Both values go into the request or a file name, so they are checked before anything is
    // claimed. The id comes first in the message when both are refused.
    if (!IsServerValue(documentName) || !IsServerValue(dictateId)) {
        box.ErrDetailsDirect(IsServerValue(dictateId) ? documentName : dictateId);
        box.ErrBox(CGErrBox::Error, msg::ServerFileRefused);
        return 0;
    }
    // Claims the target as an empty file; its path goes to the server as TargetFile.
    const WriteResult target = WriteServerFile(answers, documentName, [](const QString&) { return QByteArray(); });
    if (!target.ok()) {
        box.ErrDetailsDirect(target.failedPath);
        box.ErrBox(CGErrBox::Error, msg::ServerFileRefused);
        return 0;
    }
    AnswerWait wait(answers);
    Request request;
    const bool sent = sendRequest(
        server, QStringLiteral("GETTEXT"), answers,
        [&](const QString&) {
            ServerFileText text;
            text.section(QStringLiteral("Request"));
            text.entry(QStringLiteral("Command"), QStringLiteral("GETTEXT"));
            text.section(QStringLiteral("Arguments"));
            text.entry(QStringLiteral("ReturnPath"), answers);
            text.entry(QStringLiteral("DictateID"), dictateId);
            text.entry(QStringLiteral("TargetFile"), target.path);
            return text;
        },
        {}, request);
    // The server never got the request, so nothing can be written to the target late and its name
    // can be freed.
    if (!sent) {
        QFile::remove(target.path);
        return 0;
    }
    if (!wait.wait(request.answered)) {
        // The claimed name stays taken: a late answer must not land in another request's text.
        box.ErrBox(CGErrBox::Error, msg::NoAnswer);
        return 0;
    }
    QString number, message;
    const bool success = WasRequestSuccessfull(request.answered, number, message) == 1;
    QFile::remove(request.answered);
    // An empty target is the claim itself: the server wrote no text.
    const bool replaced
        = success && QFileInfo(target.path).size() > 0 && ReplaceWithCopy(target.path, textDocument) == 0;
    // Removed whether or not the document was replaced, since the document received a copy.
    QFile::remove(target.path);
    return replaced ? 1 : 0;
}

// Fails in three ways: the file is missing, it is not a request, or the server reported an error.
// The first two leave errorNumber empty and put a text with the quoted path into errorMessage;
// with ErrorNumber=5 in "Results" the outcome is 0 and "5".
int WasRequestSuccessfull(const QString& answeredRequest, QString& errorNumber, QString& errorMessage)
{
    errorNumber.clear();
    errorMessage.clear();
    const QString quoted = u'"' + answeredRequest + u'"';
    if (!exists(answeredRequest)) {
        errorMessage = quoted + QStringLiteral(" does not exist");
        return 0;
    }
    const auto ini = answers::Load(answeredRequest);
    if (!ini || !answers::IsInfo(*ini)) {
        errorMessage = quoted + QStringLiteral(" is not a 4deror Info file");
        return 0;
    }
    return answers::Results(*ini, errorNumber, errorMessage);
}

int GetDictateID(const QString& answeredRequest, QString& dictateId, QString& timestamp)
{
    // Cleared here because a file that is not a request returns before DictateId can do it.
    dictateId.clear();
    timestamp.clear();
    const auto ini = answers::Load(answeredRequest);
    if (!ini || !answers::IsInfo(*ini)) return 0;
    return answers::DictateId(*ini, dictateId, timestamp);
}

int IsFourVoiceInfoFile(const QString& path)
{
    const auto ini = answers::Load(path);
    return ini && answers::IsInfo(*ini) ? 1 : 0;
}

int IsFourVoiceDictate(const CDssHeader3& block, bool acceptWithoutId)
{
    // The tag must match exactly, case included. With acceptWithoutId a tagged block passes even
    // though its id is empty.
    return block.GetExternalSpeechRecognition() == QLatin1String("4deror")
            && (acceptWithoutId || !block.GetSpeechRecognitionId().isEmpty())
        ? 1
        : 0;
}

int IsFourVoiceDictate(const QString& dictation, bool acceptWithoutId)
{
    if (!Utils::IsDssFileName(dictation)) return 0;
    Dss::Dictation file;
    // The tag stands in the header, so the audio is skipped. A dictation that cannot be opened
    // counts as not tagged.
    if (file.Open(dictation, Dss::Dictation::Access::Read, QString(), Dss::Dictation::Audio::Skip) != 0) return 0;
    const int result = IsFourVoiceDictate(file.Header().Block3(), acceptWithoutId);
    file.Close(false);
    return result;
}

int DeleteDictate(const QString& dictation)
{
    Q_UNUSED(dictation);
    return 0;
}

} // namespace FourVoiceUtils
