// The send dialog: receivers, files, subject and text, the address lookup, and its send step.
#include "base/CGErrBox.h"
#include "base/MmcRedirect.h"
#include "base/SpecialFolders.h"
#include "base/UtilsFileTypes.h"
#include "base/UtilsPaths.h"
#include "base/UtilsStrings.h"
#include "base/WaitCursor.h"
#include "controls/CFileDialogEx.h"
#include "controls/CProgressDlg.h"
#include "controls/ResUtils.h"
#include "dictfile/DictationHeader.h"
#include "documents/CTextFileUtil.h"
#include "mail/CDlgAddressBook.h"
#include "mail/CDlgEmailSend.h"
#include "mail/MailModules.h"
#include "mail/MailResults.h"
#include "platform/DialogTemplate.h"
#include "platform/GuiBridge.h"
#include "platform/MessageCodes.h"
#include "users/CMailServerData.h"
#include "users/UserContainer.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>

namespace {

// The number equals the role in which QComboBox::addItem keeps its user data, so addItem(icon,
// text, kind) fills it without a further call. The ident needs its own setItemData. Items of the
// Cc list use the same two roles.
constexpr int kKindRole = Qt::UserRole;
constexpr int kIdentRole = Qt::UserRole + 1; // the user an entry stands for; empty for an address
constexpr int kLocalAppDataFolder = 28;
constexpr int kMapiWaitMs = 10000;
constexpr unsigned kOpenFlags = 0x1805;

// Loaded from the string table once, at the first call, and then kept. OnInitDialog puts this text
// into the receiver field and OnOK compares the field with it to see that nobody was chosen, so
// both have to get it from here.
const QString& placeholder()
{
    static const QString text = Utils::LoadStringA(CDlgEmailSend::IDS_TO_PLACEHOLDER);
    return text;
}

void showWarning(unsigned id, const QString& details = QString())
{
    CGErrBox& box = CGErrBox::GetErrBox();
    if (!details.isEmpty()) box.ErrDetailsDirect(details);
    box.ErrBox(CGErrBox::Warning, id);
}

// Disables the enabled controls of a form and enables them again when it ends, on every way out.
class DisabledControls
{
public:
    // Only direct children of the form are touched, and only those enabled at this moment are
    // remembered. A control that was disabled before, such as an empty Cc list, therefore stays
    // disabled afterwards.
    explicit DisabledControls(QWidget* form)
    {
        if (!form) return;
        for (QObject* child : form->children()) {
            auto* w = qobject_cast<QWidget*>(child);
            if (!w || !w->isEnabled()) continue;
            w->setEnabled(false);
            m_widgets << w;
        }
    }
    ~DisabledControls()
    {
        // The QPointer turns null when its widget is deleted in the meantime, which can happen
        // because events are still handled while the controls are off.
        for (const QPointer<QWidget>& w : m_widgets)
            if (w) w->setEnabled(true);
    }
    DisabledControls(const DisabledControls&) = delete;
    DisabledControls& operator=(const DisabledControls&) = delete;

private:
    QList<QPointer<QWidget>> m_widgets;
};

// Without global data the mapping keeps its default values.
CLDAPController::Mapping mappingOf(const CGGlobalData* global)
{
    CLDAPController::Mapping m;
    if (!global) return m;
    m.firstName = global->m_LdapImpName;
    m.lastName = global->m_LdapImpName2;
    m.separator = global->m_LdapImpSep;
    m.company = global->m_LdapImpCompany;
    m.department = global->m_LdapImpDepartment;
    m.telephone = global->m_LdapImpTelefon;
    m.ident = global->m_LdapImpIdent;
    m.email = global->m_LdapImpEmail;
    m.login = global->m_LdapImpLogin;
    m.author = global->m_LdapImpAuthor;
    return m;
}

// The address chosen in the office directory, "" when none; failures are told to the user here.
QString directoryLookup(QWidget* parent, const QString& product)
{
    const CUserContainer* users = AfxGetUserContainerAppPtr();
    IMailModules* modules = IMailModules::Get();
    if (!users || !modules) return {};
    const CMailServerData data
        = users->GetMailServerData(CMailServerData::SERVER_LDAP, CMailServerData::SOURCE_BY_USER, QString());
    const auto type = CMailServerData::SERVER_LDAP;
    // Identify decides the kind of login: 0 or more means a login with user and password, a
    // negative value an anonymous one.
    const int mode = data.Identify(type) >= 0 ? CLDAPController::AUTH_SIMPLE : CLDAPController::AUTH_ANONYMOUS;
    auto ldap
        = modules->CreateLdapController(data.Server(type), data.Port(type), data.User(type), data.Password(type), mode);
    if (!ldap) {
        showWarning(CDlgEmailSend::IDS_SEND_FAILED);
        return {};
    }
    const CGGlobalData* global = AfxGetGlobalDataPtr();
    ldap->SetMapping(mappingOf(global));
    const QString base = global ? global->m_LdapImpBase : QString();
    const QString program = Utils::GetFileTitle(QCoreApplication::applicationFilePath());
    // Kept in a variable of its own because constData() below points into it.
    const QByteArray sub = (product + u'/' + program).toUtf8();
    const QString exportFile
        = Utils::GetSpecialFolderFilePath(kLocalAppDataFolder, "LdapExport.txt", sub.constData(), true);

    int rc = 0;
    // The scan writes its result into rc through the reference capture, so rc means something only
    // after RunWhileBusy has returned.
    CProgressDlg::RunWhileBusy([&] { rc = ldap->ScanAddresses(exportFile, base, false); });
    if (rc != mail::Success) {
        // Both bits must be set for a refused login: 0x2400 passes, while 0x2000 alone goes on to
        // the tests below. The directory's own error text goes along as details in all three
        // cases.
        if ((rc & 0x2000) && (rc & 0x0400))
            showWarning(CDlgEmailSend::IDS_LOGIN_REFUSED, ldap->LastErrorDetail());
        else if (rc == mail::LdapLimitExceeded || rc == mail::LdapNothingFound)
            showWarning(CDlgEmailSend::IDS_NOTHING_FOUND, ldap->LastErrorDetail());
        else
            showWarning(CDlgEmailSend::IDS_SEND_FAILED, ldap->LastErrorDetail());
        return {};
    }
    QStringList lines;
    // The address book shows and gives back plain lines, not contacts. The search below finds the
    // contact by formatting it again, so both calls need the same argument to GetFormatted.
    for (const CContact& c : ldap->Contacts()) lines << c.GetFormatted(-1);
    CDlgAddressBook book(lines, parent);
    book.DoModal();
    // After Cancel the chosen line is empty and matches no contact.
    const QString chosen = book.GetChosen();
    if (chosen.isEmpty()) return {};
    // When two contacts give the same line, the first one's address is taken.
    for (const CContact& c : ldap->Contacts())
        if (c.GetFormatted(-1) == chosen) return c.Address();
    return {};
}

} // namespace

