/*
 * Runs a dictation through one of four recognition engines and finishes it when the result is
 * back. DoRecognition checks the request, parks an existing text document and branches: the online
 * path recognises at once and may copy the result to the target folder, while the server path
 * places audio and a job file in the server's input folder. PostRecognition later reads the engine
 * stamp from the header, records an id and removes the ".info" file. The getters and setters at
 * the end work on the logged-in user's record, where GetRecog finds the chosen engine.
 */
#include "speech/CSpeechRecognitionContainer.h"

#include "base/CFileFnc.h"
#include "base/CGErrBox.h"
#include "base/CopyEngine.h"
#include "base/UtilsFileTypes.h"
#include "base/UtilsFolders.h"
#include "base/UtilsPaths.h"
#include "dictfile/Dictation.h"
#include "dictfile/DictationHeader.h"
#include "dictfile/DictationConversion.h"
#include "documents/CTextFileUtil.h"
#include "platform/GuiBridge.h"
#include "platform/ServiceRoot.h"
#include "speech/FourVoiceUtils.h"
#include "speech/ServerFiles.h"
#include "speech/SpeaKingUtils.h"
#include "speech/SpeechMessages.h"
#include "speech/SpeechRecords.h"
#include "dictfile/DictationBlocks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>

#include <cerrno>

#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace speech;

// Indexed by engine number. The names are also written into dictation headers and compared there
// by PostRecognition, so a changed spelling would no longer match dictations already stamped.
const QString CSpeechRecognitionContainer::s_Names[4]
    = {QStringLiteral("SpeaKING"), QStringLiteral("Dragon"), QStringLiteral("IBM ViaVoice"), QStringLiteral("4deror")};

namespace {

// An empty path counts as not accessible, so callers need no test of their own.
bool accessible(const QString& path, int mode)
{
    return !path.isEmpty() && ::access(QFile::encodeName(path).constData(), mode) == 0;
}

// Anything under the name, a dangling link too; a name that cannot be looked at counts as taken.
bool pathTaken(const QString& path)
{
    struct stat st
    { };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 || errno != ENOENT;
}

// Ignores an empty path and a failed unlink, so cleanup code may call it for files that were never
// made.
void removeFile(const QString& path)
{
    if (!path.isEmpty()) ::unlink(QFile::encodeName(path).constData());
}

// A negative status or STATUS_UNCHANGED is no status to go back to, so the file is left alone.
void restoreStatus(const QString& dictation, int oldStatus)
{
    if (oldStatus >= 0 && oldStatus != CFileFnc::STATUS_UNCHANGED)
        DssHeader::SetStatusOfFile(dictation, oldStatus, true);
}

QString identOfUser()
{
    return records::withUser([](CGUserData& u) { return u.m_Ident; });
}

// Copies source to a name in folder whose dictation and ".info" names are both free: base name first,
// then its next "#n". The copy never replaces a file, so a name another workstation takes meanwhile makes
// this one try the next. Answers the copy's path, empty when the copy failed for another reason.
QString claimCopy(const QString& source, const QString& folder, const QString& baseName, const QString& extension,
    int status, bool withText)
{
    // Names that were lost to another writer during this call; inUse reports them as taken even if
    // the other file has vanished again.
    std::set<QString> lost;
    const QString alternative = Utils::GetAlternativeDictExtension(extension);
    const auto inUse = [&](const QString& info) {
        if (lost.count(info) || pathTaken(info)) return true;
        // Cuts the five characters of ".info": "Rec#2.info" gives the stem "Rec#2", to which the
        // audio extensions are added.
        const QString stem = info.left(info.size() - 5);
        return pathTaken(stem + extension) || (!alternative.isEmpty() && pathTaken(stem + alternative));
    };
    const QString wanted = QDir(folder).filePath(baseName + QStringLiteral(".info"));
    // The bound ends the search when other writers keep taking the names; the answer is then
    // empty, as for a failed copy.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const QString info = Utils::NextUniqueName(wanted, inUse);
        if (info.isEmpty()) return QString();
        const QString target = info.left(info.size() - 5) + extension;
        CFileFnc job(CFileFnc::OP_COPY, status, QString(), false, nullptr, identOfUser());
        job.SetMarkSources(false);
        job.AddFile(source, target, withText, false, true);
        const FileJobResult result = job.Run(withText ? FileJobOptions(FileJobOption::WithText) : FileJobOptions {});
        if (result.ok() && !result.pairs.empty() && result.pairs.front().written) return target;
        // If nothing lies under the target after the failure, the name was not the cause and
        // another name would not help. Otherwise the name is noted as lost and the next one is
        // tried.
        if (!pathTaken(target)) return QString();
        lost.insert(info);
    }
    return QString();
}

