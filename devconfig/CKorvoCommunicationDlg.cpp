/*
 * Loads a card's recipients and mail texts into a dialog, keeps the edited state in two maps and a
 * recipient list, and writes it back to a temporary copy of the card's file. Hidden row keys tie
 * the list control to the data: a row's key leads through m_mapItemKeys to an ident, and the ident
 * to a record. SetNewData rebuilds all of this when the dialog opens and on card notices, which
 * arrive through s_pOpen. OnSaveMMCSettings is the one way back to the copy, and done() ends the
 * registration and wipes the transfer values on closing.
 */
#include "devconfig/CKorvoCommunicationDlg.h"

#include "base/CGErrBox.h"
#include "base/UtilsStrings.h"
#include "cards/CMMCContainerEx.h"
#include "devconfig/CKorvoSmtp.h"
#include "platform/DialogTemplate.h"
#include "platform/GuiBridge.h"
#include "platform/MessageCodes.h"
#include "platform/MessageFormat.h"
#include "users/UserContainer.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>

// A QPointer turns null when the dialog is destroyed, so a late card notice finds nobody instead
// of a dangling pointer.
QPointer<CKorvoCommunicationDlg> CKorvoCommunicationDlg::s_pOpen;

namespace {

// Keys in the transfer map. Loading and saving share these constants, so a changed spelling would
// no longer find the values of existing files.
const QString kCommSubject = QStringLiteral("SMTP_SUBJECT");
const QString kCommBody = QStringLiteral("SMTP_BODY");
const QString kCommSignature = QStringLiteral("SMTP_SIGNATUR");

// A multi-line edit holds at most max characters, as a single-line edit's own limit does.
void limitPlainText(QPlainTextEdit* edit, int max)
{
    // The edit is also the context object, so the connection ends with it. A line break counts as
    // one character here.
    QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [edit, max] {
        const QString t = edit->toPlainText();
        if (t.size() <= max) return;
        // setPlainText would emit textChanged and enter this handler again. It also resets the
        // cursor, which is why the cursor is then moved to the end, where the user can go on
        // typing.
        const QSignalBlocker block(edit);
        edit->setPlainText(t.left(max));
        edit->moveCursor(QTextCursor::End);
    });
}

} // namespace

// Two descriptors, authors and typists, name the same list control, because both kinds of
// recipient share one list. The delete and default button ids are set on the author descriptor
// only, which does the list work for both.
CKorvoCommunicationDlg::CKorvoCommunicationDlg(bool ownSmtp, QWidget* parent)
    : QDialog(parent)
    , CKorvoConfig(2)
    , CDataExchangeWnd(this)
    , m_pCards(AfxGetMMCContainerExAppPtr())
    , m_pUsers(AfxGetUserContainerAppPtr())
    , m_bOwnSmtp(ownSmtp)
{
    const QString title = Utils::LoadStringA(IDS_RECEIVER);
    CDESCR& authors = DESCR(0);
    authors.m_nIdStandard = 1273;
    authors.m_nIdDelete = 1281;
    authors.m_nIdBox = IDC_COMBO_AUTOR;
    authors.m_nIdList = IDC_LIST;
    authors.m_strTitle = title;
    authors.m_nMaxItems = kMaxRecipients;
    CDESCR& typists = DESCR(1);
    typists.m_nIdBox = IDC_COMBO_SCHREIBKRAFT;
    typists.m_nIdList = IDC_LIST;
    typists.m_strTitle = title;
    typists.m_nMaxItems = kMaxRecipients;
}

// Repeats the clean-up of done() for a dialog that is destroyed without having been closed through
// it.
CKorvoCommunicationDlg::~CKorvoCommunicationDlg()
{
    endRegistration();
    KorvoTransfer::Wipe(m_mapTransfer);
}

void CKorvoCommunicationDlg::DoDataExchange(CDataExchange* pDX)
{
    // Only descriptor 0 gets the list control. list() returns this one, and the typist descriptor
    // has to be handed it explicitly.
    DDX_Control(pDX, IDC_LIST, DESCR(0).m_List);
}

