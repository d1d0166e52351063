/*
 * Runs the two login dialogs and hands their outcome back as an ILoginDialogs::Result.
 * BuiltinDialogs creates a dialog inside a GuiBridge prompt, calls OnInitDialog before exec, and
 * copies the result fields out before the dialog is destroyed. OnInitDialog has to succeed first,
 * because the slots use the template's controls without testing for them. In CLoginCompact,
 * updateData carries values between members and controls, while a timer can press OK on the user's
 * behalf. New-user mode turns a placeholder record into a real one and then goes through the same
 * login lookup as an existing user.
 */
#include "users/LoginDialogWidgets.h"

#include "base/CGErrBox.h"
#include "base/ContextHelpContainer.h"
#include "base/UtilsStrings.h"
#include "platform/DialogTemplate.h"
#include "platform/GuiBridge.h"
#include "platform/MessageCodes.h"
#include "platform/ResourceModule.h"
#include "users/CGUser.h"
#include "users/UserContainer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>

#include <pwd.h>
#include <set>
#include <unistd.h>
#include <vector>

namespace {

constexpr unsigned kMsgEmptyName = 10328;
constexpr unsigned kMsgLoginRefused = 11063;
constexpr unsigned kMsgNoDummyAuthor = 11172;
constexpr unsigned kMsgNoDummyTypist = 11173;
constexpr unsigned kMsgNoName = 11106;
constexpr unsigned kMsgNoFullName = 11104;
constexpr unsigned kMsgNameTaken = 11111;
constexpr unsigned kMsgInvalidIdent = 11176;
constexpr unsigned kStrNoDummyAuthor = 11174;
constexpr unsigned kStrNoDummyTypist = 11175;

// The list handed in may itself be the container; otherwise the application's is used. Callers
// test the result for null.
CUserContainer* containerOf(CGUser& users)
{
    if (auto* c = dynamic_cast<CUserContainer*>(&users)) return c;
    return AfxGetUserContainerAppPtr();
}

// Controls are looked up by object name, which is the decimal id: 1003 is found as "1003". The
// result is null when no child has that name or it is of another type than T.
template<class T> T* control(const QWidget* dialog, int id)
{
    return dialog->findChild<T*>(QString::number(id));
}

void emptyNameMessage()
{
    CGErrBox::GetErrBox().ErrBox(CGErrBox::Warning, CGErrBox::ClassNone, -1, kMsgEmptyName, {1});
}

} // namespace

// ---- both dialogs ----

CLoginDialogBase::CLoginDialogBase(QWidget* parent)
    : QDialog(parent)
{ }

bool CLoginDialogBase::loadTemplate(unsigned id)
{
    if (!platform::loadDialogTemplate(id, this)) return false;
    // Both dialogs use these three controls without a null test, so a false result has to end the
    // initialisation.
    return nameEdit() && button(platform::IDOK) && button(platform::IDCANCEL);
}

QLineEdit* CLoginDialogBase::nameEdit() const
{
    return control<QLineEdit>(this, IDC_NAME);
}

QAbstractButton* CLoginDialogBase::button(int id) const
{
    return control<QAbstractButton>(this, id);
}

void CLoginDialogBase::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F1) {
        // Another main window of the program answers help requests itself.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != this && qobject_cast<QMainWindow*>(w) && w->isVisible()) return QDialog::keyPressEvent(event);
        CContextHelpContainer::StartHelpFile(CContextHelpContainer::s_FallbackContextHelpID);
        // Accepting the event and returning keeps F1 from being handled a second time by QDialog.
        event->accept();
        return;
    }
    // The base class is needed for the other keys: it turns Enter into a click on the default
    // button and Escape into reject(), which ends in OnCancel.
    QDialog::keyPressEvent(event);
}

static void setCaptionAndIcon(QDialog* dialog, CUserContainer* container)
{
    const QString app = container ? container->GetMainApp() : QCoreApplication::applicationName();
    QString caption = dialog->windowTitle();
    if (caption.contains(QLatin1String("%1"))) dialog->setWindowTitle(caption.replace(QLatin1String("%1"), app));
    auto* icon = control<QLabel>(dialog, CLoginDialogBase::IDC_ICON);
    const platform::ResourceModule* module = platform::ResourceModule::current();
    if (icon && container && module) {
        // Only the low 16 bits select the icon: 0x10080 becomes 0x0080, that is 128.
        const QString path = module->iconPath(container->GetIconResID() & 0xFFFF);
        if (!path.isEmpty()) icon->setPixmap(QPixmap(path));
    }
}