// What a server hand-off puts into the input folder, and where it stopped.
struct ServerJob
{
    // The kind decides the message in DoServerRecognition: Audio gives a general one, JobRefused
    // and Job show the text in the job field as detail.
    enum class Failure { None, Audio, JobRefused, Job };
    Failure failure = Failure::None;
    QString copy; // the audio copy's path
    QString job; // the job file's path, or the refused value
};

// Puts the audio, its ".xml" description when the source has one, and the job file that jobText makes
// for the audio's path into folder, under the first base name whose dictation (either extension),
// ".info" and ".xml" names are free: base name first, then its next "#n". All are written under
// partial names and flushed together with the files in alsoFlush (the dictation's changed header), and
// only then named, audio first, by renames that never replace; the folder is flushed once at the end.
// An audio or description name another workstation takes meanwhile makes it try the next name; a job
// name taken under the copy fails. On failure only what this call created is removed.
ServerJob putServerJob(const QString& source, const QString& folder, const QString& baseName, const QString& extension,
    const std::function<ServerFileText(const QString& copy)>& jobText, const QStringList& alsoFlush, bool stampCopy)
{
    ServerJob result;
    std::set<QString> lost;
    const QString alternative = Utils::GetAlternativeDictExtension(extension);
    const QString description = Utils::ChangeExt(source, QStringLiteral(".xml"));
    // Decided once for all attempts; without a description, ".xml" names in the folder neither
    // block a name nor get written.
    const bool withDescription = QFileInfo(description).isFile();
    const auto inUse = [&](const QString& info) {
        if (lost.count(info) || pathTaken(info)) return true;
        const QString stem = info.left(info.size() - 5);
        return pathTaken(stem + extension) || (!alternative.isEmpty() && pathTaken(stem + alternative))
            || (withDescription && pathTaken(stem + QStringLiteral(".xml")));
    };
    const QString wanted = QDir(folder).filePath(baseName + QStringLiteral(".info"));
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const QString info = Utils::NextUniqueName(wanted, inUse);
        if (info.isEmpty()) break;
        const QString stem = info.left(info.size() - 5);
        // Made anew for each name, because the text may contain the copy's file name: if "Rec" is
        // taken and "Rec#2" is tried, a FourVoice job must name "Rec#2.dss". It is also checked
        // before anything is staged, so a refused value leaves nothing to clean up.
        const ServerFileText text = jobText(stem + extension);
        if (!text.isValid()) {
            result.failure = ServerJob::Failure::JobRefused;
            result.job = text.refused();
            return result;
        }
        StagedServerFile audio, companion, job;
        // Covers all three files whatever their stage, so each early exit below can use it without
        // knowing how far the staging got.
        const auto discard = [&] {
            for (StagedServerFile* f : {&audio, &companion, &job}) DiscardStaged(*f);
        };
        if (!StageServerCopy(source, stem + extension, audio).ok()
            || (withDescription && !StageServerCopy(description, stem + QStringLiteral(".xml"), companion).ok())) {
            discard();
            result.failure = ServerJob::Failure::Audio;
            return result;
        }
        if (!StageServerFile(info, text.bytes(), job).ok()) {
            discard();
            result.failure = ServerJob::Failure::Job;
            result.job = info;
            return result;
        }
        // An empty partial name marks a file that was not staged, such as the description of a
        // source without one.
        QStringList toFlush = alsoFlush;
        for (const StagedServerFile* f : {&audio, &companion, &job})
            if (!f->partial.isEmpty()) toFlush << f->partial;
        if (FlushFiles(toFlush) != 0) {
            discard();
            result.failure = ServerJob::Failure::Audio;
            return result;
        }
        // Audio first: the name claim. A lost claim goes on to the next name.
        WriteResult named = PublishStaged(audio);
        if (named.ok() && withDescription) {
            // Audio and description must share one stem. If the description's name is lost, the
            // audio just named is taken away again, and the pair moves on to the next name.
            named = PublishStaged(companion);
            if (!named.ok()) removeFile(audio.path);
        }
        if (!named.ok()) {
            discard();
            // Only EEXIST means that the name was taken meanwhile; any other error would meet the
            // next name as well and ends the hand-off.
            if (named.error != EEXIST) {
                result.failure = ServerJob::Failure::Audio;
                return result;
            }
            lost.insert(info);
            continue;
        }
        // Valid only from here on, where the audio, and the description if there is one, were
        // named by this call. Earlier it could delete a file of another workstation.
        const auto removeNamed = [&] {
            removeFile(audio.path);
            if (withDescription) removeFile(companion.path);
        };
        // A status the dictation refused is still stamped into the copy where the copy takes it (a
        // finished dictation's copy keeps 500), on the medium before its job makes it visible.
        if (stampCopy
            && DssHeader::SetStatusOfFile(audio.path, CSpeechRecognitionContainer::HandOffStatus, false)
                == CSpeechRecognitionContainer::HandOffStatus
            && FlushFiles({audio.path}) != 0) {
            discard();
            removeNamed();
            result.failure = ServerJob::Failure::Audio;
            return result;
        }
        // The job is named last, so that a server finding it also finds complete audio and
        // description. If that fails, both are removed again, since no job refers to them.
        if (!PublishStaged(job).ok()) {
            removeNamed();
            result.failure = ServerJob::Failure::Job;
            result.job = info;
            return result;
        }
        CopyEngine::SyncFolderOf(info);
        // The result gets its paths only now; failure still has its initial None, which the caller
        // reads as success.
        result.copy = audio.path;
        result.job = info;
        return result;
    }
    result.failure = ServerJob::Failure::Audio;
    return result;
}

