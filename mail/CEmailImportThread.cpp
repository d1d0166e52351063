/*
 * Works through the mails on a thread of its own and leaves putting the files in place to an owner
 * on another thread. For each mail Run gets the contents, asks the user where needed and hands
 * files or users over. Notices such as progress go out through Post and are not waited for, while
 * HandOver blocks until the owner has answered, dropped the answer or been destroyed. A mail
 * counts as done only after a successful hand-over. Run and a failed start both end in
 * ExitInstance, which tells the owner that the import is over.
 */
#include "mail/CEmailImportThread.h"

#include "base/FileOpServices.h"
#include "base/UtilsFileTypes.h"
#include "base/UtilsFolders.h"
#include "base/UtilsPaths.h"
#include "base/UtilsStrings.h"
#include "mail/CEmailImportDlg.h"
#include "cards/CMMCContainerEx.h"
#include "dictfile/Dictation.h"
#include "dictfile/DictationHeader.h"
#include "platform/MessageCodes.h"
#include "platform/MessageFormat.h"
#include "platform/ResourceModule.h"
#include "users/UserContainer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QWaitCondition>

namespace {

constexpr int kCopyOperation = 2;
constexpr int kLeftResult = 1;
// ContentOf judges a file by its first 65536 bytes; what comes later is not looked at.
constexpr qint64 kSniffBytes = 64 * 1024;
constexpr qsizetype kProtocolReasons = 20;
constexpr qsizetype kMaxNameBytes = 255;

// The card container that keeps the program's protocol, if any.
CMMCContainerEx* cardContainer()
{
    if (auto* c = dynamic_cast<CMMCContainerEx*>(AfxGetUserContainerAppPtr())) return c;
    return AfxGetMMCContainerExAppPtr();
}

IOperationLog* protocolList()
{
    CMMCContainerEx* cards = cardContainer();
    return cards ? cards->ProtocolList() : nullptr;
}

} // namespace

struct CEmailImportAnswer::State
{
    QMutex mutex;
    QWaitCondition cond;
    bool answered = false;
    bool inPlace = false;

    void set(bool ok)
    {
        QMutexLocker lock(&mutex);
        // The first answer counts. After Done(true) the dying Token still calls set(false), which
        // must not turn the success into a failure.
        if (answered) return;
        answered = true;
        inPlace = ok;
        cond.wakeAll();
    }
    bool wait()
    {
        // The loop covers an answer given before the wait began as well as a wake-up without one.
        // cond.wait gives up the mutex meanwhile, so set() can enter.
        QMutexLocker lock(&mutex);
        while (!answered) cond.wait(&mutex);
        return inPlace;
    }
};

// The last copy of an answer that was never given answers false.
struct CEmailImportAnswer::Token
{
    std::shared_ptr<State> state;
    Token() = default;
    // Copies of an answer share one Token. If the Token itself could be copied, the first copy to
    // go would answer false too early.
    Token(const Token&) = delete;
    Token& operator=(const Token&) = delete;
    ~Token()
    {
        if (state) state->set(false);
    }
};

CEmailImportAnswer::CEmailImportAnswer(std::shared_ptr<State> state)
    : m_token(std::make_shared<Token>())
{
    m_token->state = std::move(state);
}

void CEmailImportAnswer::Done(bool inPlace) const
{
    m_token->state->set(inPlace);
}