// ---- CPassword ----

CPassword::CPassword(CGUser& users, QWidget* parent)
    : CLoginDialogBase(parent)
    , m_User(users)
{ }

bool CPassword::OnInitDialog()
{
    if (!loadTemplate(TemplateId)) return false;
    setCaptionAndIcon(this, containerOf(m_User));
    nameEdit()->setMaxLength(kMaxName);
    // The caller sets m_Name beforehand to prefill the field; the line edit cuts a longer name to
    // kMaxName, 16 characters.
    nameEdit()->setText(m_Name);
    if (auto* ok = qobject_cast<QPushButton*>(button(platform::IDOK))) ok->setDefault(true);
    connect(button(platform::IDOK), &QAbstractButton::clicked, this, &CPassword::OnOK);
    connect(button(platform::IDCANCEL), &QAbstractButton::clicked, this, [this] { OnCancel(); });
    nameEdit()->setFocus();
    return true;
}

// Closes the dialog only for a name that CanLogin accepts; an empty or refused name leaves it open
// with the focus in the field. m_Name keeps the last entry submitted, so RunPassword can return a
// name even after a cancel, with ok false.
void CPassword::OnOK()
{
    m_Name = nameEdit()->text();
    if (m_Name.isEmpty()) {
        emptyNameMessage();
        nameEdit()->setFocus();
        return;
    }
    m_Confirmed = false;
    if (m_User.CanLogin(m_Name)) {
        m_Confirmed = true;
        done(platform::IDOK);
        return;
    }
    CGErrBox::GetErrBox().ErrBox(CGErrBox::Warning, kMsgLoginRefused);
    nameEdit()->clear();
    nameEdit()->setFocus();
}

// ---- CLoginCompact ----

QString CLoginCompact::AccountName()
{
    // The account itself: an environment variable can be set to any other user's name.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system states no limit, so a fixed size stands in.
    if (size <= 0) size = 16384;
    std::vector<char> buffer(static_cast<size_t>(size), '\0');
    struct passwd pw
    { };
    struct passwd* found = nullptr;
    // A return of 0 with found still null means that the user id has no entry, hence the two
    // tests. The result is then an empty name.
    if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &found) != 0 || !found) return {};
    // pw_name points into buffer, so the text is converted to a QString before the buffer goes out
    // of scope.
    return QString::fromLocal8Bit(found->pw_name);
}

// Settles the starting state before any control exists. A name in the list preselects its record;
// an unknown one is kept for new-user mode if placeholders are available, and dropped otherwise.
// The user list is held by reference and must outlive the dialog.
CLoginCompact::CLoginCompact(CGUser& users, const QString& name, bool dummy, QWidget* parent)
    : CLoginDialogBase(parent)
    , m_Name(name)
    , m_User(users)
{
    // Both conditions count: the caller must allow placeholders and the list must have one.
    m_DummiesAvailable = dummy && users.IsDummyAvailable();
    m_WindowsUser = AccountName();
    if (!m_Name.isEmpty()) {
        const int i = users.GetIndexBySearchWhat(m_Name, CGUser::SEARCH_LOGIN, false);
        if (i >= 0)
            m_Selected = users.GetUserDataByIndex(static_cast<unsigned long>(i), true);
        else if (m_DummiesAvailable)
            m_NewUserMode = true;
        else
            m_Name.clear();
    }
    m_Timer.setSingleShot(true);
    connect(&m_Timer, &QTimer::timeout, this, [this] { OnTimer(kTimerId); });
}