// The dictation's text document, put aside while a hand-off may still fail: in the desktop trash, or
// where there is none beside it under a hidden name. Back in place or gone for good at the end.
class ParkedDocument
{
public:
    // False means that the document is still in its place. After true, either restore or drop has
    // to follow, as there is no destructor that would bring it back.
    bool park(const QString& document)
    {
        m_document = document;
        QString inTrash;
        if (QFile::moveToTrash(document, &inTrash)) {
            m_parked = inTrash;
            m_inTrash = true;
            return true;
        }
        const QFileInfo fi(document);
        // Stays in the same folder: "Rec.rtf" becomes ".parked-Rec.rtf", or the next unique name
        // if that is taken.
        const QString aside = Utils::NextUniqueName(fi.dir().filePath(QStringLiteral(".parked-") + fi.fileName()),
            [](const QString& p) { return pathTaken(p); });
        if (aside.isEmpty() || CopyEngine::RenameNoReplace(document, aside) != 0) return false;
        m_parked = aside;
        return true;
    }
    void restore()
    {
        if (m_parked.isEmpty()) return;
        // The rename never replaces, so a document written under the old name in the meantime wins
        // and the parked one stays where it is.
        if (CopyEngine::RenameNoReplace(m_parked, m_document) == 0 && m_inTrash) {
            const QFileInfo fi(m_parked);
            // The desktop trash keeps files in "files" and their records in "info" beside it. Once
            // the file is back, its ".trashinfo" record would point to nothing.
            removeFile(fi.dir().filePath(QStringLiteral("../info/") + fi.fileName() + QStringLiteral(".trashinfo")));
        }
        m_parked.clear();
    }
    void drop()
    {
        // A trashed document stays in the trash, where the user can still get it back; only the
        // one set aside under a hidden name is deleted.
        if (!m_inTrash) removeFile(m_parked);
        m_parked.clear();
    }

private:
    QString m_document;
    QString m_parked;
    bool m_inTrash = false;
};

// The header's id field holds 16 characters: a longer id would be stored cut, naming another dictation.
bool isStorableId(const QString& id)
{
    return !id.isEmpty() && id.size() <= 16 && IsServerValue(id);
}