CDlgEmailSend::CDlgEmailSend(const QString& product, bool noLan, bool noMail, bool autoSend, QWidget* parent)
    : QDialog(parent)
    , m_bAutoSend(autoSend)
    , m_bNoLan(noLan)
    , m_bNoMail(noMail)
    , m_strProduct(product)
{
    // The result is dropped; the call only makes sure that the text is loaded.
    placeholder();
}

CDlgEmailSend::~CDlgEmailSend()
{
    // Only a container created by MailObject is shut down here, and before its memory is freed.
    // One that came from the service root is left alone.
    if (m_OwnContainer) m_OwnContainer->Term();
}

// Rebuilding the list after each addition keeps row i of the list equal to m_Files[i], which
// OnDeleteSelectedAnlagenItems relies on. It also works before OnInitDialog: the list control is
// still null then and BuildAttachmentList does nothing.
bool CDlgEmailSend::AddFile(const QString& path)
{
    if (path.isEmpty()) return false;
    for (const QString& f : m_Files)
        if (f.compare(path, Qt::CaseInsensitive) == 0) return false;
    m_Files.push_back(path);
    BuildAttachmentList();
    return true;
}

int CDlgEmailSend::AddFiles(const CFiles& files)
{
    int added = 0;
    for (const QString& f : files) {
        // A dictation already listed is skipped together with its document. A new dictation with a
        // new document counts 2, and 1 when its document was listed before.
        if (!AddFile(f)) continue;
        ++added;
        const QString doc = Utils::GetIDXFileType(f) != -1 ? CTextFileUtil::GetExistingTxtFile(f) : QString();
        if (!doc.isEmpty() && AddFile(doc)) ++added;
    }
    return added;
}

