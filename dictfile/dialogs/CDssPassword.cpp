/*
 * Asks for a password in a modal dialog, either typed, confirmed or taken from what is stored for
 * the user, and hands it back through the caller's string. The static Get functions choose limits
 * and title, then go through run(), which has the dialog built and executed by RunModal().
 * OnInitDialog() must succeed before exec(), as the slots use the controls it looks up. The bits
 * of m_mode decide which fields take input, and m_offered holds the stored password currently on
 * offer. OnOK() alone accepts, and it leaves the dialog open when a check fails.
 */
#include "dictfile/dialogs/CDssPassword.h"

#include "base/UtilsFileTypes.h"
#include "base/UtilsStrings.h"
#include "dictfile/CryptUi.h"
#include "dictfile/ICryptUserData.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>

#include <openssl/crypto.h>

namespace {

constexpr unsigned IdsDssPasswordTitle = 10401;
constexpr unsigned IdsCryptPasswordTitle = 10402;
constexpr unsigned IdsPasswordTooShort = 10328;
constexpr unsigned IdsEmptyPasswordQuestion = 14028;

// The length goes to OPENSSL_cleanse in bytes, not characters: 8 characters make 16 bytes. An
// empty string has nothing to overwrite and is only cleared.
void wipe(QString& text)
{
    if (!text.isEmpty()) OPENSSL_cleanse(text.data(), size_t(text.size()) * sizeof(QChar));
    text.clear();
}

} // namespace

// m_mode is a bit mask: 2 means the password is typed, 1 means it must be repeated in the confirm
// field. A password passed in gives 1 whatever `confirm` says, so only the repetition is asked
// for; with none passed in, `confirm` gives 3 (both fields) and otherwise 2 (password only).
CDssPassword::CDssPassword(int minLength, int maxLength, const QString& title, const QString& fileName,
    const QString& password, bool confirm, bool allowEmpty, ICryptUserData* user, QWidget* parent)
    : QDialog(parent)
    , m_password(password)
    , m_minLength(minLength)
    , m_maxLength(maxLength)
    , m_allowEmpty(allowEmpty)
    , m_mode(!password.isEmpty() ? 1
              : confirm          ? 3
                                 : 2)
    , m_fileName(fileName)
    , m_title(title)
    , m_user(user)
{ }

// A new member that holds a password needs its wipe here too; m_authorPassword is only a flag.
CDssPassword::~CDssPassword()
{
    wipe(m_password);
    wipe(m_confirm);
    wipe(m_authorStoredPassword);
    wipe(m_offered);
}

