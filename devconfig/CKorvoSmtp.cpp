/*
 * Shows the recorder's mail settings in a dialog and writes them to the card container's copy of
 * the configuration file. The values live in m_mapTransfer: SetNewData fills the controls from it,
 * and the password buttons change it directly. OnOK collects the plain fields into it before
 * writing the section. OnInitDialog must run before the dialog is shown, because it builds the
 * controls and registers for card notices. Those notices arrive through event(), which reloads or
 * empties the map while the dialog is open. The static s_pOpen names the dialog that receives
 * them, and endRegistration undoes the registration on every way out.
 */
#include "devconfig/CKorvoSmtp.h"

#include "base/CGErrBox.h"
#include "base/CUserException.h"
#include "cards/CMMCContainerEx.h"
#include "controls/CDataExchange.h"
#include "controls/PasswordMask.h"
#include "devconfig/CKorvoConfig.h"
#include "dictfile/DictationDialogs.h"
#include "platform/DialogTemplate.h"
#include "platform/GuiBridge.h"
#include "platform/MessageCodes.h"
#include "users/UserContainer.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QLineEdit>

#include <optional>

// A QPointer turns null by itself when the dialog is destroyed, so OnMmcDeviceChange and
// OpenDialog never see a dangling pointer.
QPointer<CKorvoSmtp> CKorvoSmtp::s_pOpen;

namespace KorvoTransfer {

// Puts "1" in place of "%i", so "SIM_PIN%i" gives "SIM_PIN1". A pattern without "%i" comes back
// unchanged.
QString SecretKey(const char* pattern)
{
    return QString::fromLatin1(pattern).replace(QLatin1String("%i"), QLatin1String("1"));
}

// Overwrites before clearing, since clear() alone would release the buffer with its characters
// still in it.
void Wipe(QString& value)
{
    // fill() detaches first, so a copy shared with a caller is left alone.
    value.fill(QChar(u'\0'));
    value.clear();
}

void Wipe(CMMCContainer::CKeyMap& values)
{
    // Works through mutable iterators so that the stored strings themselves are overwritten; the
    // keys are not secret and are just dropped.
    for (auto it = values.begin(); it != values.end(); ++it) Wipe(it.value());
    values.clear();
}

} // namespace KorvoTransfer

namespace {

using KorvoTransfer::SecretKey;

const QString kSimPin = SecretKey("SIM_PIN%i");
const QString kSimPuk = SecretKey("SIM_PUK%i");
const QString kGprsPwd = SecretKey("GPRS_PWD%i");
const QString kSmtpPwd = SecretKey("SMTP_PWD%i");

// Ties an edit control to its key in the map. OnOK loops over this table, but SetNewData and
// Enable name the controls one by one, so a new field has to be added in all three.
struct PlainField
{
    int id;
    const char* key;
};
// The fields whose text is the value.
constexpr PlainField kSmtpPlainFields[] = {
    {CKorvoSmtp::IDC_APN, "APN"},
    {CKorvoSmtp::IDC_GPRS_USERID, "GPRS_USERID"},
    {CKorvoSmtp::IDC_SMTP_DOMAIN, "SMTP_DOMAIN"},
    {CKorvoSmtp::IDC_SMTP_HOST, "SMTP_HOST"},
    {CKorvoSmtp::IDC_SMTP_PORT, "SMTP_PORT"},
    {CKorvoSmtp::IDC_SMTP_USER, "SMTP_USER"},
    {CKorvoSmtp::IDC_SMTP_ADDR, "SMTP_ADDR"},
    {CKorvoSmtp::IDC_SMTP_NAME, "SMTP_NAME"},
};

// Callers test the result for null, so a template without the control merely loses that field:
// setting is skipped and reading gives an empty text.
QLineEdit* smtpEdit(QWidget* dialog, int id)
{
    return platform::dialogControl<QLineEdit>(dialog, id);
}

void setSmtpText(QWidget* dialog, int id, const QString& text)
{
    if (QLineEdit* e = smtpEdit(dialog, id)) e->setText(text);
}

QString smtpText(QWidget* dialog, int id)
{
    const QLineEdit* e = smtpEdit(dialog, id);
    return e ? e->text() : QString();
}

// A port the recorder can use: empty (none given) or 1 to 65535.
bool isUsablePort(const QString& text)
{
    // Accepts ASCII digits only, apart from surrounding blanks. The digit test comes first because
    // toInt() alone would also take a sign, as in "+25", and isDigit() alone would pass digits of
    // other scripts. "0" and "65536" fail the range, and a number too long for int fails through
    // ok.
    const QString t = text.trimmed();
    if (t.isEmpty()) return true;
    for (const QChar c : t)
        if (!c.isDigit() || c.unicode() > 0x7f) return false;
    bool ok = false;
    const int port = t.toInt(&ok);
    return ok && port >= 1 && port <= 65535;
}

} // namespace