int CDlgEmailSend::RunThroughBridge(
    QDialog& dialog, const QString& source, const CFiles& files, const std::function<bool()>& init)
{
    // IDCANCEL is also the answer the prompt falls back on.
    platform::Prompt prompt
        = platform::Prompt::chooser(source, {platform::IDOK, platform::IDCANCEL}, platform::IDCANCEL);
    prompt.details = files.AsString(QStringLiteral("\n"));
    // Set only inside the callback, so it stays false when the bridge answers without running the
    // dialog. An IDOK given that way is turned into IDCANCEL below, and so is one after a failed
    // init.
    bool shown = false;
    const int answer = platform::GuiBridge::ask(prompt, [&] {
        shown = init();
        return shown ? dialog.exec() : int(platform::IDCANCEL);
    });
    return shown && answer == platform::IDOK ? platform::IDOK : platform::IDCANCEL;
}

int CDlgEmailSend::DoModal()
{
    return RunThroughBridge(*this, QStringLiteral("CDlgEmailSend"), m_Files, [this] { return OnInitDialog(); });
}

// The mail object of the shared container comes first. Only without one is an own container
// created, at the first need, and kept for later calls. If its Init fails it is dropped again, so
// the next call makes a new attempt. The container keeps ownership of the returned object; the
// result is null when neither has one.
CPostwell* CDlgEmailSend::MailObject()
{
    if (auto* container = platform::ServiceRoot::get<CPostwellContainer>())
        if (CPostwell* mail = container->GetMail()) return mail;
    if (!m_OwnContainer)
        if (IMailModules* modules = IMailModules::Get()) {
            m_OwnContainer = modules->CreatePostwellContainer();
            if (m_OwnContainer && !m_OwnContainer->Init()) m_OwnContainer.reset();
        }
    return m_OwnContainer ? m_OwnContainer->GetMail() : nullptr;
}