bool CKorvoCommunicationDlg::OnInitDialog()
{
    // The template, columns and connections are set up once. A second call only registers and
    // loads again; connecting twice would run each handler twice per click.
    if (!m_bCreated) {
        if (!platform::loadDialogTemplate(unsigned(IDD), this)) {
            qWarning("communication settings: no dialog template %d", int(IDD));
            return false;
        }
        // Attaches the list control through DoDataExchange, so it has to come before the
        // descriptors' Init and the column calls.
        if (!UpdateData(false)) return false;
        m_bCreated = true;
        DESCR(0).Init(this, false);
        DESCR(1).Init(this, true);
        CXListCtrl& l = list();
        // Column 1 carries the row's item key, such as "g2" or "a3". It is one pixel wide because
        // the key is for lookups, not for the user.
        l.InsertColumn(1, QString());
        l.setColumnWidth(0, 200);
        l.setColumnWidth(1, 1);
        if (auto* e = platform::dialogControl<QLineEdit>(this, IDC_SUBJECT)) e->setMaxLength(kMaxSubject);
        if (auto* e = platform::dialogControl<QPlainTextEdit>(this, IDC_BODY)) limitPlainText(e, kMaxBody);
        if (auto* e = platform::dialogControl<QPlainTextEdit>(this, IDC_SIGNATURE)) limitPlainText(e, kMaxSignature);

        auto button = [this](int id, void (CKorvoCommunicationDlg::*handler)()) {
            if (auto* b = platform::dialogControl<QAbstractButton>(this, id))
                connect(b, &QAbstractButton::clicked, this, handler);
        };
        button(IDC_DEFAULT, &CKorvoCommunicationDlg::OnDefault);
        button(IDC_DELETE, &CKorvoCommunicationDlg::OnDelete);
        button(IDC_KORVO_SMTP, &CKorvoCommunicationDlg::OnKorvoSmtp);
        button(platform::IDOK, &CKorvoCommunicationDlg::OnOK);
        button(platform::IDCANCEL, &CKorvoCommunicationDlg::OnCancel);
        // activated comes only from a user's choice, not from setCurrentIndex, so the reset does
        // not start another round. The choice is taken first, because the close-up handler puts
        // the box back on entry 0.
        if (auto* box = platform::dialogControl<QComboBox>(this, IDC_COMBO_AUTOR))
            connect(box, &QComboBox::activated, this, [this] {
                OnSelEndOKComboAutor();
                OnCloseUpComboAutor();
            });
        if (auto* box = platform::dialogControl<QComboBox>(this, IDC_COMBO_SCHREIBKRAFT))
            connect(box, &QComboBox::activated, this, [this] {
                OnSelEndOKComboSchreibkraft();
                OnCloseUpComboSchreibkraft();
            });
    }
    // Set before registering, so that a card notice arriving from then on finds this dialog.
    s_pOpen = this;
    if (m_pCards) m_pCards->RegisterMMCDeviceChange(this);
    // Loads as if a card were there; SetNewData checks for itself whether one can be read.
    SetNewData(1);
    return true;
}

int CKorvoCommunicationDlg::DoModal()
{
    platform::Prompt prompt = platform::Prompt::chooser(
        QStringLiteral("CKorvoCommunicationDlg"), {platform::IDOK, platform::IDCANCEL}, platform::IDCANCEL);
    const int answer = platform::GuiBridge::ask(prompt, [this] {
        // A failed set-up ends as Cancel without the dialog being shown.
        if (!OnInitDialog()) return int(platform::IDCANCEL);
        return exec() == platform::IDOK ? int(platform::IDOK) : int(platform::IDCANCEL);
    });
    // The answer may come from the bridge rather than from exec(), so whatever is not IDOK counts
    // as Cancel.
    return answer == platform::IDOK ? int(platform::IDOK) : int(platform::IDCANCEL);
}

QString CKorvoCommunicationDlg::text(int id) const
{
    QWidget* w = GetDlgItem(this, id);
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    if (auto* e = qobject_cast<QPlainTextEdit*>(w)) {
        // The section's multi-line form ends its lines with CR LF; a bare LF would break the file.
        QString t = e->toPlainText();
        // The pairs are folded first so that each stays one line break: replacing CR alone first
        // would turn "a\r\nb" into two breaks. After that, each LF can safely become CR LF.
        t.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
        return t.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    }
    return QString();
}

