#include "mail/CPop3ImportThread.h"

#include "base/UtilsFileTypes.h"
#include "base/UtilsFolders.h"
#include "base/UtilsPaths.h"
#include "documents/TextFileUtils.h"
#include "mail/MailImportStore.h"
#include "mail/MailModules.h"

#include <QHash>
#include <QSet>

CPop3ImportThread::CPop3ImportThread(platform::CEvent& abort, CEmailImportOwner* owner, bool importUsers, bool ask,
    const QString& targetFolder, const QDateTime& since, const QString& server, int port, const QString& user,
    const QString& password, bool leaveCopy, bool* cancel)
    : CEmailImportThread(abort, owner, importUsers, ask, targetFolder, since)
    , m_Server(server)
    , m_nPort(port)
    , m_User(user)
    , m_Password(password)
    , m_bLeaveCopy(leaveCopy)
    , m_pCancel(cancel)
{ }

CPop3ImportThread::~CPop3ImportThread()
{
    wait();
}

bool CPop3ImportThread::InitInstance()
{
    IMailModules* modules = IMailModules::Get();
    if (m_pController || !modules) {
        m_Status = STATUS_POP3_NO_CONTROLLER;
    } else {
        m_pController = modules->CreatePop3Controller(m_Server, m_nPort, m_User, m_Password);
        if (!m_pController) {
            m_Status = STATUS_POP3_NO_CONTROLLER;
        } else {
            m_TempFolder = Utils::MakeTempDir(QString());
            if (m_TempFolder.isEmpty()) {
                m_Status = STATUS_POP3_NO_TEMP_FOLDER;
            } else {
                if (!m_TempFolder.endsWith(u'/')) m_TempFolder += u'/';
                m_Status = m_pController->InitGetEMailAny(m_MailCount, m_SubjectKeywords, m_SinceTime);
                if (m_Status == STATUS_SUCCESS && m_MailCount == 0) m_Status = STATUS_POP3_NO_MAIL;
            }
        }
    }
    return CEmailImportThread::InitInstance();
}

int CPop3ImportThread::GetEMail(unsigned long, bool& got, QString& textA, QString& subject, QString& textB,
    QString& textC, CFiles& sources, CFiles& targets, QString* userPath, CFiles* userFiles)
{
    got = false;
    if (!m_pController) return STATUS_POP3_NO_CONTROLLER;
    Utils::ClearDirectory(m_TempFolder);
    QDateTime date;
    const int result
        = m_pController->GetNextEMail(m_bLeaveCopy, m_pCancel, m_TempFolder, textB, textC, subject, textA, date);
    // A date in the future moves the since time only to now, so it cannot hide the mails after it.
    if (date.isValid()) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        if (date > now) date = now;
        if (!m_SinceTime.isValid() || date > m_SinceTime) m_SinceTime = date;
    }
    got = result == STATUS_SUCCESS;
    m_bLeftOut = false;
    if (const int why = m_pController->GivenUp()) {
        static const QHash<int, unsigned> kReasons {{mail::GiveUpLargerThanAnnounced, kGivenUpLargerThanAnnouncedId},
            {mail::GiveUpTooLarge, kGivenUpTooLargeId}, {mail::GiveUpTooDeep, kGivenUpTooDeepId},
            {mail::GiveUpBrokenEncoding, kGivenUpBrokenEncodingId}};
        ReportLeft(subject, QString(), kReasons.value(why, kGivenUpBrokenEncodingId));
        got = false;
        return result;
    }

    FileList files;
    if (Utils::GetDirContent(m_TempFolder, &files, -1, Utils::ALL_ATTRIBUTES, true) <= 0) return result;
    // The listing's own order is arbitrary here; by name, a mail gives the same targets on every machine.
    std::sort(files.begin(), files.end(),
        [](const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive) < 0; });

    if (userFiles) userFiles->clear();
    if (userPath) {
        userPath->clear();
        for (const QString& file : files)
            if (Utils::GetFileName(file).compare(QStringLiteral("Users.ini"), Qt::CaseInsensitive) == 0) {
                *userPath = file;
                if (userFiles) userFiles->push_back(file);
                break;
            }
    }
    sources.clear();
    targets.clear();
    // Only what holds what its name says reaches the inbox; the rest is told and left on the server.
    QSet<QString> refused;
    const auto holds = [&](const QString& file) {
        if (refused.contains(file)) return false;
        if (HoldsWhatItsNameSays(file)) return true;
        refused.insert(file);
        ReportLeft(subject, Utils::GetFileName(file),
            TextFileUtils::SupportedTextExtension(file) != -1 ? kLeftNotDocumentId : kLeftNotDictationId);
        return false;
    };
    for (const QString& file : files) {
        if (!Utils::IsDssFileName(file) && !Utils::IsAMRFileName(file)) continue;
        if (!holds(file)) continue;
        const QString base = Utils::GetBaseName(file);
        const QString* text = nullptr;
        for (const QString& other : files)
            if (&other != &file && Utils::GetBaseName(other).compare(base, Qt::CaseInsensitive) == 0
                && TextFileUtils::SupportedTextExtension(other) != -1 && holds(other)) {
                text = &other;
                break;
            }
        QStringList extensions {Utils::GetExt(file)};
        if (text) extensions.append(Utils::GetExt(*text));
        const QString target = GetOutPathName(base, targets, extensions);
        if (target.isEmpty()) continue;
        const QString stem = Utils::GetNoExt(target);
        sources.push_back(file);
        targets.push_back(stem + Utils::GetExt(file));
        if (text) {
            sources.push_back(*text);
            targets.push_back(stem + Utils::GetExt(*text));
        }
    }
    m_bLeftOut = !refused.isEmpty();
    // A mail that gave nothing to place is done with once it was told: it is not fetched again.
    if (m_bLeftOut && sources.empty()) m_pController->EMailImported(true);
    got = true;
    return STATUS_SUCCESS;
}

void CPop3ImportThread::PostMessageImport(unsigned long)
{
    if (m_pController) m_pController->EMailImported(m_bLeftOut);
}

int CPop3ImportThread::ExitInstance()
{
    if (!m_TempFolder.isEmpty()) Utils::RemoveTempDir(m_TempFolder);
    m_TempFolder.clear();
    m_pController.reset();
    return CEmailImportThread::ExitInstance();
}