bool CLoginCompact::OnInitDialog()
{
    if (!loadTemplate(TemplateId)) return false;
    const int ids[] = {IDC_NEW_USER, IDC_AUTHOR, IDC_TYPIST, IDC_WINDOWS_LOGIN, IDC_OWN_FOLDERS};
    // Later code uses these buttons and the full-name field unchecked, so a template lacking one
    // is refused here. The icon, fold and note controls are optional and tested where they are
    // used.
    for (int id : ids)
        if (!button(id)) return false;
    if (!control<QLineEdit>(this, IDC_FULL_NAME)) return false;

    // Both heights are taken before setHeight pins the size. In a dialog 300 high whose fold
    // control sits at y = 180, the collapsed height is 180 and the full height 300; without a fold
    // control both are 300.
    m_FullHeight = height();
    const QWidget* fold = control<QWidget>(this, IDC_FOLD);
    m_CollapsedHeight = fold ? fold->mapTo(this, QPoint(0, 0)).y() : m_FullHeight;

    CUserContainer* container = containerOf(m_User);
    setCaptionAndIcon(this, container);
    if (container) m_WindowsLogin = container->UseWindowsLogin();

    setHeight(m_CollapsedHeight);
    nameEdit()->setMaxLength(kMaxName);
    if (!m_DummiesAvailable) button(IDC_NEW_USER)->hide();
    if (m_WindowsLogin) {
        // setChecked does not emit clicked, so OnWindowsLogin does not run; the name, the locked
        // field and the timer are set up here instead.
        button(IDC_WINDOWS_LOGIN)->setChecked(true);
        m_Name = m_WindowsUser;
        nameEdit()->setEnabled(false);
        // Unless it is stopped within kTimerMs, 3000 ms, the timer submits the account's name
        // through OnOK.
        m_Timer.start(kTimerMs);
    }

    if (auto* ok = qobject_cast<QPushButton*>(button(platform::IDOK))) ok->setDefault(true);
    connect(button(platform::IDOK), &QAbstractButton::clicked, this, &CLoginCompact::OnOK);
    connect(button(platform::IDCANCEL), &QAbstractButton::clicked, this, &CLoginCompact::OnCancel);
    connect(button(IDC_NEW_USER), &QAbstractButton::clicked, this, &CLoginCompact::OnNewUser);
    connect(button(IDC_AUTHOR), &QAbstractButton::clicked, this, &CLoginCompact::OnAuthor);
    connect(button(IDC_TYPIST), &QAbstractButton::clicked, this, &CLoginCompact::OnTypist);
    connect(button(IDC_WINDOWS_LOGIN), &QAbstractButton::clicked, this, &CLoginCompact::OnWindowsLogin);

    // Comes after the branch above, which may have replaced m_Name. New-user mode follows last,
    // because OnNewUser has to stop the timer and unlock the name field again.
    updateData(false);
    if (m_NewUserMode) OnNewUser();
    return true;
}

// With save true the controls are read into the members, with false the members are written to the
// controls. Text typed but not yet saved is lost in a call with false.
void CLoginCompact::updateData(bool save)
{
    auto* fullName = control<QLineEdit>(this, IDC_FULL_NAME);
    if (save) {
        m_Name = nameEdit()->text();
        m_FullName = fullName->text();
        m_Radio = button(IDC_TYPIST)->isChecked() ? 1 : 0;
        return;
    }
    nameEdit()->setText(m_Name);
    fullName->setText(m_FullName);
    button(m_Radio == 1 ? IDC_TYPIST : IDC_AUTHOR)->setChecked(true);
}

void CLoginCompact::setHeight(int h)
{
    // An earlier setFixedHeight pinned minimum and maximum alike. Clearing the minimum lets the
    // resize shrink, say from 300 to 180; when growing, the old maximum holds the resize back
    // until setFixedHeight lifts it.
    setMinimumHeight(0);
    resize(width(), h);
    setFixedHeight(h);
}

// Reached from the button or straight from OnInitDialog. It unfolds the lower part and offers just
// the kinds of user for which a placeholder is available.
void CLoginCompact::OnNewUser()
{
    m_NewUserMode = true;
    // A pending automatic login must not fire while the new user's data is being typed.
    m_Timer.stop();
    nameEdit()->setEnabled(true);
    QAbstractButton* windowsLogin = button(IDC_WINDOWS_LOGIN);
    // Here the box is locked in the checked state; convertDummy copies that state into the new
    // record.
    if (!containerOf(m_User) || m_WindowsLogin) {
        windowsLogin->setChecked(true);
        windowsLogin->setEnabled(false);
    } else {
        windowsLogin->setEnabled(true);
    }
    setHeight(m_FullHeight);

    QString note;
    const bool authors = m_User.IsDummyAuthorAvailable();
    button(IDC_AUTHOR)->setEnabled(authors);
    if (authors) {
        m_Radio = 0;
        button(IDC_AUTHOR)->setChecked(true);
        OnAuthor();
    } else {
        note = Utils::LoadStringA(kStrNoDummyAuthor);
    }
    // Runs after the author block, so with both kinds available the dialog ends up with the typist
    // chosen, m_Radio 1 and the own-folders box enabled.
    const bool typists = m_User.IsDummyTypistAvailable();
    button(IDC_TYPIST)->setEnabled(typists);
    if (typists) {
        m_Radio = 1;
        button(IDC_TYPIST)->setChecked(true);
        OnTypist();
    } else {
        note = Utils::LoadStringA(kStrNoDummyTypist);
    }
    if (auto* label = control<QLabel>(this, IDC_NOTE)) label->setText(note);
    control<QLineEdit>(this, IDC_FULL_NAME)->setFocus();
}