bool askDeleteDocument(const QString& document)
{
    platform::Prompt prompt;
    prompt.source = QStringLiteral("CDeleteTextfileDialog");
    prompt.kind = QStringLiteral("question");
    prompt.text = document;
    prompt.buttons = {QMessageBox::Ok, QMessageBox::Cancel};
    // Cancel is the default, so confirming without reading does not give up the document.
    prompt.defaultButton = QMessageBox::Cancel;
    const int answer = platform::GuiBridge::ask(prompt, [&] {
        return QMessageBox::question(
            nullptr, QString(), document, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel);
    });
    return answer == QMessageBox::Ok || answer == 1;
}

} // namespace

void speech::RegisterRecognitionContainer(CSpeechRecognitionContainer* container)
{
    platform::ServiceRoot::process().install<CSpeechRecognitionContainer>(container);
}

// Callers must expect null while no container is installed; GetRecog then answers -1.
CSpeechRecognitionContainer* speech::RecognitionContainer()
{
    return platform::ServiceRoot::get<CSpeechRecognitionContainer>();
}

bool CSpeechRecognitionContainer::IsRecognitionAvailable(int engine) const
{
    switch (engine) {
    case SpeaKing: return IsSpeaKingAvailable();
    case Dragon: return IsDragonAvailable();
    case ViaVoice: return IsViaVoiceAvailable();
    case FourVoice: return IsFourVoiceAvailable();
    // Catches the -1 that GetRecog and Name2Recog give for no engine, as well as numbers above 3.
    default: return false;
    }
}

unsigned CSpeechRecognitionContainer::GetNumRecogs() const
{
    unsigned n = 0;
    for (int engine = 0; engine < 4; ++engine)
        if (IsRecognitionAvailable(engine)) ++n;
    return n;
}

// The checks run from general to specific and stop at the first failure, so at most one of the
// messages here appears. With showErrors false, the checks in this method fail silently.
bool CSpeechRecognitionContainer::IsRecognitionPossible(int engine, const QString& dictation, bool showErrors) const
{
    CGErrBox& box = CGErrBox::GetErrBox();
    // Negative engines must leave here, because the next message uses the engine as an index into
    // s_Names.
    if (engine < 0 || GetNumRecogs() == 0) {
        if (showErrors) box.ErrBox(CGErrBox::Error, msg::QualityCheckFailed);
        return false;
    }
    if (!IsRecognitionAvailable(engine)) {
        if (showErrors) {
            // Numbers beyond the four names are shown as digits, so engine 7 appears as "7"
            // instead of reading past the array.
            box.ErrDetailsDirect(engine < 4 ? s_Names[engine] : QString::number(engine));
            box.ErrBox(CGErrBox::Error, msg::EngineUnavailable);
        }
        return false;
    }
    if (!Utils::IsDssFileName(dictation) && !Utils::IsWavFileName(dictation)) {
        if (showErrors) box.ErrBox(CGErrBox::Error, msg::NotADictation, {dictation});
        return false;
    }
    // Write access is needed too, since the hand-off changes the status and engine name in the
    // dictation's header.
    if (!accessible(dictation, R_OK | W_OK)) {
        if (showErrors) box.ErrBox(CGErrBox::Error, msg::NoAccess, {dictation});
        return false;
    }
    if (engine == SpeaKing) return IsSpeakingRecognitionPossible(dictation, showErrors);
    return true;
}

bool CSpeechRecognitionContainer::IsRecognitionPossible(const QString& dictation, bool showErrors) const
{
    // With no usable engine chosen GetRecog gives -1, which fails the first check of the other
    // overload.
    return IsRecognitionPossible(GetRecog(), dictation, showErrors);
}