// A second call changes nothing and succeeds. False means that the template or one of the required
// controls is missing, and RunThroughBridge then answers IDCANCEL without showing the dialog. The
// lookup and add buttons and the LAN legend are optional.
bool CDlgEmailSend::OnInitDialog()
{
    if (m_bInitialised) return true;
    m_Form = platform::loadDialogTemplate(IDD, this);
    if (!m_Form) return false;
    m_ComboTo = platform::dialogControl<QComboBox>(this, IDC_TO);
    m_ComboCC = platform::dialogControl<QComboBox>(this, IDC_CC_COMBO);
    m_ListCC = platform::dialogControl<QListWidget>(this, IDC_CC_LIST);
    m_ListFiles = platform::dialogControl<QListWidget>(this, IDC_FILES);
    m_EditSubject = platform::dialogControl<QLineEdit>(this, IDC_SUBJECT);
    m_EditText = platform::dialogControl<QPlainTextEdit>(this, IDC_TEXT);
    m_CheckPlayer = platform::dialogControl<QCheckBox>(this, IDC_PLAYER);
    // The receiver combo must be editable because lineEdit(), used below, is null otherwise.
    if (!m_ComboTo || !m_ComboCC || !m_ListCC || !m_ListFiles || !m_EditSubject || !m_EditText || !m_CheckPlayer
        || !m_ComboTo->isEditable())
        return false;
    // OnOK and ToCcLookup do nothing until this is set, so it may be set only once all required
    // controls are known.
    m_bInitialised = true;
    platform::connectOkCancel(this);
    // By default an editable combo adds the typed text as an entry when Enter is pressed. Such an
    // entry would carry neither kind nor ident.
    m_ComboTo->setInsertPolicy(QComboBox::NoInsert);
    // textEdited comes only from the user's typing, not from texts set by the program.
    connect(m_ComboTo->lineEdit(), &QLineEdit::textEdited, this, &CDlgEmailSend::OnEditchangeComboTo);
    // activated is sent only for a choice made by the user. Going back to entry 0 in
    // OnSelchangeComboCC therefore doesn't call it again, and ToCcLookup has to call it itself.
    connect(m_ComboCC, &QComboBox::activated, this, [this] { OnSelchangeComboCC(); });
    for (QListWidget* list : {m_ListCC, m_ListFiles}) {
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        list->setContextMenuPolicy(Qt::CustomContextMenu);
        list->installEventFilter(this);
    }
    connect(m_ListCC, &QWidget::customContextMenuRequested, this, &CDlgEmailSend::OnRclickCC);
    connect(m_ListFiles, &QWidget::customContextMenuRequested, this, &CDlgEmailSend::OnRclickAnlagenList);
    if (auto* b = platform::dialogControl<QAbstractButton>(this, IDC_ADD_FILES))
        connect(b, &QAbstractButton::clicked, this, &CDlgEmailSend::OnAnlagen);
    auto* lookupTo = platform::dialogControl<QAbstractButton>(this, IDC_TO_LOOKUP);
    auto* lookupCc = platform::dialogControl<QAbstractButton>(this, IDC_CC_LOOKUP);
    if (lookupTo) connect(lookupTo, &QAbstractButton::clicked, this, &CDlgEmailSend::OnTo);
    if (lookupCc) connect(lookupCc, &QAbstractButton::clicked, this, &CDlgEmailSend::OnCC);

    CUserContainer* users = AfxGetUserContainerAppPtr();
    CGUserData* me = AfxGetUserDataPtr();
    CGUser* list = AfxGetUserPtr();
    // The dialog still opens here, but without receivers, default subject or automatic send.
    if (!users || !me || !list) return true;

    // The default receiver: the dictation's typist, or its author when that typist is the user.
    QString defaultIdent;
    // Only the first file counts, and only when it is a dictation; the others have no influence on
    // the default receiver or the text.
    if (!m_Files.empty() && Utils::GetIDXFileType(m_Files.front()) != -1) {
        const QString& first = m_Files.front();
        CDssHeader header;
        // read says that the header could be had at all, which is enough for the default receiver.
        // local says that it came from the opened file; only then is the message in it taken as
        // the mail text.
        bool read = false, local = false;
        if (MmcRedirect::IsActive(MmcRedirect::FEATURE_FILES) && MmcRedirect::IsOnClientDrive(first)) {
            read = header.ImportBlocksFromCardDll(first);
        } else {
            CDssFileHeader file;
            if (file.Open(first, false) == 0) {
                header = file.GetHeader();
                read = local = true;
            }
        }
        if (read) {
            defaultIdent = header.GetTypist();
            // If user A is the typist of a dictation by author B, the default is B, so a typist
            // answers the author. For anyone else it stays the typist.
            if (defaultIdent.compare(me->m_Ident, Qt::CaseInsensitive) == 0) defaultIdent = header.GetAuthor();
            if (local) m_strText = users->IsAutor(me->m_Ident) ? header.GetMsgAuthor() : header.GetMsgTypist();
        }
    }

    m_IconMail = ResUtils::LoadIcon(IDI_MAIL_RECEIVER, 16, 16, 0);
    m_IconLan = ResUtils::LoadIcon(IDI_LAN_RECEIVER, 16, 16, 0);
    for (QAbstractItemView* v :
        {static_cast<QAbstractItemView*>(m_ListCC), static_cast<QAbstractItemView*>(m_ListFiles)})
        v->setIconSize(QSize(16, 16));
    m_ComboTo->setIconSize(QSize(16, 16));
    if (auto* legend = platform::dialogControl<QLabel>(this, IDC_LAN_A)) legend->setPixmap(m_IconLan.pixmap(16, 16));
    m_ComboCC->setIconSize(QSize(16, 16));

    // Entry 0 is no receiver but the text the combo shows at rest. OnSelchangeComboCC ignores it,
    // so it has to stay first.
    m_ComboCC->addItem(Utils::LoadStringA(IDS_CC_FIRST_ENTRY), KIND_NONE);
    m_ComboCC->setCurrentIndex(0);
    m_ListCC->setEnabled(false);

    int defaultIndex = -1;
    // Puts one way of reaching a user into both combos, with equal data. A user with an address
    // and an inbox gets two entries, told apart by icon and kind.
    auto add = [&](const CGUserData& u, const QString& shown, int kind) {
        const QIcon& icon = kind == CViaData::SEND_LAN ? m_IconLan : m_IconMail;
        m_ComboTo->addItem(icon, shown, kind);
        m_ComboTo->setItemData(m_ComboTo->count() - 1, u.m_Ident, kIdentRole);
        m_ComboCC->addItem(icon, shown, kind);
        m_ComboCC->setItemData(m_ComboCC->count() - 1, u.m_Ident, kIdentRole);
        // The last match wins. If the default user has the mail entry at 4 and the LAN entry at 5,
        // the index ends at 5: LAN is preferred when both are offered.
        if (!defaultIdent.isEmpty() && u.m_Ident.compare(defaultIdent, Qt::CaseInsensitive) == 0)
            defaultIndex = m_ComboTo->count() - 1;
    };
    const CGUser& constList = *list;
    for (unsigned i = 0; i < list->GetUserCount(); ++i) {
        const CGUserData* u = constList.GetUserDataByIndex(i);
        if (!u || u->IsDummy()) continue;
        const QString shown = u->m_Name.isEmpty() ? u->m_Ident : u->m_Name;
        if (!m_bNoMail && !u->m_Email.isEmpty()) add(*u, shown, CViaData::SEND_EMAIL_USER);
        if (!m_bNoLan && !u->m_MailPath.isEmpty()) add(*u, shown, CViaData::SEND_LAN);
    }

    m_bSuppress = true;
    // The default user goes before the recipient kept in the user's data, and that before the
    // placeholder. An address given through SetDelAddress replaces whatever was set here.
    if (defaultIndex >= 0) {
        m_ComboTo->setCurrentIndex(defaultIndex);
    } else {
        m_ComboTo->setCurrentIndex(-1);
        m_ComboTo->setEditText(me->m_Recipient.isEmpty() ? placeholder() : me->m_Recipient);
    }
    if (!m_strDelAddress.isEmpty()) {
        // The index goes to -1 first because that empties the edit line. An index below 0 also
        // tells OnOK to take the text as typed.
        m_ComboTo->setCurrentIndex(-1);
        m_ComboTo->setEditText(m_strDelAddress);
    }
    m_bSuppress = false;

    m_strSubject = Utils::LoadStringA(IDS_MAIL_SUBJECT);
    m_Via.m_From = me->m_Email;

    // The mail object's address book counts for the MAPI interface only; over SMTP the lookup is the
    // office directory.
    bool lookup = !m_bNoMail;
    // Interface 0 is MAPI. There the lookup needs a mail object with an address book and a mail
    // client that supports one; if any of these is missing, both lookup buttons are disabled.
    if (lookup && me->m_EmailInterface == 0) {
        CPostwell* mail = MailObject();
        lookup = mail && mail->m_bAddressBook != 0 && CPostwellUtils::MailClientSupportsAddressBook(-1, QString()) != 0;
    }
    if (lookupTo) lookupTo->setEnabled(lookup);
    if (lookupCc) lookupCc->setEnabled(lookup);

    BuildAttachmentList();
    m_EditSubject->setText(m_strSubject);
    m_EditText->setPlainText(m_strText);
    m_CheckPlayer->setChecked(m_nAttachPlayer != 0);
    if (GetAuraloerPath(m_strProduct, false).isEmpty()) m_CheckPlayer->setEnabled(false);

    // Queued because the event loop of exec() isn't running yet. OnOK ends with done(), and a
    // result set before exec() would be lost when exec() starts.
    if (m_bAutoSend) QMetaObject::invokeMethod(this, &CDlgEmailSend::OnOK, Qt::QueuedConnection);
    if (m_bNoLan)
        for (const int id : {IDC_LAN_A, IDC_LAN_B})
            if (auto* w = platform::dialogControl<QWidget>(this, id)) w->hide();
    return true;
}