// An author gets own folders in convertDummy whatever this box says, so it is disabled; its check
// mark is kept for a switch back to typist.
void CLoginCompact::OnAuthor()
{
    button(IDC_OWN_FOLDERS)->setEnabled(false);
}

void CLoginCompact::OnTypist()
{
    button(IDC_OWN_FOLDERS)->setEnabled(true);
}

void CLoginCompact::OnWindowsLogin()
{
    // In new-user mode the box merely describes the record to be created; the typed name and the
    // timer stay as they are.
    if (m_NewUserMode) return;
    m_Timer.stop();
    if (button(IDC_WINDOWS_LOGIN)->isChecked()) {
        m_Name = m_WindowsUser;
        nameEdit()->setEnabled(false);
        m_Timer.start(kTimerMs);
        nameEdit()->setFocus();
    } else {
        nameEdit()->setEnabled(true);
        nameEdit()->setFocus();
    }
    // After unchecking, this puts back the name last held in m_Name, now open to editing.
    updateData(false);
}

// An elapsed wait counts as pressing OK. The mode is tested again so that a timeout cannot submit
// a half-filled new user.
void CLoginCompact::OnTimer(int id)
{
    if (id != kTimerId) return;
    m_Timer.stop();
    if (!m_NewUserMode) OnOK();
}

// Folds the dialog back to plain login. The entered texts stay, and the timer is not restarted, so
// the user has to press OK.
void CLoginCompact::leaveNewUserMode()
{
    m_NewUserMode = false;
    nameEdit()->setEnabled(true);
    nameEdit()->setFocus();
    button(IDC_WINDOWS_LOGIN)->setEnabled(true);
    setHeight(m_CollapsedHeight);
}

// Works in two stages: in new-user mode the first cancel just folds the dialog back, and the next
// one closes it. Escape takes the same path through reject().
void CLoginCompact::OnCancel()
{
    if (m_NewUserMode) {
        leaveNewUserMode();
        return;
    }
    m_Timer.stop();
    m_Confirmed = false;
    done(platform::IDCANCEL);
}

// Returns Stay when an entry needs correcting, Cancelled when no placeholder is left, and Done
// once ConvertDummy has succeeded. The entries are checked again for each placeholder tried.
CLoginCompact::Convert CLoginCompact::convertDummy(const QString& enteredName, const QString& enteredFullName)
{
    const QString name = enteredName.trimmed();
    const QString fullName = enteredFullName.trimmed();
    CGErrBox& box = CGErrBox::GetErrBox();
    auto stay = [&](unsigned message, int focus, const QVariantList& inserts = {}) {
        box.ErrBox(CGErrBox::Error, message, inserts);
        if (auto* edit = control<QLineEdit>(this, focus)) edit->setFocus();
        return Convert::Stay;
    };
    // Ends the search when the list comes round again. With placeholders A and B, if both
    // conversions fail and A is offered once more, the loop stops with the message and Cancelled.
    std::set<const CGUserData*> tried;
    for (;;) {
        CGUserData* dummy = m_Radio == 0 ? m_User.GetNextDummyAuthor() : m_User.GetNextDummyTypist();
        if (!dummy || tried.count(dummy)) {
            box.ErrBox(CGErrBox::Error, m_Radio == 0 ? kMsgNoDummyAuthor : kMsgNoDummyTypist);
            return Convert::Cancelled;
        }
        tried.insert(dummy);
        if (name.isEmpty()) return stay(kMsgNoName, IDC_NAME);
        if (fullName.isEmpty()) return stay(kMsgNoFullName, IDC_FULL_NAME);
        // The name becomes IDENT, login name and folder names.
        if (!CGUserData::IsValidIdent(name)) return stay(kMsgInvalidIdent, IDC_NAME, {name});
        // The name must be unused both as a login name and as an ident; index 0 is a hit too.
        if (m_User.GetIndexBySearchWhat(name, CGUser::SEARCH_LOGIN, false) >= 0
            || m_User.GetIndexBySearchWhat(name, CGUser::SEARCH_IDENT, false) >= 0)
            return stay(kMsgNameTaken, IDC_NAME);

        // The edits go into a copy, so a failed attempt does not start the next one from a
        // half-changed record.
        CGUserData user(*dummy);
        user.SetIsDummy(false);
        user.SetUseWindowsLogin(button(IDC_WINDOWS_LOGIN)->isChecked());
        user.m_Ident = name;
        user.m_Name = fullName;
        // A typist without the box checked keeps the placeholder's folders, which the copy already
        // carries. With own folders, the name "anna" gives "Workboxanna" and "Outboxanna".
        const bool ownFolders = m_Radio == 0 || button(IDC_OWN_FOLDERS)->isChecked();
        if (ownFolders) {
            // A typist keeps watching the placeholder's inbox.
            if (m_Radio == 1) user.m_SupervisedBoxes.append(CSupervisedBox(dummy->m_MailPath, true, false));
            m_User.MakeInboxDirForUser(&user);
            user.m_Desktop = QStringLiteral("Workbox") + name;
            user.m_OutboxPath = QStringLiteral("Outbox") + name;
        }
        // Another workstation may have taken this placeholder meanwhile: then the next one.
        if (m_User.ConvertDummy(dummy, user)) return Convert::Done;
    }
}