bool CDssPassword::OnInitDialog()
{
    if (!DssCryptUi::LoadDialogTemplate(this, TemplateId)) return false;
    m_editPassword = findChild<QLineEdit*>(QStringLiteral("1003"));
    m_editConfirm = findChild<QLineEdit*>(QStringLiteral("1004"));
    m_checkAuthor = findChild<QCheckBox*>(QStringLiteral("2561"));
    m_checkRemember = findChild<QCheckBox*>(QStringLiteral("2560"));
    m_checkUseStored = findChild<QCheckBox*>(QStringLiteral("IDC_USE_STORED"));
    auto* ok = findChild<QAbstractButton*>(QStringLiteral("1"));
    auto* cancel = findChild<QAbstractButton*>(QStringLiteral("2"));
    // These controls are used unchecked later on, so one missing makes the whole dialog fail, and
    // RunModal() reports a cancel. The labels are optional and tested one by one.
    if (!m_editPassword || !m_editConfirm || !m_checkAuthor || !m_checkRemember || !m_checkUseStored || !ok || !cancel)
        return false;

    if (!m_title.isEmpty()) setWindowTitle(m_title);
    if (auto* name = findChild<QLabel*>(QStringLiteral("1150"))) name->setText(QFileInfo(m_fileName).fileName());
    for (QLineEdit* edit : {m_editPassword, m_editConfirm}) {
        edit->setEchoMode(QLineEdit::Password);
        edit->setMaxLength(m_maxLength);
    }
    // In confirm-only mode the field just displays the given password, masked and disabled; OnOK()
    // does not read it back.
    if (m_mode == 1) m_editPassword->setText(m_password);
    if (auto* label = findChild<QWidget*>(QStringLiteral("1149"))) label->setEnabled(m_mode & 2);
    if (auto* label = findChild<QWidget*>(QStringLiteral("1151"))) label->setEnabled(m_mode & 1);

    QString offer;
    if (m_user) {
        // For a dictation file the author comes from the file, and the author's password is
        // preselected when somebody else is logged in. A failed lookup leaves the stored password
        // empty, so nothing is offered for that author.
        if (Utils::IsDssFileName(m_fileName)) {
            m_author = DssCryptUi::ReadAuthorOfFile(m_fileName);
            if (!m_user->GetAuthorPassword(m_author, m_authorStoredPassword)) m_authorStoredPassword.clear();
            m_authorPassword = m_author != m_user->GetLoginName();
        } else if (m_fileName.isEmpty()) {
            m_author = m_user->GetLoginName();
        }
        // A password passed in is the one to confirm; nothing stored is offered then.
        if (m_mode & 2) offer = m_authorPassword ? m_authorStoredPassword : m_user->GetDefaultCryptPassword();
    }
    m_checkAuthor->setChecked(m_authorPassword);
    m_checkAuthor->setEnabled(m_user && (m_mode & 2) && m_author != m_user->GetLoginName());
    // Remembering becomes possible once the user types a password, see OnPasswordChanged(); a
    // stored one that is merely reused need not be saved again.
    m_checkRemember->setEnabled(false);
    // Has to precede the focus choice below, which depends on which fields this enables.
    offerStored(offer);

    // clicked and textEdited fire for user actions only, so the setChecked(), setText() and
    // clear() calls in this class do not trigger these slots.
    connect(ok, &QAbstractButton::clicked, this, &CDssPassword::OnOK);
    connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(m_checkAuthor, &QAbstractButton::clicked, this, &CDssPassword::OnAuthorPassword);
    connect(m_checkUseStored, &QAbstractButton::clicked, this, &CDssPassword::OnUseStored);
    connect(m_editPassword, &QLineEdit::textEdited, this, &CDssPassword::OnPasswordChanged);
    (m_editPassword->isEnabled() ? m_editPassword : m_editConfirm)->setFocus();
    return true;
}

// An empty string withdraws the offer: the box is hidden and unticked, and the fields open for
// typing. With a real offer, typed text is dropped, but in confirm-only mode the password field
// keeps the password passed in.
void CDssPassword::offerStored(const QString& stored)
{
    m_offered = stored;
    m_checkUseStored->setVisible(!stored.isEmpty());
    m_checkUseStored->setChecked(!stored.isEmpty());
    if (!stored.isEmpty()) {
        if (m_mode & 2) m_editPassword->clear();
        m_editConfirm->clear();
    }
    enableFields();
}

// Both fields are locked while the offer is taken. Otherwise the mode decides: 1 opens only the
// confirm field, 2 only the password field, 3 both.
void CDssPassword::enableFields()
{
    const bool useStored = m_checkUseStored->isChecked() && !m_offered.isEmpty();
    m_editPassword->setEnabled((m_mode & 2) && !useStored);
    m_editConfirm->setEnabled((m_mode & 1) && !useStored);
}

// Switches the offer between the author's stored password and the user's default one;
// offerStored() then ticks the box again if there is something to offer.
void CDssPassword::OnAuthorPassword()
{
    m_authorPassword = m_checkAuthor->isChecked();
    if (m_user) offerStored(m_authorPassword ? m_authorStoredPassword : m_user->GetDefaultCryptPassword());
}

void CDssPassword::OnUseStored()
{
    enableFields();
    if (!m_checkUseStored->isChecked()) m_editPassword->setFocus();
}

void CDssPassword::OnPasswordChanged()
{
    if (m_user && (m_mode & 2)) m_checkRemember->setEnabled(true);
}