bool CSpeechRecognitionContainer::DoRecognition(const QString& dictation, const QString& password, int engine,
    const QString& unused, const QString& targetFolder, bool& goOn)
{
    // True on return false means that only this dictation was not recognised; the refusals and
    // failures that set it to false tell the caller not to go on.
    goOn = true;
    if (!IsRecognitionPossible(engine, dictation, true)) return false;
    if (!accessible(targetFolder, R_OK)) {
        CGErrBox::GetErrBox().ErrBox(CGErrBox::Error, msg::TargetFolderUnusable, {targetFolder});
        return false;
    }
    ParkedDocument parked;
    const QString document = CTextFileUtil::GetExistingTxtFile(dictation);
    if (!document.isEmpty()) {
        const CUserContainer* users = AfxGetUserContainerAppPtr();
        // The order matters: access is checked only after the user agreed to give up the document.
        // A missing user container counts as a refusal.
        if (!askDeleteDocument(document) || !users || !users->CheckPasswordAndAccess(dictation, true, QString())) {
            goOn = false;
            return false;
        }
        if (!parked.park(document)) {
            CGErrBox::GetErrBox().ErrBox(CGErrBox::Error, msg::NoAccess, {document});
            goOn = false;
            return false;
        }
    }
    bool done = false;
    if (engine == Dragon || engine == ViaVoice)
        done = DoOnlineRecognition(dictation, password, targetFolder, goOn, engine);
    else if (engine == SpeaKing || engine == FourVoice)
        done = DoServerRecognition(dictation, password, unused, targetFolder, goOn, engine);
    // The document is given up only after success; each failed path that returns here puts it
    // back.
    if (done)
        parked.drop();
    else
        parked.restore();
    return done;
}

bool CSpeechRecognitionContainer::DoServerRecognition(const QString& dictation, const QString& password,
    const QString& unused, const QString& targetFolder, bool& goOn, int engine)
{
    Q_UNUSED(unused);
    if (engine != SpeaKing && engine != FourVoice) return false;
    QString inputFolder, arguments;
    const bool checked = engine == SpeaKing ? CheckSpeaKingServer(goOn, inputFolder, arguments)
                                            : CheckFourVoiceServer(goOn, inputFolder, arguments);
    // The server check comes before any change to the dictation, and it supplies the input folder
    // and the extra job lines used below.
    if (!checked) return false;

    QString withoutInfos;
    if (records::withUser([](CGUserData& u) { return u.m_SrNoInfos; }) != 0)
        withoutInfos = Dss::ExtractSections(dictation, Dss::Sections::Gaps, QString(), QString());
    // An empty path means that no reduced file was asked for or made; the dictation itself is then
    // sent.
    const QString toSend = withoutInfos.isEmpty() ? dictation : withoutInfos;
    // A result of 0 ends the hand-off while the header and status are still untouched, so only the
    // reduced file has to go.
    if (engine == SpeaKing && GetSpeaKingDynCheck() && SpeaKingUtils::DoDynCheck(toSend) == 0) {
        removeFile(withoutInfos);
        return false;
    }

    const QFileInfo info(dictation);
    // Taken from the dictation, not from a reduced file, so the server sees the original name.
    // "Rec.01.dss" splits into "Rec.01" and ".dss".
    const QString baseName = info.completeBaseName();
    const QString extension = QLatin1Char('.') + info.suffix();

    // The engine stamp and the hand-off status go into the header in one write, reading no audio.
    int oldStatus = CDssHeader::STATUS_NONE;
    int sentStatus = CDssHeader::STATUS_NONE;
    {
        Dss::Dictation d;
        if (d.Open(toSend, Dss::Dictation::Access::Write, password, Dss::Dictation::Audio::Skip) == 0) {
            d.Header().Block3().SetExternalSpeechRecognition(s_Names[engine]);
            // Only the dictation's own status is worth keeping for a later restore; a reduced file
            // is thrown away at the end.
            if (toSend == dictation) {
                oldStatus = d.Status();
                sentStatus = d.SetStatus(HandOffStatus, false);
            }
            d.Close(true);
        }
    }
    // Reached when a reduced file was opened instead of the dictation, or when no old status was
    // read above. The dictation then gets its status in a separate write.
    if (toSend != dictation || oldStatus == CDssHeader::STATUS_NONE) {
        oldStatus = DssHeader::GetStatusOfFile(dictation);
        sentStatus = DssHeader::SetStatusOfFile(dictation, HandOffStatus, false);
    }
    // From here sentStatus speaks of the file really sent, because it decides below whether the
    // copy still needs the stamp.
    if (!withoutInfos.isEmpty()) sentStatus = DssHeader::SetStatusOfFile(withoutInfos, HandOffStatus, false);

    const QString audioNameFixed = info.fileName();
    const ServerJob job = putServerJob(
        toSend, inputFolder, baseName, extension,
        [&](const QString& copy) {
            return JobFileText(targetFolder, targetFolder,
                engine == FourVoice ? QFileInfo(copy).fileName() : audioNameFixed, arguments, engine);
        },
        {dictation}, Utils::IsDssFileName(toSend) && sentStatus != HandOffStatus);
    // Done before the result is looked at, so the reduced file goes on success and on failure; its
    // content is already in the copy.
    removeFile(withoutInfos);
    if (job.failure == ServerJob::Failure::None) return true;

    CGErrBox& box = CGErrBox::GetErrBox();
    if (job.failure == ServerJob::Failure::Audio) {
        box.ErrBox(CGErrBox::Error, msg::QualityCheckFailed);
    } else {
        box.ErrDetailsDirect(job.job);
        box.ErrBox(CGErrBox::Error, msg::ServerFileRefused);
    }
    // Nothing was handed to the server, so the dictation must not keep the hand-off status.
    restoreStatus(dictation, oldStatus);
    goOn = false;
    return false;
}

