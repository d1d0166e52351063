/*
 * Shows a list of the dictations reported by a monitoring pass. The constructor scans the events
 * for new statuses and new releases, and the two flags it sets decide the title, the columns and
 * the cells. OnInitDialog, called from DoModal, then builds the columns and lets ListItems add a
 * row for each event with a file. The text helpers take paths and logs from the client, so the
 * client and the event list must both live until the rows are filled.
 */
#include "history/dialogs/CFileNotification.h"

#include "base/UtilsStrings.h"
#include "controls/CListCtrl2.h"
#include "controls/SubclassDlgItem.h"
#include "dictfile/DictationHeader.h"
#include "dictfile/DictationShell.h"
#include "platform/DialogTemplate.h"
#include "platform/GuiBridge.h"
#include "platform/MessageCodes.h"
#include "users/CGGlobalData.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>

CFileNotification::CFileNotification(
    const CDssMonitoring::MonitorList* events, CCollaborationClient& client, QWidget* parent)
    : QDialog(parent)
    , m_client(client)
    , m_events(events)
{
    // A null list leaves both flags at 0, and the dialog then has just the box and file columns
    // and no rows.
    if (m_events) {
        for (const tagMONITORELEMENT& e : *m_events) {
            if (e.state == tagMONITORELEMENT::ELEMENT_NEW) m_bFinished = 1;
            if (e.docRelease == RELEASE_NEW) m_bRelease = 1;
        }
    }
    platform::loadDialogTemplate(IDD, this);
    m_list = new CListCtrl2(QStringLiteral("FileNotificationList"));
    if (!SubclassDlgItem(m_list, IDC_LIST, this)) {
        // The later steps test m_list, so the dialog still opens without its list.
        delete m_list;
        m_list = nullptr;
    }
    platform::connectOkCancel(this);
}

CFileNotification::~CFileNotification() = default;

bool CFileNotification::OnInitDialog()
{
    // A repeated call would add the columns and rows a second time.
    if (m_initialised) return true;
    m_initialised = true;
    SetDlgTitle();
    if (m_list) {
        // The factors add up to 1 in either layout. A width of 500 gives 100, 200 and 200 with one
        // optional column, or 100, 200, 100 and 100 with both. The order of the add calls must
        // match the order in which ListItems fills its cells.
        const double w = m_list->frameGeometry().width();
        auto add = [&](unsigned caption, double factor) {
            m_list->InsertColumn(Utils::LoadStringA(caption), 0, int(w * factor), -1);
        };
        add(IDS_COL_BOX, 0.2);
        add(IDS_COL_FILE, 0.4);
        if (m_bFinished) add(IDS_COL_STATUS, m_bRelease ? 0.2 : 0.4);
        if (m_bRelease) add(IDS_COL_RELEASE, m_bFinished ? 0.2 : 0.4);
        ListItems();
    }
    VoidControls();
    if (m_list) {
        m_list->StoreDefault();
        m_list->Restore();
    }
    return true;
}

int CFileNotification::DoModal()
{
    platform::Prompt prompt
        = platform::Prompt::chooser(QStringLiteral("CFileNotification"), {platform::IDOK}, platform::IDOK);
    // The rows are built inside the callback, so logs are read only when the bridge runs the
    // dialog.
    return platform::GuiBridge::ask(prompt, [this] {
        OnInitDialog();
        return exec() == QDialog::Accepted ? int(platform::IDOK) : int(platform::IDCANCEL);
    });
}

// Picks the title from the two flags. With neither set, or with no text label in the template, the
// title from the template remains.
void CFileNotification::SetDlgTitle()
{
    auto* text = platform::dialogControl<QLabel>(this, IDC_TEXT);
    if (!text) return;
    text->setText(QString());
    if (m_bRelease)
        setWindowTitle(Utils::LoadStringA(m_bFinished ? IDS_TITLE_BOTH : IDS_TITLE_RELEASES));
    else if (m_bFinished)
        setWindowTitle(Utils::LoadStringA(IDS_TITLE_FINISHED));
}

void CFileNotification::VoidControls()
{
    for (int id : {int(IDC_EXTRA), int(platform::IDCANCEL)})
        if (QWidget* w = platform::dialogControl<QWidget>(this, id)) w->hide();
}