void CDlgEmailSend::BuildAttachmentList()
{
    if (!m_ListFiles) return;
    m_ListFiles->clear();
    // Shows the part after the last slash: in "/a/b.dss" it is at 2, so the text starts at 3.
    // Without a slash lastIndexOf gives -1 and the whole name is shown from 0.
    for (const QString& f : m_Files) m_ListFiles->addItem(f.mid(f.lastIndexOf(u'/') + 1));
    m_ListFiles->setEnabled(m_ListFiles->count() > 0);
}

// Nothing is to be done while no entry is chosen, as the text is then already free.
void CDlgEmailSend::OnEditchangeComboTo(const QString& text)
{
    if (m_bSuppress || !m_ComboTo || m_ComboTo->currentIndex() < 0) return;
    // Typing over a chosen user leaves the typed text, not that user.
    m_bSuppress = true;
    // Dropping the entry empties the edit line, so the typed text is put back right after it.
    m_ComboTo->setCurrentIndex(-1);
    m_ComboTo->setEditText(text);
    m_ComboTo->lineEdit()->setCursorPosition(int(text.size()));
    m_bSuppress = false;
}

void CDlgEmailSend::OnSelchangeComboCC()
{
    if (!m_ComboCC) return;
    const int index = m_ComboCC->currentIndex();
    // Index 0 is the resting text and -1 means no entry; neither is a receiver.
    if (index > 0) {
        auto* item = new QListWidgetItem(m_ComboCC->itemIcon(index), m_ComboCC->itemText(index));
        // Both roles are copied because OnOK reads the receiver from the list item alone, not from
        // the combo.
        item->setData(kKindRole, m_ComboCC->itemData(index, kKindRole));
        item->setData(kIdentRole, m_ComboCC->itemData(index, kIdentRole));
        m_ListCC->addItem(item);
        m_ListCC->setEnabled(true);
        m_ComboCC->setCurrentIndex(0);
    }
    setFocus();
}