// Touches no control: the template is loaded in OnInitDialog, and the values wait in the map until
// then.
CKorvoSmtp::CKorvoSmtp(bool ownSmtp, const CMMCContainer::CKeyMap& values, QWidget* parent)
    : QDialog(parent)
    , m_bOwnSmtp(ownSmtp)
{
    for (auto it = values.cbegin(); it != values.cend(); ++it) m_mapTransfer.insert(it.key(), it.value());
}

CKorvoSmtp::~CKorvoSmtp()
{
    // Repeats the call made by OnOK and reject() to cover a dialog that is destroyed without
    // either of them.
    endRegistration();
    KorvoTransfer::Wipe(m_mapTransfer);
    KorvoTransfer::Wipe(m_strSmtpPwdDefault);
}

bool CKorvoSmtp::OnInitDialog()
{
    // The template and the button connections are made once. A second connect would run each
    // handler twice per click, whereas the registration and the values below are renewed on every
    // call.
    if (!m_bCreated) {
        if (!platform::loadDialogTemplate(unsigned(IDD), this)) {
            qWarning("mobile mail settings: no dialog template %d", int(IDD));
            return false;
        }
        m_bCreated = true;
        auto button = [this](int id, void (CKorvoSmtp::*handler)()) {
            if (auto* b = platform::dialogControl<QAbstractButton>(this, id))
                connect(b, &QAbstractButton::clicked, this, handler);
        };
        button(IDC_BTN_SIM_PIN, &CKorvoSmtp::OnSimPin);
        button(IDC_BTN_SIM_PUK, &CKorvoSmtp::OnSimPuk);
        button(IDC_BTN_GPRS_PWD, &CKorvoSmtp::OnGprsPwd);
        button(IDC_BTN_SMTP_PWD, &CKorvoSmtp::OnPwd);
        button(platform::IDOK, &CKorvoSmtp::OnOK);
        button(platform::IDCANCEL, &CKorvoSmtp::OnCancel);
        // The secret fields only ever show the mask.
        for (int id : {int(IDC_SIM_PIN), int(IDC_SIM_PUK), int(IDC_GPRS_PWD), int(IDC_SMTP_PWD)})
            if (QLineEdit* e = smtpEdit(this, id)) e->setReadOnly(true);
    }
    // Set before registering, because event() acts on a card notice only when s_pOpen is this
    // dialog.
    s_pOpen = this;
    if (CMMCContainerEx* c = AfxGetMMCContainerExAppPtr()) c->RegisterMMCDeviceChange(this);
    SetNewData(true);
    return true;
}

int CKorvoSmtp::DoModal()
{
    platform::Prompt prompt = platform::Prompt::chooser(
        QStringLiteral("CKorvoSmtp"), {platform::IDOK, platform::IDCANCEL}, platform::IDCANCEL);
    // A template that fails to load counts as a cancel. reject() ends exec() with 0, so every
    // result other than IDOK is mapped to IDCANCEL here.
    const int answer = platform::GuiBridge::ask(prompt, [this] {
        if (!OnInitDialog()) return int(platform::IDCANCEL);
        return exec() == platform::IDOK ? int(platform::IDOK) : int(platform::IDCANCEL);
    });
    return answer == platform::IDOK ? int(platform::IDOK) : int(platform::IDCANCEL);
}

