/*
 * Asks a sender what to do about an absent recipient and returns the answer as a button id, which
 * DialogAbsenceQuestion turns into a users::AbsenceAnswer. The static Ask reads the recipient's
 * facts first, because the prompt needs its message and buttons even when no dialog is shown. When
 * the bridge runs the dialog, Create loads the template, connects the buttons and lets Fill read
 * the facts again before exec starts. The substitute's ident comes back through m_Recipient.
 */
#include "settings/CAbsenceQuestDlg.h"

#include "base/TemplateText.h"
#include "base/UtilsStrings.h"
#include "controls/topics/TopicGuard.h"
#include "platform/DialogTemplate.h"
#include "platform/GuiBridge.h"
#include "settings/AbsenceDate.h"
#include "users/UserContainer.h"

#include <QAbstractButton>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>

namespace {

QString ControlText(const QWidget* w)
{
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) return b->text();
    if (auto* l = qobject_cast<const QLabel*>(w)) return l->text();
    if (auto* e = qobject_cast<const QLineEdit*>(w)) return e->text();
    return w ? w->windowTitle() : QString();
}

void SetControlText(QWidget* w, const QString& text)
{
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        b->setText(text);
    else if (auto* l = qobject_cast<QLabel*>(w))
        l->setText(text);
    else if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setText(text);
    else if (w)
        w->setWindowTitle(text);
}

// The text resource is a template that takes the shown name as its single argument.
QString Message(bool lan, const QString& shownName)
{
    const unsigned id = lan ? CAbsenceQuestDlg::IDS_LAN : CAbsenceQuestDlg::IDS_NOT_LAN;
    return TemplateText::expand(Utils::LoadStringA(id), QVariantList {shownName});
}

} // namespace

// An empty or unknown recipient yields default facts with found false, so callers test found
// before using the rest. The values are copied out of the record, so the pointer is not kept after
// the return.
CAbsenceQuestDlg::Facts CAbsenceQuestDlg::ReadFacts(const QString& recipient)
{
    Facts facts;
    if (recipient.isEmpty()) return facts;
    CUserContainer& container = AfxGetUserContainerApp();
    const CGUserData* u = container.GetUserDataBySearchWhat(recipient, CGUser::SEARCH_IDENT);
    if (!u) return facts;
    facts.found = true;
    facts.shownName = container.GetDisplayName(recipient, false, true, true);
    facts.note = u->m_AbsenceMessage;
    facts.substituteIdent = u->m_AbsenceIdent;
    facts.substituteName = container.GetDisplayName(facts.substituteIdent, false, true, true);
    facts.returnDate = settings::AbsenceDate(u->m_AbsenceUntil);
    return facts;
}

// Only stores its arguments; Create must succeed before the dialog is run.
CAbsenceQuestDlg::CAbsenceQuestDlg(const QString& recipient, bool lan, QWidget* parent)
    : QDialog(parent)
    , CDataExchangeWnd(this)
    , m_Recipient(recipient)
    , m_bLan(lan)
{ }

bool CAbsenceQuestDlg::Create()
{
    // A second call changes nothing, so handlers are connected once and the texts expanded once.
    // The flag is set only after the template has loaded, so a failed call can be repeated.
    if (m_bCreated) return true;
    if (!platform::loadDialogTemplate(unsigned(IDD), this)) {
        qWarning("absence question: no dialog template %d", int(IDD));
        return false;
    }
    m_bCreated = true;
    if (auto* ok = qobject_cast<QAbstractButton*>(GetDlgItem(this, DlgId::IDOK)))
        topics::Connect(ok, &QAbstractButton::clicked, this, &CAbsenceQuestDlg::OnOK);
    if (auto* cancel = qobject_cast<QAbstractButton*>(GetDlgItem(this, DlgId::IDCANCEL)))
        topics::Connect(cancel, &QAbstractButton::clicked, this, &CAbsenceQuestDlg::OnCancel);
    topics::OnCommand(this, IDC_SEND_ALTERNATE, &CAbsenceQuestDlg::OnSendAlternate);
    OnInitDialog();
    return true;
}

void CAbsenceQuestDlg::DoDataExchange(CDataExchange* pDX)
{
    DDX_Text(pDX, IDC_NOTE, m_Note);
    DDX_Text(pDX, IDC_SUBSTITUTE, m_SubstituteName);
    DDX_DateTimeCtrl(pDX, IDC_RETURN, m_ReturnDate);
}

bool CAbsenceQuestDlg::OnInitDialog()
{
    // A recipient nobody knows, or no user list: the template's texts stay and OK and Cancel still answer.
    topics::RunGuarded([this] { Fill(); });
    return true;
}