// Serves the OK button and the timer alike. After a conversion the new user passes through the
// same lookup and CanLogin test as an existing one.
void CLoginCompact::OnOK()
{
    updateData(true);
    if (m_Name.isEmpty()) {
        emptyNameMessage();
        nameEdit()->setFocus();
        return;
    }
    m_Confirmed = false;
    if (m_NewUserMode) {
        // Stay leaves the form open for correction. Cancelled calls OnCancel while new-user mode
        // is still on, so the dialog folds back rather than closes. Done trims the name as
        // convertDummy did, so that " anna " is looked up as "anna".
        switch (convertDummy(m_Name, m_FullName)) {
        case Convert::Stay: return;
        case Convert::Cancelled: OnCancel(); return;
        case Convert::Done: m_Name = m_Name.trimmed(); break;
        }
    }
    m_Selected = m_User.GetUserDataBySearchWhat(m_Name, CGUser::SEARCH_LOGIN, false);
    if (m_Selected && m_Selected->CanLogin()) {
        m_Confirmed = true;
        m_Timer.stop();
        done(platform::IDOK);
        return;
    }
    CGErrBox::GetErrBox().ErrBox(CGErrBox::Error, kMsgLoginRefused);
    m_Name.clear();
    nameEdit()->clear();
    nameEdit()->setFocus();
}

// ---- the library's own login dialogs ----

namespace {

// Keeps no state between runs. Results leave through captured locals, since the dialog lives only
// inside the lambda.
class BuiltinDialogs final : public ILoginDialogs
{
public:
    Result RunPassword(CGUser& users, const QString& name) override
    {
        Result r;
        QString entered;
        bool confirmed = false;
        const int answer = ask(QStringLiteral("CPassword"), [&] {
            CPassword dialog(users);
            dialog.m_Name = name;
            // A dialog that cannot be set up counts as cancelled and is never executed.
            if (!dialog.OnInitDialog()) return int(platform::IDCANCEL);
            const int rc = dialog.exec();
            entered = dialog.m_Name;
            confirmed = dialog.m_Confirmed;
            return rc;
        });
        r.ok = answer == platform::IDOK;
        r.confirmed = r.ok && confirmed;
        r.name = entered;
        return r;
    }
    Result RunLoginCompact(CGUser& users, const QString& name, bool dummy) override
    {
        Result r;
        CGUserData* selected = nullptr;
        bool confirmed = false;
        const int answer = ask(QStringLiteral("CLoginCompact"), [&] {
            CLoginCompact dialog(users, name, dummy);
            if (!dialog.OnInitDialog()) return int(platform::IDCANCEL);
            const int rc = dialog.exec();
            selected = dialog.m_Selected;
            confirmed = dialog.m_Confirmed;
            return rc;
        });
        r.ok = answer == platform::IDOK;
        r.confirmed = r.ok && confirmed;
        // The constructor may already have preselected a record, so after a cancel the pointer
        // must be dropped.
        r.selected = r.ok ? selected : nullptr;
        return r;
    }

private:
    static int ask(const QString& source, const std::function<int()>& run)
    {
        platform::Prompt prompt;
        prompt.source = source;
        prompt.kind = QStringLiteral("login");
        prompt.buttons = {platform::IDOK, platform::IDCANCEL};
        // Cancel is the default answer, so a login takes an explicit OK.
        prompt.defaultButton = platform::IDCANCEL;
        return platform::GuiBridge::ask(prompt, run);
    }
};

} // namespace

namespace users {
// The object is created on the first call and lives until the program ends; callers must not
// delete it.
ILoginDialogs* BuiltinLoginDialogs()
{
    static BuiltinDialogs dialogs;
    return &dialogs;
}
} // namespace users