// Only the mask reaches the field, so a secret can't be read back from it. The map keeps the real
// value, which is why the plain field table leaves the secrets out.
void CKorvoSmtp::showSecret(unsigned controlId, const QString& value)
{
    setSmtpText(this, int(controlId), controls::PasswordMask(value));
}

void CKorvoSmtp::SetNewData(bool withDefaults)
{
    // Makes sure the four secret keys exist, with an empty value where the section had none.
    for (const QString& key : {kSimPin, kSimPuk, kGprsPwd, kSmtpPwd})
        if (!m_mapTransfer.contains(key)) m_mapTransfer.insert(key, QString());
    showSecret(IDC_SIM_PIN, m_mapTransfer[kSimPin]);
    showSecret(IDC_SIM_PUK, m_mapTransfer[kSimPuk]);
    showSecret(IDC_GPRS_PWD, m_mapTransfer[kGprsPwd]);
    setSmtpText(this, IDC_APN, m_mapTransfer[QStringLiteral("APN")]);
    setSmtpText(this, IDC_GPRS_USERID, m_mapTransfer[QStringLiteral("GPRS_USERID")]);
    setSmtpText(this, IDC_SMTP_DOMAIN, m_mapTransfer[QStringLiteral("SMTP_DOMAIN")]);

    // Drops the default of an earlier call; without defaults it stays empty, and OnOK then has
    // nothing to fill in.
    KorvoTransfer::Wipe(m_strSmtpPwdDefault);
    const QString host = m_mapTransfer[QStringLiteral("SMTP_HOST")];
    QString port = m_mapTransfer[QStringLiteral("SMTP_PORT")];
    // The section stores no port as 0.
    if (port == QLatin1String("0")) port.clear();
    const QString user = m_mapTransfer[QStringLiteral("SMTP_USER")];
    const QString password = m_mapTransfer[kSmtpPwd];
    const QString address = m_mapTransfer[QStringLiteral("SMTP_ADDR")];
    const QString name = m_mapTransfer[QStringLiteral("SMTP_NAME")];
    QString defHost, defPort, defUser, defAddress, defName;
    bool haveDefaults = false;
    if (withDefaults) {
        if (CUserContainer* users = AfxGetUserContainerAppPtr()) {
            try {
                // The flag given to the constructor decides whether the user's own mail server or
                // the administrator's supplies the defaults.
                const CMailServerData data = users->GetMailServerData(CMailServerData::SERVER_SMTP,
                    m_bOwnSmtp ? CMailServerData::SOURCE_USER : CMailServerData::SOURCE_ADMIN, QString());
                defHost = data.Server();
                // No port set is no port: "0" would only be refused on OK.
                if (data.Port() > 0) defPort = QString::number(data.Port());
                defUser = data.User();
                // Fetched only when the section has no password of its own, as a stored one takes
                // precedence.
                m_strSmtpPwdDefault = password.isEmpty() ? data.Password() : QString();
                defName = data.Name();
                if (const CGUserData* me = users->GetUserDataPtr(QString(), false)) defAddress = me->m_Email;
                // Set last, so that an exception part way leaves it false and pick() ignores the
                // texts already fetched.
                haveDefaults = true;
            } catch (const CUserException&) {
                // No user to take the own settings from: the values show as they are.
            }
        }
    }
    // Decides field by field, and a stored value wins. A stored port "0" was cleared above, so
    // with a server port of 587 the field shows 587; with a server port of 0 it stays empty.
    auto pick = [haveDefaults](
                    const QString& value, const QString& def) { return value.isEmpty() && haveDefaults ? def : value; };
    setSmtpText(this, IDC_SMTP_HOST, pick(host, defHost));
    setSmtpText(this, IDC_SMTP_PORT, pick(port, defPort));
    setSmtpText(this, IDC_SMTP_USER, pick(user, defUser));
    // The default password is shown masked but not put into the map; OnOK does that.
    showSecret(IDC_SMTP_PWD, password.isEmpty() ? m_strSmtpPwdDefault : password);
    setSmtpText(this, IDC_SMTP_ADDR, pick(address, defAddress));
    setSmtpText(this, IDC_SMTP_NAME, pick(name, defName));
}