// SpeaKing gets its own two sections and ignores returnFolder; any other engine number gets the
// request layout. The extra lines follow the last entry, so they come after its section heading.
// putServerJob tests the result with isValid before using it.
ServerFileText CSpeechRecognitionContainer::JobFileText(const QString& returnFolder, const QString& targetFolder,
    const QString& audioName, const QString& arguments, int engine)
{
    ServerFileText text;
    if (engine == SpeaKing) {
        text.section(QStringLiteral("ISINFO_FILE"));
        text.entry(QStringLiteral("Dateiname"), audioName);
        text.section(QStringLiteral("SEKRETARIAT"));
        text.entry(QStringLiteral("Zielverzeichnis"), targetFolder);
    } else {
        text.section(QStringLiteral("Request"));
        text.entry(QStringLiteral("Command"), QStringLiteral("TRANSCRIBE"));
        text.section(QStringLiteral("Arguments"));
        text.entry(QStringLiteral("ReturnPath"), returnFolder);
        text.entry(QStringLiteral("TargetPath"), targetFolder);
        text.entry(QStringLiteral("Filename"), audioName);
    }
    text.lines(arguments);
    return text;
}

bool CSpeechRecognitionContainer::DoOnlineRecognition(
    const QString& dictation, const QString& password, const QString& targetFolder, bool& goOn, int engine)
{
    QString written;
    bool recognised = false;
    if (engine == Dragon)
        recognised = DoDragonOnline(dictation, password, goOn, written);
    else if (engine == ViaVoice)
        recognised = DoViaVoiceOnline(dictation, password, goOn, written);
    // Recognition counts only if the engine also reported a written file.
    if (!recognised || written.isEmpty()) return false;
    const QFileInfo info(dictation);
    // When the dictation already lies in the target folder, no copy and no ".info" file is made.
    if (Utils::IsSameFileName(info.absolutePath(), QDir(targetFolder).absolutePath())) return true;
    const QString copy = claimCopy(
        dictation, targetFolder, info.completeBaseName(), QLatin1Char('.') + info.suffix(), HandOffStatus, true);
    if (copy.isEmpty()) return false;
    const QString marker = Utils::ChangeExt(copy, QStringLiteral(".info"));
    // An empty file is enough, since IsPostRecognitionPossible only tests access to it. O_EXCL
    // makes the call fail if somebody else took the name after claimCopy found it free.
    const int fd = ::open(QFile::encodeName(marker).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool CSpeechRecognitionContainer::IsPostRecognitionPossible(const QString& dictation) const
{
    return accessible(Utils::ChangeExt(dictation, QStringLiteral(".info")), R_OK | W_OK);
}

// False leaves the ".info" file in place, so the call can be repeated; true means that the file
// was processed and its removal requested. A dictation that is not a DSS file is refused at once.
bool CSpeechRecognitionContainer::PostRecognition(const QString& dictation)
{
    if (!Utils::IsDssFileName(dictation)) return false;
    QString engine;
    {
        Dss::Dictation d;
        if (d.Open(dictation, Dss::Dictation::Access::Read, QString(), Dss::Dictation::Audio::Skip) != 0) return false;
        engine = d.Header().Block3().GetExternalSpeechRecognition();
        d.Close(false);
    }
    // Only the two server engines have results to read here. Any other stamp is treated like none,
    // which lets the content of the job file decide.
    if (engine != s_Names[SpeaKing] && engine != s_Names[FourVoice]) engine.clear();
    const QString job = Utils::ChangeExt(dictation, QStringLiteral(".info"));
    if (!accessible(job, R_OK | W_OK)) return false;

    // Opens the dictation for one change of the header block and saves it without touching audio.
    // Both a failed open and a failed save answer false.
    const auto writeBlock3 = [&](const std::function<void(CDssHeader3&)>& change) {
        Dss::Dictation d;
        if (d.Open(dictation, Dss::Dictation::Access::Write, QString(), Dss::Dictation::Audio::Skip) != 0) return false;
        change(d.Header().Block3());
        return d.Close(true) == 0;
    };
    if (engine.isEmpty() && FourVoiceUtils::IsFourVoiceInfoFile(job) == 1) {
        engine = s_Names[FourVoice];
        // The stamp found from the job file is saved first, so a repeated call after a later
        // failure finds it in the header.
        if (!writeBlock3([&](CDssHeader3& b) { b.SetExternalSpeechRecognition(engine); })) return false;
    }
    if (engine == s_Names[SpeaKing]) {
        if (!writeBlock3([](CDssHeader3& b) { b.SetSpeechRecognitionId(QStringLiteral(" ")); })) return false;
    } else if (engine == s_Names[FourVoice]) {
        QString number, message, id, stamp;
        if (FourVoiceUtils::WasRequestSuccessfull(job, number, message) == 1
            && FourVoiceUtils::GetDictateID(job, id, stamp) == 1 && isStorableId(id)) {
            // Written only if the request succeeded and its id fits. Otherwise no id is recorded,
            // yet the job file still goes and the result is true.
            if (!writeBlock3([&](CDssHeader3& b) { b.SetSpeechRecognitionId(id); })) return false;
        }
    }
    // Last step on purpose: the file marks the dictation as waiting, and every failed write above
    // returns before it is lost.
    removeFile(job);
    return true;
}

// Stores any number unchecked; GetRecog filters it when reading.
void CSpeechRecognitionContainer::SetRecog(int engine)
{
    AfxGetUserData().m_SpeechRecognition = engine;
}

// Gives -1 for no container, no user, a number outside 0 to 3, an unavailable engine or any
// exception. The record is not changed, so a chosen engine counts again once it is available.
int CSpeechRecognitionContainer::GetRecog()
{
    CSpeechRecognitionContainer* container = RecognitionContainer();
    if (!container) return -1;
    try {
        const CGUserData* user = AfxGetUserDataPtr();
        if (!user) return -1;
        const int engine = user->m_SpeechRecognition;
        if (engine < 0 || engine > 3) return -1;
        return container->IsRecognitionAvailable(engine) ? engine : -1;
    } catch (...) {
        return -1;
    }
}

void CSpeechRecognitionContainer::SetPrompt(bool prompt)
{
    AfxGetUserData().m_SrPrompt = prompt ? 1 : 0;
}

bool CSpeechRecognitionContainer::GetPrompt()
{
    return AfxGetUserData().m_SrPrompt != 0;
}

void CSpeechRecognitionContainer::SetReceiver(const QString& receiver)
{
    records::withUser([&](CGUserData& u) { u.m_SrReceiver = receiver; });
}

QString CSpeechRecognitionContainer::GetReceiver()
{
    return records::withUser([](CGUserData& u) { return u.m_SrReceiver; });
}

// Any value but 0 makes DoServerRecognition send a file without the instruction parts.
void CSpeechRecognitionContainer::SetNoInfos(int noInfos)
{
    AfxGetUserData().m_SrNoInfos = noInfos;
}

int CSpeechRecognitionContainer::GetNoInfos()
{
    return AfxGetUserData().m_SrNoInfos;
}

// The comparison is exact and case-sensitive: "Dragon" gives 1, "dragon" gives -1.
int CSpeechRecognitionContainer::Name2Recog(const QString& name)
{
    for (int i = 0; i < 4; ++i)
        if (s_Names[i] == name) return i;
    return -1;
}