CEmailImportThread::CEmailImportThread(platform::CEvent& abort, CEmailImportOwner* owner, bool importUsers, bool ask,
    const QString& targetFolder, const QDateTime& since)
    : m_pAbort(&abort)
    , m_Owner(owner)
    , m_bImportUsers(importUsers)
    , m_bAsk(ask)
    , m_TargetFolder(targetFolder)
    , m_SubjectKeyword(Utils::LoadStringA(kSubjectKeywordId).toUpper())
    , m_SubjectKeywords(SubjectKeywords())
    , m_StartTime(QDateTime::currentDateTimeUtc())
    , m_SinceTime(since)
{
    // Leave and ReportLeft look their texts up in this map. An id passed to Leave needs an entry
    // here, or there is no text for its reason.
    for (unsigned id : {kLeftNotDictationId, kLeftNotDocumentId, kGivenUpLargerThanAnnouncedId, kGivenUpTooLargeId,
             kGivenUpTooDeepId, kGivenUpBrokenEncodingId, kGivenUpCutId, kGivenUpDictationCutId, kLeftNameRefusedId,
             kLeftNameChangedId, kLeftNoFreeNameId, kLeftMoreId})
        m_Texts.insert(id, Utils::LoadStringA(id));
}

CEmailImportThread::~CEmailImportThread()
{
    wait();
}

// Collects the current language's keyword first, then those of the resource modules beside it.
// Keywords are trimmed, upper-case and unique; empty ones and modules that do not open are passed
// over.
QStringList CEmailImportThread::SubjectKeywords()
{
    QStringList out;
    const auto add = [&](const QString& text) {
        const QString keyword = text.trimmed().toUpper();
        if (!keyword.isEmpty() && !out.contains(keyword)) out.append(keyword);
    };
    add(Utils::LoadStringA(kSubjectKeywordId));
    const platform::ResourceModule* current = platform::ResourceModule::current();
    if (!current) return out;
    // The other language modules lie beside the current one.
    const QFileInfo self(current->filePath());
    const QStringList modules
        = QDir(self.absolutePath()).entryList({QStringLiteral("Resource*.rcc")}, QDir::Files, QDir::Name);
    for (const QString& name : modules) {
        const QString path = self.absolutePath() + u'/' + name;
        if (path == self.absoluteFilePath()) continue;
        if (const auto other = platform::ResourceModule::open(path)) add(other->string(kSubjectKeywordId));
    }
    return out;
}

bool CEmailImportThread::CreateThread()
{
    start();
    // A short run may be over before this line, so finished counts as started too.
    return isRunning() || isFinished();
}

void CEmailImportThread::run()
{
    if (InitInstance())
        Run();
    else
        ExitInstance();
}

bool CEmailImportThread::InitInstance()
{
    return m_Status == STATUS_SUCCESS;
}

void CEmailImportThread::Post(std::function<void(CEmailImportOwner*)> call)
{
    // The call may run when the import is already at the next mail, so it must hold copies, not
    // references. Qt drops it if the owner is destroyed first.
    CEmailImportOwner* owner = m_Owner.data();
    if (!owner) return;
    QMetaObject::invokeMethod(
        owner, [owner, call = std::move(call)] { call(owner); }, Qt::QueuedConnection);
}

// For the import thread only: on the owner's thread the queued call could not run while this
// waits. The wait has no time limit and does not look at the abort event.
bool CEmailImportThread::HandOver(const std::function<void(CEmailImportOwner*, const CEmailImportAnswer&)>& call)
{
    auto state = std::make_shared<CEmailImportAnswer::State>();
    CEmailImportOwner* owner = m_Owner.data();
    if (!owner) return false;
    // An owner destroyed before it answered ends the wait as a failed hand-over.
    const QMetaObject::Connection gone = QObject::connect(owner, &QObject::destroyed, [state] { state->set(false); });
    {
        // The block ends this local copy before the wait. Kept alive, it would hold the Token, and
        // an answer dropped by the owner would not release the waiting thread.
        CEmailImportAnswer answer(state);
        QMetaObject::invokeMethod(
            owner, [owner, call, answer] { call(owner, answer); }, Qt::QueuedConnection);
    }
    if (!m_Owner) state->set(false);
    const bool inPlace = state->wait();
    QObject::disconnect(gone);
    return inPlace;
}

void CEmailImportThread::Leave(QList<CEmailImportLeft>& left, const QString& file, unsigned reasonId) const
{
    left.append({file, platform::formatMessage(m_Texts.value(reasonId), {file})});
}

