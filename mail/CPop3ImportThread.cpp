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
    HoldPending();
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
    QList<CEmailImportLeft> left;
    if (const int why = m_pController->GivenUp()) {
        static const QHash<int, unsigned> kReasons {{mail::GiveUpLargerThanAnnounced, kGivenUpLargerThanAnnouncedId},
            {mail::GiveUpTooLarge, kGivenUpTooLargeId}, {mail::GiveUpTooDeep, kGivenUpTooDeepId},
            {mail::GiveUpBrokenEncoding, kGivenUpBrokenEncodingId}, {mail::GiveUpCut, kGivenUpCutId}};
        Leave(left, QString(), kReasons.value(why, kGivenUpBrokenEncodingId));
        ReportLeft(subject, left);
        got = false;
        return result;
    }
    // Attachments whose names were refused: a dictation among them is told, never dropped.
    for (const QString& name : m_pController->RefusedNames()) Leave(left, name, kLeftNameRefusedId);

    FileList files;
    if (Utils::GetDirContent(m_TempFolder, &files, -1, Utils::ALL_ATTRIBUTES, true) <= 0) {
        ReportLeft(subject, left);
        // Only names refused: done with once told, as a mail with nothing else to place.
        if (result == STATUS_SUCCESS && !left.isEmpty()) m_pController->EMailImported(true);
        return result;
    }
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
    // The text documents of each base name (case ignored), in listing order: one look per dictation.
    QHash<QString, QList<std::size_t>> textsOf;
    for (std::size_t i = 0; i < files.size(); ++i)
        if (TextFileUtils::SupportedTextExtension(files[i]) != -1)
            textsOf[Utils::GetBaseName(files[i]).toLower()].append(i);
    // Only what holds what its name says reaches the inbox; the rest is told and left on the server. A
    // dictation cut short gives nothing of its mail.
    QHash<QString, Content> contents;
    bool cut = false;
    const auto contentOf = [&](const QString& file) {
        auto it = contents.find(file);
        if (it == contents.end()) {
            it = contents.insert(file, ContentOf(file));
            if (*it == Content::Foreign)
                Leave(left, Utils::GetFileName(file),
                    TextFileUtils::SupportedTextExtension(file) != -1 ? kLeftNotDocumentId : kLeftNotDictationId);
            if (*it == Content::Cut && !cut) {
                cut = true;
                left = {};
                Leave(left, Utils::GetFileName(file), kGivenUpDictationCutId);
            }
        }
        return *it;
    };
    QSet<QString> chosen;
    for (std::size_t i = 0; i < files.size() && !cut; ++i) {
        const QString& file = files[i];
        if (!Utils::IsDssFileName(file) && !Utils::IsAMRFileName(file)) {
            // A dictation whose name lost its extension in its safe form ("x.dss." is "x.dss_") is told.
            const QString sent = m_pController->SentName(file);
            QString bare = sent.mid(std::max(sent.lastIndexOf(u'/'), sent.lastIndexOf(u'\\')) + 1);
            while (bare.endsWith(u'.') || bare.endsWith(u' ')) bare.chop(1);
            if (Utils::IsDssFileName(bare) || Utils::IsAMRFileName(bare))
                Leave(left, Utils::GetFileName(file), kLeftNameChangedId);
            continue;
        }
        if (contentOf(file) != Content::Holds) continue;
        const QString base = Utils::GetBaseName(file);
        const QString* text = nullptr;
        for (const std::size_t t : textsOf.value(base.toLower()))
            if (t != i && contentOf(files[t]) == Content::Holds) {
                text = &files[t];
                break;
            }
        if (cut) break;
        QStringList extensions {Utils::GetExt(file)};
        if (text) extensions.append(Utils::GetExt(*text));
        const QString target = GetOutPathName(base, chosen, extensions);
        if (target.isEmpty()) {
            Leave(left, Utils::GetFileName(file), kLeftNoFreeNameId);
            continue;
        }
        const QString stem = Utils::GetNoExt(target);
        chosen.insert(stem.toLower());
        sources.push_back(file);
        targets.push_back(stem + Utils::GetExt(file));
        if (text) {
            sources.push_back(*text);
            targets.push_back(stem + Utils::GetExt(*text));
        }
    }
    if (cut) {
        sources.clear();
        targets.clear();
        if (userFiles) userFiles->clear();
        if (userPath) userPath->clear();
    }
    ReportLeft(subject, left);
    m_bLeftOut = !left.isEmpty();
    // A mail that gave nothing to place is done with once it was told: it is not fetched again.
    if (m_bLeftOut && sources.empty()) m_pController->EMailImported(true);
    if (!sources.empty() || (userPath && !userPath->isEmpty())) m_PendingDate = date;
    got = true;
    return STATUS_SUCCESS;
}

void CPop3ImportThread::PostMessageImport(unsigned long)
{
    m_PendingDate = QDateTime();
    if (m_pController) m_pController->EMailImported(m_bLeftOut);
}

void CPop3ImportThread::HoldPending()
{
    if (m_PendingDate.isValid() && (!m_HeldSince.isValid() || m_PendingDate < m_HeldSince)) m_HeldSince = m_PendingDate;
    m_PendingDate = QDateTime();
}

int CPop3ImportThread::ExitInstance()
{
    // The next run lists the mails dated after the since time: a mail not done with is among them again.
    HoldPending();
    if (m_HeldSince.isValid() && (!m_SinceTime.isValid() || m_SinceTime >= m_HeldSince))
        m_SinceTime = m_HeldSince.addSecs(-1);
    if (!m_TempFolder.isEmpty()) Utils::RemoveTempDir(m_TempFolder);
    m_TempFolder.clear();
    m_pController.reset();
    return CEmailImportThread::ExitInstance();
}