void CAbsenceQuestDlg::Fill()
{
    const Facts facts = ReadFacts(m_Recipient);
    if (!facts.found) return;
    m_Note = facts.note;
    m_SubstituteIdent = facts.substituteIdent;
    m_SubstituteName = facts.substituteName;
    // Without a return day the field is hidden, so the sender sees no date that nobody entered.
    if (auto* date = qobject_cast<QDateTimeEdit*>(GetDlgItem(this, IDC_RETURN))) {
        date->setDateRange(settings::AbsenceDateZero(), QDate(9999, 12, 31));
        date->setVisible(facts.returnDate.isValid());
    }
    m_ReturnDate = facts.returnDate;
    // Sending to the substitute needs an ident; the name alone does not enable the button.
    if (QWidget* alternate = GetDlgItem(this, IDC_SEND_ALTERNATE)) alternate->setEnabled(!m_SubstituteIdent.isEmpty());
    InsertStringIntoDlgItem(DlgId::IDOK, facts.shownName);
    InsertStringIntoDlgItem(IDC_NAMED, facts.shownName);
    SetControlText(GetDlgItem(this, IDC_MESSAGE), Message(m_bLan, facts.shownName));
    // The edits and the date take their values from the members here, so all of them must be set
    // before this call.
    UpdateData(false);
}

// The expanded text replaces the template in the control, so a second call on the same control
// would expand the earlier result instead.
void CAbsenceQuestDlg::InsertStringIntoDlgItem(int id, const QString& text)
{
    QWidget* control = GetDlgItem(this, id);
    if (!control) return;
    SetControlText(control, TemplateText::expand(ControlText(control), QVariantList {text}));
}

void CAbsenceQuestDlg::OnOK()
{
    UpdateData(true);
    done(DlgId::IDOK);
}

// The target is the ident stored by Fill, not the name in the field, so a change to that text does
// not redirect anything. m_Recipient is set before done because Ask reads it once exec returns.
void CAbsenceQuestDlg::OnSendAlternate()
{
    UpdateData(true);
    // Without a substitute the button is disabled; a command that arrives anyway leaves the dialog open.
    if (m_SubstituteIdent.isEmpty()) return;
    m_Recipient = m_SubstituteIdent;
    done(IDC_SEND_ALTERNATE);
}

void CAbsenceQuestDlg::OnCancel()
{
    UpdateData(true);
    done(DlgId::IDCANCEL);
}

// Qt's own ways of ending a dialog, such as Escape calling reject, are led to the same handlers as
// the buttons, so exec returns DlgId values and not Qt's result codes.
void CAbsenceQuestDlg::accept()
{
    topics::RunGuarded([this] { OnOK(); });
}

void CAbsenceQuestDlg::reject()
{
    topics::RunGuarded([this] { OnCancel(); });
}

int CAbsenceQuestDlg::Ask(QString& recipient, bool lan)
{
    const Facts facts = ReadFacts(recipient);
    QList<int> buttons {DlgId::IDOK};
    // The choice is offered only when a substitute is stored; an unknown recipient has none and
    // leaves OK and Cancel.
    if (!facts.substituteIdent.isEmpty()) buttons << IDC_SEND_ALTERNATE;
    buttons << DlgId::IDCANCEL;
    platform::Prompt prompt = platform::Prompt::chooser(QStringLiteral("CAbsenceQuestDlg"), buttons, DlgId::IDOK,
        Message(lan, facts.found ? facts.shownName : recipient));
    // Tells an answer given in the dialog from one given by a sink. It is set only after Create
    // succeeds, just before exec.
    bool shown = false;
    QString chosen;
    const int answer = platform::GuiBridge::ask(prompt, [&] {
        CAbsenceQuestDlg dialog(recipient, lan);
        if (!dialog.Create()) return int(platform::NoAnswer);
        shown = true;
        const int result = dialog.exec();
        // The dialog is destroyed when the lambda ends, so the ident is copied out first.
        chosen = dialog.m_Recipient;
        return result;
    });
    if (answer == DlgId::IDOK) return DlgId::IDOK;
    // Any answer other than the two sending ones counts as Cancel. The caller's recipient is
    // overwritten only at the end, with a substitute that is not empty.
    if (answer != IDC_SEND_ALTERNATE) return DlgId::IDCANCEL;
    // A sink answers without the dialog: the substitute is the one the dialog would have offered.
    const QString substitute = shown ? chosen : facts.substituteIdent;
    if (substitute.isEmpty()) return DlgId::IDCANCEL;
    recipient = substitute;
    return IDC_SEND_ALTERNATE;
}

namespace settings {

users::AbsenceAnswer DialogAbsenceQuestion::Ask(QString& ident, bool lan)
{
    switch (CAbsenceQuestDlg::Ask(ident, lan)) {
    case DlgId::IDOK: return users::AbsenceAnswer::SendAnyway;
    case CAbsenceQuestDlg::IDC_SEND_ALTERNATE: return users::AbsenceAnswer::SendToSubstitute;
    // Every other result means that nothing is sent to this recipient.
    default: return users::AbsenceAnswer::DoNotSend;
    }
}

} // namespace settings