// Cancel is missing from the list on purpose of use: it must keep working while no card is
// present.
void CKorvoSmtp::Enable(int enable)
{
    const int ids[]
        = {IDC_APN, IDC_GPRS_USERID, IDC_SMTP_HOST, IDC_SMTP_PORT, IDC_SMTP_USER, IDC_SMTP_ADDR, IDC_SMTP_NAME,
            IDC_SMTP_DOMAIN, IDC_BTN_SIM_PIN, IDC_BTN_SIM_PUK, IDC_BTN_GPRS_PWD, IDC_BTN_SMTP_PWD, int(platform::IDOK)};
    for (int id : ids)
        if (QWidget* w = GetDlgItem(this, id)) w->setEnabled(enable != 0);
}

void CKorvoSmtp::OnMmcDeviceChange(int card)
{
    // Static, so it works on the registered dialog and does nothing when none is open.
    CKorvoSmtp* dialog = s_pOpen.data();
    if (!dialog) return;
    if (card) {
        CMMCContainerEx* c = AfxGetMMCContainerExAppPtr();
        const QString head = GetDssHeadFileName(), conf = GetMMCConfIni();
        // When the card or a file name is missing, the map keeps its values and SetNewData shows
        // them again. OnOK repeats this check before it writes.
        if (!c || !c->CheckMmc(false, true) || head.isEmpty() || conf.isEmpty()) {
            if (c) c->RemoveTempCopies();
        } else if (c->CreateTempCopies(head, conf)) {
            // Held while the path is fetched and the file is read. The copies follow the order
            // given to CreateTempCopies, so index 1 is the configuration file.
            CMMCContainerEx::CopiesLock hold(*c);
            const CFiles copies = c->TempCopies();
            if (copies.size() >= 2) CMMCContainer::ReadTransferSect(dialog->m_mapTransfer, copies[1]);
        }
        dialog->SetNewData(true);
    } else {
        // The values belonged to the removed card, so they are wiped, and no server defaults are
        // offered in their place.
        KorvoTransfer::Wipe(dialog->m_mapTransfer);
        dialog->SetNewData(false);
    }
    dialog->Enable(card);
}

bool CKorvoSmtp::event(QEvent* e)
{
    if (e->type() != CMMCDeviceChangeEvent::eventType()) return QDialog::event(e);
    if (s_pOpen == this) {
        const auto* change = static_cast<const CMMCDeviceChangeEvent*>(e);
        OnMmcDeviceChange((change->wParam() & CMMCDeviceChangeEvent::ARRIVED) ? 1 : 0);
    }
    // A card notice is consumed even when another dialog is the registered one.
    return true;
}

// Changes the map only when the password dialog ends with IDOK; on cancel the old secret and its
// mask stay.
void CKorvoSmtp::GetPassword(unsigned labelId, const QString& key, unsigned controlId)
{
    const auto* label = platform::dialogControl<QLabel>(this, int(labelId));
    QString value;
    if (CDssPassword::GetPassword(1, kMaxSecret, value, label ? label->text() : QString(), true, true)
        == platform::IDOK) {
        KorvoTransfer::Wipe(m_mapTransfer[key]);
        m_mapTransfer[key] = value;
        // An explicit SMTP password, also an empty one, replaces the server's.
        if (key == kSmtpPwd) KorvoTransfer::Wipe(m_strSmtpPwdDefault);
        showSecret(controlId, value);
    }
    // The map entry may still share this string's buffer. fill() detaches first, so wiping the
    // local leaves the stored secret intact.
    KorvoTransfer::Wipe(value);
}

void CKorvoSmtp::OnSimPin()
{
    GetPassword(IDC_LABEL_SIM_PIN, kSimPin, IDC_SIM_PIN);
}