void CDssPassword::OnOK()
{
    // Read the controls.
    m_remember = m_checkRemember->isEnabled() && m_checkRemember->isChecked();
    m_authorPassword = m_checkAuthor->isChecked();
    // Filling both values lets a stored password pass the comparison below without anything typed.
    if (m_checkUseStored->isChecked() && !m_offered.isEmpty()) {
        m_password = m_offered;
        m_confirm = m_offered;
    } else {
        // In confirm-only mode m_password keeps the value given to the constructor, which the
        // confirmation is compared with.
        if (m_mode & 2) m_password = m_editPassword->text();
        m_confirm = m_editConfirm->text();
    }

    if ((m_mode & 1) && !DssCryptUi::SamePassword(m_password, m_confirm)) {
        m_editConfirm->setFocus();
        m_editConfirm->selectAll();
        return;
    }
    // An empty password skips the length check only if it is allowed. With a minimum of 4, "abc"
    // is refused, and so is an empty entry when m_allowEmpty is false.
    if (!m_password.isEmpty() || !m_allowEmpty) {
        if (m_password.size() < m_minLength) {
            QString text = Utils::LoadStringA(IdsPasswordTooShort);
            text.replace(QStringLiteral("%1"), QString::number(m_minLength));
            DssCryptUi::MessageBox(DssCryptUi::StyleWarning, text, 5);
            if (m_editPassword->isEnabled()) m_editPassword->setFocus();
            return;
        }
        // Saved only after all checks have passed. The password goes to the author's entry if the
        // author box is ticked and the author is not the logged-in user, otherwise it becomes the
        // user's default.
        if (m_user && m_remember) {
            if (m_authorPassword && m_author != m_user->GetLoginName())
                m_user->SetAuthorPassword(m_author, m_password);
            else
                m_user->SetDefaultCryptPassword(m_password);
        }
        done(DssCryptUi::IDOK);
        return;
    }
    // Any answer but yes returns to the open dialog. Yes also empties the user's default password,
    // whatever the remember box says.
    if (DssCryptUi::MessageBox(DssCryptUi::StyleWarningYesNo, IdsEmptyPasswordQuestion) != DssCryptUi::IDYES) return;
    if (m_user) m_user->SetDefaultCryptPassword(QString());
    done(DssCryptUi::IDOK);
}

namespace {
// The dialog runs on the GUI thread through the bridge; anything but IDOK (a sink's NoAnswer too) cancels.
template<class F> int run(QString& password, F&& dialog)
{
    // The dialog works on a copy, so the caller's string changes only after the answer is known.
    QString entered = password;
    const int answer = DssCryptUi::RunDialog(QStringLiteral("CDssPassword"), [&] { return dialog(entered); });
    if (answer != DssCryptUi::IDOK) {
        password.clear();
        return DssCryptUi::IDCANCEL;
    }
    password = entered;
    return DssCryptUi::IDOK;
}
} // namespace

int CDssPassword::RunModal(QString& password)
{
    // exec() is skipped when the setup fails. Every result other than IDOK, including the one from
    // reject(), is mapped to IDCANCEL.
    const int result = OnInitDialog() && exec() == DssCryptUi::IDOK ? DssCryptUi::IDOK : DssCryptUi::IDCANCEL;
    if (result == DssCryptUi::IDOK)
        password = m_password;
    else
        password.clear();
    return result;
}

// Without a user and a file name no stored password is offered and none can be remembered. A
// non-empty `password` on entry turns this into a confirmation of that password.
int CDssPassword::GetPassword(
    int minLength, int maxLength, QString& password, const QString& title, bool confirm, bool allowEmpty)
{
    return run(password, [&](QString& pw) {
        CDssPassword dialog(minLength, maxLength, title, QString(), pw, confirm, allowEmpty, nullptr);
        return dialog.RunModal(pw);
    });
}

// Accepts 1 to 16 characters and never an empty password; no user is passed, so it must be typed.
int CDssPassword::GetDssPassword(QString& password, const QString& fileName, bool confirm)
{
    return run(password, [&](QString& pw) {
        CDssPassword dialog(1, 16, Utils::LoadStringA(IdsDssPasswordTitle), fileName, pw, confirm, false, nullptr);
        return dialog.RunModal(pw);
    });
}

// Accepts 4 to 16 characters, or none if `allowEmpty` is set and the user agrees to the question.
// `user` may be null, which turns off offering and remembering.
int CDssPassword::GetCryptPassword(
    QString& password, const QString& fileName, ICryptUserData* user, bool confirm, bool allowEmpty)
{
    return run(password, [&](QString& pw) {
        CDssPassword dialog(4, 16, Utils::LoadStringA(IdsCryptPasswordTitle), fileName, pw, confirm, allowEmpty, user);
        return dialog.RunModal(pw);
    });
}