QString CFileNotification::getFolder(USERBOX box)
{
    switch (box) {
    case BOX_INBOX: return Utils::LoadStringA(IDS_INBOX);
    case BOX_WORKBOX: return Utils::LoadStringA(IDS_WORKBOX);
    case BOX_OUTBOX: return Utils::LoadStringA(IDS_OUTBOX);
    case BOX_ARCHIVE: return Utils::LoadStringA(IDS_ARCHIVE);
    // An unknown box gives an empty first cell; the row is still listed.
    default: return QString();
    }
}

QString CFileNotification::getFileName(const tagMONITORELEMENT& e) const
{
    const QString none;
    QString folder;
    switch (e.userBox) {
    case BOX_INBOX: folder = m_client.GetUserInBoxPath(none); break;
    case BOX_WORKBOX: folder = m_client.GetUserWorkBoxPath(none); break;
    case BOX_OUTBOX: folder = m_client.GetUserOutBoxPath(none); break;
    case BOX_ARCHIVE: folder = m_client.GetUserArchivePath(none); break;
    default: return QString();
    }
    if (folder.isEmpty()) return e.file;
    QString root = QDir::cleanPath(folder);
    // The closing slash makes the prefix end at a folder name: with the box /a/in, the file
    // /a/in/x/b.dss becomes x/b.dss, but /a/in2/b.dss does not match and stays whole. A root of
    // "/" already ends in one.
    if (!root.endsWith(u'/')) root += u'/';
    const QString file = QDir::cleanPath(e.file);
    // A file that no longer lies under its box (the box was moved meanwhile) keeps its full path.
    if (!file.startsWith(root) || file.size() == root.size()) return e.file;
    return file.mid(root.size());
}

// Reads the last record of the file's log and gives its status, followed by the operation if that
// has a name. No log, no readable record or a status value that fails the check gives an empty
// text.
QString CFileNotification::getDsstatus(const QString& file) const
{
    const QString log = m_client.LogFileNameOfDssFileName(file);
    if (log.isEmpty()) return QString();
    CCollaborationClient::CDescrRecord r;
    r.reset();
    if (!r.ReadLast(log) || !CDssHeader::CheckStatusValue(r.m_PostStatus)) return QString();
    QString text = CDssContainer::GetStatusString(r.m_PostStatus);
    const QString op = CCollaborationClient::GetOPName(r.m_Operation);
    if (!op.isEmpty()) text += QStringLiteral(", ") + op;
    return text;
}

QString CFileNotification::getRelease(const QString& file) const
{
    unsigned state = 0;
    QString name;
    if (IDocLogQueries* q = IDocLogQueries::Installed()) {
        if (!q->LastRelease(file, m_client, state, name)) {
            // Drops whatever the failed query may have written; state 0 then selects the general
            // released text, as it also does when no query object is installed.
            state = 0;
            name.clear();
        }
    }
    const QString what = state == 0 ? Utils::LoadStringA(IDS_RELEASED) : CGGlobalData::GetReleaseStatus(state);
    return what + QStringLiteral(", ") + name;
}

void CFileNotification::ListItems()
{
    if (!m_events || !m_list) return;
    int row = 0;
    for (const tagMONITORELEMENT& e : *m_events) {
        if (e.file.isEmpty()) continue;
        // The position returned by the list is used for the other cells, as it need not equal the
        // one asked for.
        const int at = m_list->InsertItem(row, getFolder(e.userBox));
        if (at < 0) continue;
        // Counting the columns up keeps the cells under their headings: a release goes to column 3
        // if the status column exists and to column 2 if not. An event lacking one kind of news
        // gets a blank there.
        int column = 1;
        m_list->SetItemText(at, column++, getFileName(e));
        if (m_bFinished)
            m_list->SetItemText(
                at, column++, e.state == tagMONITORELEMENT::ELEMENT_NEW ? getDsstatus(e.file) : QStringLiteral(" "));
        if (m_bRelease)
            m_list->SetItemText(at, column++, e.docRelease == RELEASE_NEW ? getRelease(e.file) : QStringLiteral(" "));
        ++row;
    }
}