void CDlgEmailSend::OnDeleteSelectedCCItems()
{
    if (!m_ListCC) return;
    // Deleting an item also takes it out of the list widget. selectedItems() gives a list of its
    // own, so the loop isn't disturbed by that.
    for (QListWidgetItem* item : m_ListCC->selectedItems()) delete item;
    if (m_ListCC->count() == 0) {
        m_ListCC->setEnabled(false);
        return;
    }
    m_ListCC->setCurrentRow(0);
    m_ListCC->setFocus();
}

void CDlgEmailSend::OnDeleteAllCCItems()
{
    if (!m_ListCC) return;
    m_ListCC->clear();
    m_ListCC->setEnabled(false);
}

void CDlgEmailSend::OnDeleteSelectedAnlagenItems()
{
    if (!m_ListFiles) return;
    CFiles kept;
    // Rows are matched to files by index, since a row shows only the file name and two folders can
    // hold the same one. With three files and the second row selected, the first and third are
    // kept in their order.
    for (int i = 0; i < m_ListFiles->count() && i < int(m_Files.size()); ++i)
        if (!m_ListFiles->item(i)->isSelected()) kept.push_back(m_Files[size_t(i)]);
    m_Files = kept;
    BuildAttachmentList();
    if (m_ListFiles->count() > 0) {
        m_ListFiles->setCurrentRow(0);
        m_ListFiles->setFocus();
    }
}