// The counterpart of text(): CR LF from the file becomes the LF that the multi-line edit works
// with. An id without a matching control is ignored.
void CKorvoCommunicationDlg::setText(int id, const QString& value)
{
    QWidget* w = GetDlgItem(this, id);
    if (auto* e = qobject_cast<QLineEdit*>(w)) e->setText(value);
    if (auto* e = qobject_cast<QPlainTextEdit*>(w))
        e->setPlainText(QString(value).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

QString CKorvoCommunicationDlg::shownName(const CMMCContainer::CRecipient& r) const
{
    // A recipient that is still a user shows the name the card holds; one that is not, in brackets.
    if (m_pUsers) {
        // Users are matched by ident, not by name, so a renamed user still counts as known.
        // Without a user container the search is skipped and the name comes out in brackets.
        const auto* users = static_cast<const CGUser*>(m_pUsers);
        for (unsigned i = 0; i < users->GetUserCount(); ++i) {
            const CGUserData* u = users->GetUserDataByIndex(i);
            if (u && u->m_Ident == r.m_strIdent) return r.m_strName;
        }
    }
    return u'[' + r.m_strName + u']';
}

// Offers the users of one role and records how to find them again. The first author with a mail
// address gets key "a1" and appears as "Name   [a1]"; typists get "s1", "s2" and so on. The
// prefixes keep both boxes and the card's own "g" keys apart in the one key map.
void CKorvoCommunicationDlg::FillComboBox(unsigned boxId, bool authors)
{
    auto* box = platform::dialogControl<QComboBox>(this, int(boxId));
    if (!box) return;
    box->clear();
    const QString none = CUserContainer::EmptyItem();
    box->addItem(none);
    m_mapCandidates.insert(none, CMMCContainer::CRecipient {none, none, QString()});
    // The empty entry maps to itself, so it can be looked up like a user.
    m_mapItemKeys.insert(none, none);
    if (m_pUsers) {
        const auto* users = static_cast<const CGUser*>(m_pUsers);
        int count = 0;
        for (unsigned i = 0; i < users->GetUserCount(); ++i) {
            const CGUserData* u = users->GetUserDataByIndex(i);
            // Skipped users do not advance the count, so the keys run without gaps.
            if (!u || u->IsDummy() || u->IsAuthor() != authors || u->m_Email.isEmpty()) continue;
            const QString key = QString::asprintf("%s%d", authors ? "a" : "s", ++count);
            const QString name = u->m_Name.isEmpty() ? u->m_Ident : u->m_Name;
            m_mapCandidates.insert(u->m_Ident, CMMCContainer::CRecipient {u->m_Ident, name, u->m_Email});
            m_mapItemKeys.insert(key, u->m_Ident);
            box->addItem(name + QStringLiteral("   [") + key + u']');
        }
    }
    // Inserted last but at index 0: the box rests on this hint, and the empty entry moves to index
    // 1.
    box->insertItem(0,
        platform::formatMessage(
            Utils::LoadStringA(KorvoLists::IDS_LIMIT_HINT), {Utils::LoadStringA(IDS_RECEIVER), kMaxRecipients}));
    box->setCurrentIndex(0);
}

// Rebuilds the combo boxes, list and texts for a card, or empties the controls for 0. The maps are
// cleared before FillComboBox, which fills them again; clearing later would lose the candidates.
bool CKorvoCommunicationDlg::SetNewData(int card)
{
    m_mapCandidates.clear();
    m_mapItemKeys.clear();
    FillComboBox(IDC_COMBO_AUTOR, true);
    FillComboBox(IDC_COMBO_SCHREIBKRAFT, false);
    CXListCtrl& l = list();
    l.DeleteAllItems();
    // Without a card the function returns before it touches m_Recipients or m_mapTransfer.
    if (!card) {
        for (int id : {int(IDC_SUBJECT), int(IDC_BODY), int(IDC_SIGNATURE)}) setText(id, QString());
        return true;
    }

    m_Recipients = CMMCContainer::CRecipientList();
    const QString head = GetDssHeadFileName(), conf = GetMMCConfIni();
    bool copies = false;
    if (!m_pCards || !m_pCards->CheckMmc(false, true) || head.isEmpty() || conf.isEmpty()) {
        if (m_pCards) m_pCards->RemoveTempCopies();
    } else {
        copies = m_pCards->CreateTempCopies(head, conf);
    }
    CMMCContainer::CRecipientList read;
    if (copies) {
        // The lock is held while the paths are fetched and the file is read, and released before
        // the controls are filled. Index 1 is the configuration file, the second name given to
        // CreateTempCopies.
        CMMCContainerEx::CopiesLock hold(*m_pCards);
        const CFiles paths = m_pCards->TempCopies();
        copies = paths.size() >= 2;
        if (copies) {
            // Read into a local list, so that an incomplete default does not reach m_Recipients.
            CMMCContainer::ReadRecipientSect(read, paths[1]);
            // Wiped before reading, so that values of the card before do not mix with the new
            // ones.
            KorvoTransfer::Wipe(m_mapTransfer);
            CMMCContainer::ReadTransferSect(m_mapTransfer, paths[1]);
        }
    }
    if (!copies) {
        DESCR(0).DeleteAllItems(true);
        return true;
    }
    setText(IDC_SUBJECT, m_mapTransfer[kCommSubject]);
    setText(IDC_BODY, m_mapTransfer[kCommBody]);
    setText(IDC_SIGNATURE, m_mapTransfer[kCommSignature]);

    const QString none = DESCR(0).GetEmptyItemText();
    int number = 0;
    const CMMCContainer::CRecipient& first = read.m_First;
    // A default needs ident, name and address. If one is missing, the empty entry stands in its
    // place and m_First stays blank.
    if (!first.m_strIdent.isEmpty() && !first.m_strName.isEmpty() && !first.m_strAddress.isEmpty()) {
        number = 1;
        l.InsertItem(0, shownName(first));
        l.SetItemText(0, 1, QStringLiteral("g1"));
        DESCR(0).SetStandardItem(0);
        m_Recipients.m_First = first;
        m_mapItemKeys.insert(QStringLiteral("g1"), first.m_strIdent);
    } else {
        l.InsertItem(0, none);
        l.SetItemText(0, 1, none);
        DESCR(0).SetStandardItem(0);
    }
    for (const CMMCContainer::CRecipient& r : read.m_mapOthers) {
        // The number gives both key and row: with a complete default, which is "g1" in row 0, the
        // next recipient gets "g2" in row 1.
        const QString key = QString::asprintf("g%d", ++number);
        const int row = l.InsertItem(number - 1, shownName(r));
        l.SetItemText(row, 1, key);
        m_mapItemKeys.insert(key, r.m_strIdent);
        m_Recipients.m_mapOthers.insert(r.m_strIdent, r);
    }
    if (l.GetItemCount() == 0) l.InsertItem(0, none);
    return true;
}

// Cancel is not in this list, so the dialog can still be closed while no card is there.
void CKorvoCommunicationDlg::Enable(int enable)
{
    for (int id :
        {int(IDC_SUBJECT), int(IDC_BODY), int(IDC_SIGNATURE), int(IDC_COMBO_SCHREIBKRAFT), int(IDC_COMBO_AUTOR),
            int(IDC_DEFAULT), int(IDC_DELETE), int(IDC_LIST), int(IDC_KORVO_SMTP), int(platform::IDOK)})
        if (QWidget* w = GetDlgItem(this, id)) w->setEnabled(enable != 0);
    if (!enable) list().DeleteAllItems();
}

void CKorvoCommunicationDlg::OnMmcDeviceChange(int card)
{
    CKorvoCommunicationDlg* dialog = s_pOpen.data();
    if (!dialog) return;
    // Data first, then the controls: on arrival they are enabled only once the new card's content
    // is in them.
    dialog->SetNewData(card);
    dialog->Enable(card);
}

bool CKorvoCommunicationDlg::event(QEvent* e)
{
    if (e->type() != CMMCDeviceChangeEvent::eventType()) return QDialog::event(e);
    // An event that reaches a dialog which is no longer the open one is swallowed without effect.
    // Otherwise the ARRIVED bit decides between loading (1) and emptying (0).
    if (s_pOpen == this) {
        const auto* change = static_cast<const CMMCDeviceChangeEvent*>(e);
        OnMmcDeviceChange((change->wParam() & CMMCDeviceChangeEvent::ARRIVED) ? 1 : 0);
    }
    return true;
}

// ---- the list ----

void CKorvoCommunicationDlg::OnCloseUpComboAutor()
{
    if (auto* box = platform::dialogControl<QComboBox>(this, IDC_COMBO_AUTOR)) box->setCurrentIndex(0);
}

void CKorvoCommunicationDlg::OnCloseUpComboSchreibkraft()
{
    if (auto* box = platform::dialogControl<QComboBox>(this, IDC_COMBO_SCHREIBKRAFT)) box->setCurrentIndex(0);
}

void CKorvoCommunicationDlg::OnSelEndOKComboAutor()
{
    onSelEndOK(true);
}

void CKorvoCommunicationDlg::OnSelEndOKComboSchreibkraft()
{
    onSelEndOK(false);
}

// Adds the chosen user to the list and the same recipient to m_Recipients. A typist goes into the
// author descriptor's list, hence the extra &l. The key that comes back, say "a3", gives the
// ident, and the ident gives the record.
void CKorvoCommunicationDlg::onSelEndOK(bool authors)
{
    CXListCtrl& l = list();
    QString key;
    const int row = authors ? DESCR(0).AddComboItem(true, nullptr, &key) : DESCR(1).AddComboItem(true, &l, &key);
    if (row < 0) return;
    const QString none = DESCR(0).GetEmptyItemText();
    if (l.GetItemText(row, 0) == none) {
        // The empty entry is no recipient.
        l.SetItemText(row, 1, none);
        return;
    }
    l.SetItemText(row, 1, key);
    if (key.isEmpty()) return;
    const QString ident = m_mapItemKeys.value(key);
    const CMMCContainer::CRecipient record = m_mapCandidates.value(ident);
    // The only row in the list becomes the default; later ones join the others.
    if (l.GetItemCount() == 1) {
        DESCR(0).SetStandardItem(row);
        m_Recipients.m_First = record;
    } else {
        m_Recipients.m_mapOthers.insert(ident, record);
    }
}

// Swaps the default with the selected recipient. With A as default and B and C as others, choosing
// B leaves B as default and A and C as others. Choosing the empty entry leaves no default, and A
// joins the others.
void CKorvoCommunicationDlg::OnDefault()
{
    CXListCtrl& l = list();
    const int row = l.GetCurSel();
    if (row < 0 || row == CKorvoListDescr::GetStandardItem(&l)) return;
    DESCR(0).SetStandardItem(row);
    const CMMCContainer::CRecipient former = m_Recipients.m_First;
    if (l.GetItemText(row, 0) == DESCR(0).GetEmptyItemText()) {
        m_Recipients.m_First = CMMCContainer::CRecipient();
    } else {
        const QString ident = m_mapItemKeys.value(l.GetItemText(row, 1));
        m_Recipients.m_First = m_Recipients.m_mapOthers.take(ident);
    }
    // Without a former default there is nothing to move; inserting it would add a recipient under
    // an empty ident.
    if (!former.m_strIdent.isEmpty()) m_Recipients.m_mapOthers.insert(former.m_strIdent, former);
}

void CKorvoCommunicationDlg::OnDelete()
{
    CXListCtrl& l = list();
    const int row = l.GetCurSel();
    if (row < 0 || row >= l.GetItemCount()) return;
    // Both values are read before DeleteItem, since the row index means another row, or none,
    // afterwards.
    const bool wasDefault = row == CKorvoListDescr::GetStandardItem(&l);
    const QString key = l.GetItemText(row, 1);
    // If the row was not deleted, m_Recipients stays as it is, so list and data still agree.
    if (!DESCR(0).DeleteItem(row)) return;
    const QString none = DESCR(0).GetEmptyItemText();
    if (wasDefault) {
        // Item 0 is now the default: its recipient, or nobody.
        const QString first = l.GetItemCount() > 0 ? l.GetItemText(0, 0) : none;
        if (first == none)
            m_Recipients.m_First = CMMCContainer::CRecipient();
        else
            m_Recipients.m_First = m_Recipients.m_mapOthers.take(m_mapItemKeys.value(l.GetItemText(0, 1)));
    } else {
        // An ordinary recipient is found through its key, as the shown name may be bracketed and
        // need not be unique.
        m_Recipients.m_mapOthers.remove(m_mapItemKeys.value(key));
    }
}

// ---- saving and closing ----

bool CKorvoCommunicationDlg::OnSaveMMCSettings()
{
    // The texts enter the map before the card is checked, so the map holds them even when saving
    // fails.
    m_mapTransfer.insert(kCommSubject, text(IDC_SUBJECT));
    m_mapTransfer.insert(kCommBody, text(IDC_BODY));
    m_mapTransfer.insert(kCommSignature, text(IDC_SIGNATURE));
    const QString head = GetDssHeadFileName(), conf = GetMMCConfIni();
    // The order matters: copies are made only once there is a card and both file names are known.
    if (!m_pCards || !m_pCards->CheckMmc(false, true) || head.isEmpty() || conf.isEmpty()
        || !m_pCards->CreateTempCopies(head, conf)) {
        CGErrBox::GetErrBox().ErrBox(CGErrBox::Warning, IDS_CARD_NOT_READY);
        return false;
    }
    bool written = false;
    {
        CMMCContainerEx::CopiesLock hold(*m_pCards);
        const CFiles copies = m_pCards->TempCopies();
        if (copies.size() < 2) {
            CGErrBox::GetErrBox().ErrBox(CGErrBox::Warning, IDS_CARD_NOT_READY);
            return false;
        }
        written = CMMCContainer::WriteTransferSect(m_mapTransfer, copies[1]);
        // The call stands before "&& written" so that it runs even if the step before failed,
        // while one failure still makes the result false.
        written = CMMCContainer::WriteRecipientSect(m_Recipients, copies[1]) && written;
        written = CMMCContainer::FlushIniFile(copies[1]) && written;
    }
    if (!written) {
        // The message names the card's file, not the temporary copy that was written to.
        CGErrBox::GetErrBox().ErrBox(CGErrBox::Warning, IDS_WRITE_FAILED, {QDir::toNativeSeparators(conf)});
        return false;
    }
    return true;
}

void CKorvoCommunicationDlg::OnKorvoSmtp()
{
    // Saving first puts the current texts into the map that the next dialog receives. If it fails,
    // that dialog does not open.
    if (!OnSaveMMCSettings()) return;
    CKorvoSmtp dialog(m_bOwnSmtp, m_mapTransfer, nullptr);
    if (dialog.DoModal() != platform::IDOK) return;
    const CMMCContainer::CKeyMap& values = dialog.Values();
    // Merged key by key: entries that the dialog does not return keep their value. The next
    // OnSaveMMCSettings writes the result to the copy.
    for (auto it = values.cbegin(); it != values.cend(); ++it) m_mapTransfer.insert(it.key(), it.value());
}

void CKorvoCommunicationDlg::OnOK()
{
    if (!OnSaveMMCSettings()) return;
    done(platform::IDOK);
}

void CKorvoCommunicationDlg::OnCancel()
{
    reject();
}

// Qt calls this for Escape and for the window's close button, so both end like Cancel.
void CKorvoCommunicationDlg::reject()
{
    done(platform::IDCANCEL);
}

// OK and Cancel both pass through here. Notices are ended before the map is wiped, so none can
// reload it into a closing dialog; m_Recipients stays readable afterwards.
void CKorvoCommunicationDlg::done(int result)
{
    endRegistration();
    KorvoTransfer::Wipe(m_mapTransfer);
    QDialog::done(result);
}

void CKorvoCommunicationDlg::endRegistration()
{
    // Cleared only if it still points here, so that closing one dialog does not cut off another
    // that has since become the open one.
    if (s_pOpen == this) s_pOpen = nullptr;
    if (m_pCards) m_pCards->UnregisterMMCDeviceChange(this);
}
