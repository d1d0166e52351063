/*
 * Imports dictations from a logged-on mail object on the worker thread. InitInstance borrows that
 * object from the service root, opens the inbox and sets m_MailCount and m_Status. GetEMail then
 * peeks at one mail by index and pairs its attachment paths with target paths, PostMessageImport
 * selects a processed mail again without PEEK, and ExitInstance closes the inbox. A skipped mail
 * gives STATUS_SUCCESS with got false, so a caller has to look at both.
 */
#include "mail/CMapiImportThread.h"

#include "base/UtilsFileTypes.h"
#include "base/UtilsPaths.h"
#include "mail/MailImportStore.h"
#include "mail/MailModules.h"
#include "platform/ServiceRoot.h"

#include <algorithm>

namespace {

QDateTime parseDate(const QString& text)
{
    QDateTime date = QDateTime::fromString(text, Qt::ISODate);
    if (!date.isValid()) date = QDateTime::fromString(text, Qt::RFC2822Date);
    return date;
}

} // namespace

CMapiImportThread::CMapiImportThread(platform::CEvent& abort, CEmailImportOwner* owner, bool importUsers, bool ask,
    const QString& targetFolder, const QDateTime& since, const QString& profile, const QString& password, bool openFlag)
    : CEmailImportThread(abort, owner, importUsers, ask, targetFolder, since)
    , m_Profile(profile)
    , m_Password(password)
    , m_bOpenFlag(openFlag)
{ }

CMapiImportThread::~CMapiImportThread()
{
    // The worker uses the members and overrides of this class, so it has to end before they are
    // destroyed; waiting in the base destructor would be too late.
    wait();
}

bool CMapiImportThread::InitInstance()
{
    if (m_pMail) {
        m_Status = STATUS_MAPI_ALREADY_BOUND;
    } else {
        CPostwellContainer* container = platform::ServiceRoot::get<CPostwellContainer>();
        m_pMail = container ? dynamic_cast<CPostwellIn*>(container->GetMail()) : nullptr;
        if (!m_pMail) {
            m_Status = STATUS_MAPI_NO_MAIL_OBJECT;
        } else if (!m_pMail->IsLoggedOn()) {
            m_Status = STATUS_MAPI_NOT_LOGGED_ON;
        } else {
            const CPostwell::CLogonData logon {m_Profile, m_Password, nullptr, 1000};
            const int count = m_pMail->InOpen(logon, m_bOpenFlag ? 1 : 0);
            // A negative count cast to unsigned long would become a huge number of mails, so it
            // turns into 0 and the inbox counts as empty.
            m_MailCount = count > 0 ? static_cast<unsigned long>(count) : 0;
            m_Status = m_MailCount != 0 ? STATUS_SUCCESS : STATUS_MAPI_INBOX_EMPTY;
        }
    }
    return CEmailImportThread::InitInstance();
}

int CMapiImportThread::GetEMail(unsigned long index, bool& got, QString& textA, QString& subject, QString& textB,
    QString& textC, CFiles& sources, CFiles& targets, QString* userPath, CFiles* userFiles)
{
    got = false;
    if (!m_pMail) return STATUS_MAPI_NO_MAIL_OBJECT;
    if (!m_pMail->IsLoggedOn()) return STATUS_MAPI_NOT_LOGGED_ON;
    if (!m_pMail->InSelect(int(index), CPostwellIn::PEEK)) return STATUS_SUCCESS;
    if (m_NewOnly) {
        const QDateTime date = parseDate(m_pMail->InDate());
        // A mail dated exactly at the since time passes, and one whose date cannot be parsed is
        // not skipped.
        if (date.isValid() && m_SinceTime.isValid() && date < m_SinceTime) return STATUS_SUCCESS;
    }
    const QString mailSubject = m_pMail->InSubject();
    if (!mail::isDictationSubject(mailSubject, m_SubjectKeywords)) return STATUS_SUCCESS;
    textA = m_pMail->InText1();
    subject = mailSubject;
    textB = m_pMail->InText2();
    textC.clear();

    CPostwellIn::CAttachDescrMap map = m_pMail->InGetAttachmentMap();
    if (map.isEmpty()) return STATUS_SUCCESS;
    if (userFiles) userFiles->clear();
    if (userPath) {
        userPath->clear();
        for (const CPostwellIn::CAttachDescr& entry : std::as_const(map))
            if (mail::safeAttachmentName(entry.name).compare(QStringLiteral("Users.ini"), Qt::CaseInsensitive) == 0) {
                *userPath = entry.path;
                if (userFiles) userFiles->push_back(entry.name);
                break;
            }
    }
    sources.clear();
    targets.clear();
    // Has to follow the Users.ini search, as it erases that entry from the map. The groups below
    // point into the map, so it must not change afterwards.
    CPostwellIn::InAttachmentMapRestrictDssTxt(map);
    // The attachments of one base name (a dictation and its text) share one target; names are the
    // sender's, so only their safe form becomes part of a path.
    QList<QPair<QString, QList<const CPostwellIn::CAttachDescr*>>> groups;
    for (const CPostwellIn::CAttachDescr& entry : std::as_const(map)) {
        const QString name = mail::safeAttachmentName(entry.name);
        if (name.isEmpty()) continue;
        const QString base = Utils::GetBaseName(name);
        auto it = std::find_if(groups.begin(), groups.end(),
            [&](const auto& g) { return g.first.compare(base, Qt::CaseInsensitive) == 0; });
        if (it == groups.end()) {
            groups.append({base, {}});
            // The append may move the list's storage, so the iterator is taken anew.
            it = groups.end() - 1;
        }
        it->second.append(&entry);
    }
    QSet<QString> chosen;
    for (const auto& [base, entries] : groups) {
        QStringList extensions;
        for (const auto* entry : entries) extensions.append(Utils::GetExt(mail::safeAttachmentName(entry->name)));
        const QString target = GetOutPathName(base, chosen, extensions);
        if (target.isEmpty()) continue;
        // A target chosen for this mail need not exist in the folder yet; its remembered stem
        // keeps a later group off the same path.
        chosen.insert(Utils::GetNoExt(target).toLower());
        // With letter.dss and LETTER.txt in one group and the target letter.dss, the files become
        // letter.dss and letter.txt. Entry i of sources belongs to entry i of targets.
        for (const auto* entry : entries) {
            sources.push_back(entry->path);
            targets.push_back(Utils::GetNoExt(target) + Utils::GetExt(mail::safeAttachmentName(entry->name)));
        }
    }
    // Also reached with both lists empty, as for a mail that carries only Users.ini.
    got = true;
    return STATUS_SUCCESS;
}

void CMapiImportThread::PostMessageImport(unsigned long index)
{
    if (m_pMail && m_pMail->IsLoggedOn()) m_pMail->InSelect(int(index), CPostwellIn::NO_ATTACHMENTS);
}

int CMapiImportThread::ExitInstance()
{
    if (m_pMail) m_pMail->InClose();
    // The object is borrowed, so it is not deleted here; while the pointer is set, InitInstance
    // answers STATUS_MAPI_ALREADY_BOUND.
    m_pMail = nullptr;
    m_SinceTime = m_StartTime;
    return CEmailImportThread::ExitInstance();
}