bool CDlgEmailSend::eventFilter(QObject* watched, QEvent* event)
{
    // The Delete key works only while one of the two lists has the focus. True ends the event
    // there; everything else goes on to QDialog.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        if (watched == m_ListCC) {
            OnDeleteSelectedCCItems();
            return true;
        }
        if (watched == m_ListFiles) {
            OnDeleteSelectedAnlagenItems();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CDlgEmailSend::OnRclickCC(const QPoint&)
{
    QMenu menu(this);
    if (!m_ListCC->selectedItems().isEmpty())
        menu.addAction(Utils::LoadStringA(IDS_DELETE_SELECTED), this, &CDlgEmailSend::OnDeleteSelectedCCItems);
    menu.addAction(Utils::LoadStringA(IDS_DELETE_ALL), this, &CDlgEmailSend::OnDeleteAllCCItems);
    menu.exec(QCursor::pos());
}

void CDlgEmailSend::OnRclickAnlagenList(const QPoint&)
{
    // Without a selection there is no menu at all, unlike the Cc list, which then still offers to
    // delete all.
    if (m_ListFiles->selectedItems().isEmpty()) return;
    QMenu menu(this);
    menu.addAction(Utils::LoadStringA(IDS_DELETE_SELECTED), this, &CDlgEmailSend::OnDeleteSelectedAnlagenItems);
    menu.exec(QCursor::pos());
}

void CDlgEmailSend::OnAnlagen()
{
    // The file dialog opens in the folder of the file added last.
    const QString folder = m_Files.empty() ? QString() : QFileInfo(m_Files.back()).absolutePath();
    CFileDialogEx dialog(true, {}, {}, kOpenFlags | CFileDialogEx::OFN_ALLOWMULTISELECT, {}, this);
    if (!folder.isEmpty()) dialog.setDirectory(folder);
    const int answer = platform::GuiBridge::ask(platform::Prompt::chooser(QStringLiteral("CFileDialogEx"),
                                                    {platform::IDOK, platform::IDCANCEL}, platform::IDCANCEL),
        [&dialog] { return dialog.exec() == QDialog::Accepted ? int(platform::IDOK) : int(platform::IDCANCEL); });
    if (answer != platform::IDOK) return;
    // AddFile leaves out paths already listed. Unlike AddFiles it doesn't look for the document of
    // a dictation, so the user gets just the files picked.
    for (const QString& path : dialog.GetPathNames()) AddFile(path);
}

// Tries a plain address first, then a user of the suite, then any other text as an address. kind
// limits the ways tried: with KIND_NONE a user is reached over LAN if there is an inbox and
// otherwise by mail, while an entry made for one way doesn't change to the other. On failure
// inside the user branch or without mail, kind comes back as KIND_NONE with an empty result.
QString CDlgEmailSend::ResolveDest(
    int& kind, const QString& text, QString& newTypist, QString& path, bool noMail, bool noLan)
{
    path.clear();
    if ((noMail && noLan) || text.isEmpty()) return {};
    const qsizetype at = text.indexOf(u'@');
    // Typed text with an '@' is taken as an address even when mail is off; AddDest then refuses it
    // by its kind.
    if ((kind == KIND_NONE || (kind == CViaData::SEND_EMAIL_ADDRESS && !noMail)) && at >= 0) {
        // The typist entry gets at most 16 characters and keeps the '@' in any case. With the '@'
        // at 4 or at 15 the first 16 characters include it; with the '@' at 20 the first 15 are
        // taken and it is appended.
        newTypist = at < 16 ? text.left(16) : text.left(15) + u'@';
        kind = CViaData::SEND_EMAIL_ADDRESS;
        path = text;
        return text;
    }
    // An entry known to be an address isn't searched among the users.
    if (kind != CViaData::SEND_EMAIL_ADDRESS) {
        CGUser* list = AfxGetUserPtr();
        const CUserContainer* users = AfxGetUserContainerAppPtr();
        if (CGUserData* u = list ? list->GetUserDataBySearchWhat(text, CGUser::SEARCH_IDENT_OR_NAME) : nullptr) {
            // An author doesn't become the typist; newTypist then keeps the value it came with.
            if (!u->IsAuthor()) newTypist = u->m_Ident;
            if (!noLan && kind != CViaData::SEND_EMAIL_USER) {
                path = users ? users->GetUserInBoxPath(u->m_Ident) : QString();
                if (!path.isEmpty()) {
                    kind = CViaData::SEND_LAN;
                    return u->m_Ident;
                }
            }
            if (!noMail && kind != CViaData::SEND_LAN) {
                path = u->m_Email;
                if (!path.isEmpty()) {
                    kind = CViaData::SEND_EMAIL_USER;
                    return u->m_Ident;
                }
            }
            // The user was found but none of the allowed ways works. It ends here so that the
            // user's name isn't taken for a mail address below.
            kind = KIND_NONE;
            return {};
        }
    }
    if (noMail) {
        kind = KIND_NONE;
        return {};
    }
    // No user matches and mail is allowed, so the text goes on as an address just as it was typed,
    // even without an '@'.
    kind = CViaData::SEND_EMAIL_ADDRESS;
    path = text;
    return text;
}

bool CDlgEmailSend::AddDest(int kind, const QString& text, QString& newTypist)
{
    if (text.isEmpty()) return false;
    QString path;
    // kind is a copy, so the way ResolveDest settles on stays in here and decides the entry in
    // m_Via. The target is the user's ident or the address; the path isn't needed at this point.
    const QString target = ResolveDest(kind, text, newTypist, path, m_bNoMail, m_bNoLan);
    if (kind == KIND_NONE || target.isEmpty()) return false;
    switch (kind) {
    case CViaData::SEND_LAN:
        if (m_bNoLan) return false;
        m_Via.Add(target, CViaData::SEND_LAN);
        return true;
    case CViaData::SEND_EMAIL_USER:
    case CViaData::SEND_EMAIL_ADDRESS:
        if (m_bNoMail) return false;
        m_Via.Add(target, CViaData::SEND_VIA(kind));
        return true;
    default: return false;
    }
}

void CDlgEmailSend::OnOK()
{
    if (!m_bInitialised) return;
    m_strSubject = m_EditSubject->text();
    m_strText = m_EditText->toPlainText();
    m_nAttachPlayer = m_CheckPlayer->isChecked() ? 1 : 0;
    auto* ok = platform::dialogControl<QAbstractButton>(this, platform::IDOK);
    // OK is disabled while a send is running, so a second OK that arrives in that time is ignored.
    if (!AfxGetUserContainerAppPtr() || (ok && !ok->isEnabled())) return;

    const int index = m_ComboTo->currentIndex();
    const QString typed = m_ComboTo->currentText();
    int kind = KIND_NONE;
    QString text;
    if (index < 0 || m_ComboTo->itemText(index) != typed) {
        text = typed;
        // A main receiver is required even when the Cc list has entries. The dialog stays open for
        // another attempt.
        if (text.trimmed().isEmpty() || text == placeholder()) {
            showWarning(IDS_NO_RECEIVER);
            return;
        }
    } else {
        // An entry goes to the user it was made for, even where two users share a name.
        const QString ident = m_ComboTo->itemData(index, kIdentRole).toString();
        text = ident.isEmpty() ? m_ComboTo->itemText(index) : ident;
        kind = m_ComboTo->itemData(index, kKindRole).toInt();
    }
    // The receivers are collected afresh from the controls at each OK.
    m_Via.Reset();
    AddDest(kind, text, m_strNewTypistID);
    for (int i = 0; i < m_ListCC->count(); ++i) {
        const QListWidgetItem* item = m_ListCC->item(i);
        const QString ident = item->data(kIdentRole).toString();
        // Only the main receiver decides the new typist; what the copies would give is thrown
        // away.
        QString ignored;
        AddDest(item->data(kKindRole).toInt(), ident.isEmpty() ? item->text() : ident, ignored);
    }

    if (ok) ok->setEnabled(false);
    const bool sent = Send();
    if (ok) ok->setEnabled(true);
    // accept() can't be used here, as it is overridden to call OnOK and would send again. The
    // dialog closes after a failed send too, then with IDCANCEL.
    done(sent ? platform::IDOK : platform::IDCANCEL);
}

bool CDlgEmailSend::Send()
{
    bool result = true;
    if (IsSendEmail()) {
        const CGUserData* me = AfxGetUserDataPtr();
        // A mail object is fetched for MAPI only; over SMTP it stays null.
        CPostwell* mail = me && me->m_EmailInterface == 0 ? MailObject() : nullptr;
        result = SendEmail(this, m_strProduct, mail, m_Via, m_Files, m_Statuses, m_strSubject, m_strText,
                     m_strNewTypistID, m_nAttachPlayer)
            && result;
    }
    // SendLan stands first so that it runs even after the mail has failed. It gets the same
    // m_Files, from which SendEmail may have taken files whose encryption failed.
    if (IsSendLAN()) result = SendLan(m_Via, m_Files, m_Statuses, false) && result;
    // One failed way is enough: the headers recorded in m_Statuses are put back.
    if (!result) RestoreDssHeaders(m_Statuses);
    return result;
}

void CDlgEmailSend::ToCcLookup(bool to)
{
    const CGUserData* me = AfxGetUserDataPtr();
    if (!me || !m_bInitialised) return;
    QString address;
    {
        // The block ends the wait cursor and enables the controls again before the combos are
        // changed below. Until then the user can neither start a second lookup nor edit the form.
        WaitCursor wait;
        DisabledControls disabled(m_Form);
        switch (me->m_EmailInterface) {
        case 0:
            if (CPostwell* mail = MailObject()) {
                CPostwell::CLogonData logon;
                logon.profile = me->m_Login;
                logon.password = me->m_Password;
                logon.parent = this;
                logon.timeout = kMapiWaitMs;
                address = mail->GetEmailAddress(logon);
            }
            break;
        case 1: address = directoryLookup(this, m_strProduct); break;
        default: break;
        }
    }
    // Cancel, a failed lookup and an unknown interface all end here, with nothing changed.
    if (address.isEmpty()) return;
    m_bSuppress = true;
    if (to) {
        // The new entry has no ident, so OnOK uses its text as the address.
        m_ComboTo->insertItem(0, m_IconMail, address, CViaData::SEND_EMAIL_ADDRESS);
        m_ComboTo->setCurrentIndex(0);
    } else {
        // Appended rather than put in front, because entry 0 must stay the resting text. Choosing
        // it by program sends no activated signal, so the handler that moves it into the Cc list
        // is called directly.
        m_ComboCC->addItem(m_IconMail, address, CViaData::SEND_EMAIL_ADDRESS);
        m_ComboCC->setCurrentIndex(m_ComboCC->count() - 1);
        OnSelchangeComboCC();
    }
    m_bSuppress = false;
}