void CKorvoSmtp::OnSimPuk()
{
    GetPassword(IDC_LABEL_SIM_PUK, kSimPuk, IDC_SIM_PUK);
}

void CKorvoSmtp::OnGprsPwd()
{
    GetPassword(IDC_LABEL_GPRS_PWD, kGprsPwd, IDC_GPRS_PWD);
}

void CKorvoSmtp::OnPwd()
{
    GetPassword(IDC_LABEL_SMTP_PWD, kSmtpPwd, IDC_SMTP_PWD);
}

bool CKorvoSmtp::checkPort()
{
    const QString text = smtpText(this, IDC_SMTP_PORT);
    if (isUsablePort(text)) return true;
    CGErrBox::GetErrBox().ErrBox(CGErrBox::Warning, IDS_BAD_PORT, {text});
    if (QLineEdit* e = smtpEdit(this, IDC_SMTP_PORT)) {
        e->setFocus();
        e->selectAll();
    }
    return false;
}

void CKorvoSmtp::OnOK()
{
    // Checked before anything is collected, so a refused port leaves the map unchanged.
    if (!checkPort()) return;
    for (const PlainField& f : kSmtpPlainFields) {
        QString text = smtpText(this, f.id);
        // isUsablePort ignores surrounding blanks, so " 25 " passes and has to be stored as "25".
        if (f.id == IDC_SMTP_PORT) text = text.trimmed();
        m_mapTransfer[QString::fromLatin1(f.key)] = text;
    }
    // Takes over the server's password shown by the mask. If the user entered an empty one,
    // GetPassword has wiped the default and the entry stays empty.
    if (m_mapTransfer[kSmtpPwd].isEmpty() && !m_strSmtpPwdDefault.isEmpty())
        m_mapTransfer[kSmtpPwd] = m_strSmtpPwdDefault;

    // Only the container's copy is written, never the card or any other file.
    CMMCContainerEx* c = AfxGetMMCContainerExAppPtr();
    const QString head = GetDssHeadFileName(), conf = GetMMCConfIni();
    // The order matters: the copies are made only once the container, the card and both names are
    // there. A failure here leaves the dialog open for another try.
    if (!c || !c->CheckMmc(false, true) || head.isEmpty() || conf.isEmpty() || !c->CreateTempCopies(head, conf)) {
        CGErrBox::GetErrBox().ErrBox(CGErrBox::Warning, IDS_CARD_NOT_READY);
        return;
    }
    // Declared outside the block so that the write failure is reported after the lock is released.
    bool written = false;
    {
        CMMCContainerEx::CopiesLock hold(*c);
        const CFiles copies = c->TempCopies();
        if (copies.size() < 2) {
            CGErrBox::GetErrBox().ErrBox(CGErrBox::Warning, IDS_CARD_NOT_READY);
            return;
        }
        written = CMMCContainer::WriteTransferSect(m_mapTransfer, copies[1]);
        // The flush stands on the left of && so that it runs even after a failed write.
        written = CMMCContainer::FlushIniFile(copies[1]) && written;
    }
    if (!written) {
        CGErrBox::GetErrBox().ErrBox(CGErrBox::Warning, IDS_WRITE_FAILED, {QDir::toNativeSeparators(conf)});
        return;
    }
    // done() doesn't pass through reject(), so the registration has to be ended here.
    endRegistration();
    done(platform::IDOK);
}

void CKorvoSmtp::OnCancel()
{
    reject();
}

// Escape and the window's close button also end up here in Qt, so they unregister just as the
// Cancel button does.
void CKorvoSmtp::reject()
{
    endRegistration();
    QDialog::reject();
}

void CKorvoSmtp::endRegistration()
{
    // Clears the pointer only when it is this dialog's, so a dialog opened later keeps receiving
    // notices.
    if (s_pOpen == this) s_pOpen = nullptr;
    if (CMMCContainerEx* c = AfxGetMMCContainerExAppPtr()) c->UnregisterMMCDeviceChange(this);
}