void CEmailImportThread::ReportLeft(const QString& subject, const QList<CEmailImportLeft>& left)
{
    if (left.isEmpty()) return;
    if (IOperationLog* log = protocolList()) {
        // One line a mail; a mail of thousands of parts names the first ones.
        QStringList reasons;
        // With 23 entries the line gives the first 20 reasons and then the text for 3 more; the
        // owner still gets the whole list.
        for (qsizetype i = 0; i < std::min<qsizetype>(left.size(), kProtocolReasons); ++i) reasons << left[i].reason;
        if (left.size() > kProtocolReasons)
            reasons << platform::formatMessage(m_Texts.value(kLeftMoreId), {left.size() - kProtocolReasons});
        // A single file left out appears under its own name; several, or a mail given up as a
        // whole, appear under the subject.
        const QString what = left.size() == 1 && !left.front().file.isEmpty() ? left.front().file : subject;
        const QString ident = cardContainer() ? cardContainer()->GetIdent() : QString();
        log->addToList(ident, kCopyOperation, what, m_TargetFolder, kLeftResult, reasons.join(u' '));
    }
    Post([subject, left](CEmailImportOwner* o) { o->OnEmailImportLeft(subject, left); });
}

namespace {

// A received dictation is one when its header is a dictation's, and whole when its audio fills the file as
// the header says.
CEmailImportThread::Content dictationContent(const QString& path)
{
    using Content = CEmailImportThread::Content;
    {
        // Only this first test yields Foreign. Once the header is a dictation's, a failed open or
        // audio that is not whole means Cut.
        CDssFileHeader header;
        if (header.Open(path, false) != 0 || !header.IsDssHeader()) return Content::Foreign;
    }
    Dss::Dictation dictation;
    if (dictation.Open(path, Dss::Dictation::Access::Read) != 0) return Content::Cut;
    return dictation.IsWhole() ? Content::Holds : Content::Cut;
}

} // namespace

bool CEmailImportThread::HoldsWhatItsNameSays(const QString& path)
{
    return ContentOf(path) == Content::Holds;
}

CEmailImportThread::Content CEmailImportThread::ContentOf(const QString& path)
{
    if (Utils::IsDssFileName(path)) return dictationContent(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return Content::Foreign;
    const QByteArray head = file.read(kSniffBytes);
    const auto holds = [](bool yes) { return yes ? Content::Holds : Content::Foreign; };
    if (Utils::IsAMRFileName(path)) return holds(head.startsWith("#!AMR"));
    // The three types below must begin with their format's mark, so an empty file fails. Other
    // extensions reach the last test, which an empty file passes.
    const QString ext = Utils::GetExt(path).toLower();
    if (ext == u".rtf") return holds(head.startsWith("{\\rtf"));
    if (ext == u".doc") return holds(head.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"));
    if (ext == u".docx") return holds(head.startsWith("PK\x03\x04"));
    // Plain text and HTML hold no NUL; a program or a PDF does.
    return holds(!head.contains('\0') && !head.startsWith("%PDF") && !head.startsWith("MZ"));
}

int CEmailImportThread::Ask(const QString& subject, const QString& textB, const QString& textA, const CFiles& files,
    const QString& caption, bool* flag)
{
    // Blocks until there is an answer; the abort event closes the question as Cancel. A null flag
    // leaves out the check box.
    const CEmailImportData data(subject, textB, textA, files, caption, flag);
    return CEmailImportDlg::DoEmailImportDlg(data, m_pAbort, true);
}

int CEmailImportThread::Run()
{
    if (const CGUserData* user = AfxGetUserDataPtr())
        m_NewOnly = user->m_ImportFromReadEmails[0] ? 1 : user->m_ImportFromReadEmails[1];

    for (unsigned long index = 0; index < m_MailCount && MailSucceeded(m_Status); ++index) {
        if (m_pAbort->IsSet()) {
            m_Status = MailAborted();
            break;
        }
        const unsigned long count = m_MailCount;
        Post([index, count](CEmailImportOwner* o) { o->OnEmailImportProgress(index + 1, count); });

        bool got = false;
        QString textA, subject, textB, textC, userPath;
        CFiles sources, targets, userFiles;
        // Without user import both pointers are null, so userPath stays empty and the step for
        // users is skipped.
        m_Status = GetEMail(index, got, textA, subject, textB, textC, sources, targets,
            m_bImportUsers ? &userPath : nullptr, m_bImportUsers ? &userFiles : nullptr);
        if (!got) continue;

        bool usersImported = false;
        if (!userPath.isEmpty() && !userFiles.empty()) {
            if (Ask(subject, textB, textA, userFiles, Utils::LoadStringA(kUsersCaptionId), nullptr) == platform::IDOK)
                usersImported = HandOver([userPath](CEmailImportOwner* o, const CEmailImportAnswer& a) {
                    o->OnEmailImportUsers(userPath, a);
                });
        }

        if (!sources.empty() && !targets.empty()) {
            bool import = true;
            // The check box writes m_bAsk, so clearing it ends the questions from the next mail
            // on, even if this one is cancelled.
            if (m_bAsk && Ask(subject, textB, textA, targets, QString(), &m_bAsk) != platform::IDOK) import = false;
            Post([](CEmailImportOwner* o) { o->OnEmailImportMailDone(); });
            // Only a mail whose dictations are all in place is done with; a declined or failed one stays.
            if (import && HandOver([sources, targets](CEmailImportOwner* o, const CEmailImportAnswer& a) {
                    o->OnEmailImportFiles(sources, targets, a);
                }))
                PostMessageImport(index);
        } else if (usersImported) {
            // Reached only without files to import. If a mail has both, its dictations decide:
            // with the users imported but the files declined, it is not marked as done.
            PostMessageImport(index);
        }
    }
    return ExitInstance();
}

int CEmailImportThread::ExitInstance()
{
    std::optional<QDateTime> since;
    // After a failure since stays empty, so the owner is given no new time.
    if (MailSucceeded(m_Status)) since = m_SinceTime;
    const bool ask = m_bAsk;
    Post([ask, since](CEmailImportOwner* o) { o->OnEmailImportEnd(ask, since); });
    return 0;
}

// Looks for one stem that is free for the dictation and all its companion files. With .txt among
// the extensions, an existing letter.txt rules out letter.dss too. m_TargetFolder must end in a
// separator, as base is appended directly, and chosenStems must hold lower-case paths without
// extension. An empty result means that the name found is too long.
QString CEmailImportThread::GetOutPathName(
    const QString& base, const QSet<QString>& chosenStems, const QStringList& extensions) const
{
    const QString ds2 = QStringLiteral(".ds2");
    const QString name
        = Utils::NextUniqueName(m_TargetFolder + base + QStringLiteral(".dss"), [&](const QString& candidate) {
              const QString stem = Utils::GetNoExt(candidate);
              if (chosenStems.contains(stem.toLower())) return true;
              if (Utils::FilenameInUse(candidate, &ds2)) return true;
              for (const QString& ext : extensions)
                  if (QFileInfo::exists(stem + ext)) return true;
              return false;
          });
    // A long name with a number added may no longer be a file name: no file could be put there.
    const qsizetype stemBytes = Utils::GetFileName(Utils::GetNoExt(name)).toUtf8().size();
    // A stem of 251 bytes with .dss makes 255 and passes; 252 makes 256 and gives the empty
    // string. Bytes are counted in UTF-8, where an umlaut takes two.
    for (const QString& ext : extensions + QStringList {QStringLiteral(".dss")})
        if (stemBytes + ext.toUtf8().size() > kMaxNameBytes) return {};
    return name;
}
