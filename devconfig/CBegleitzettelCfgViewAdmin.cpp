/*
 * Lets an administrator edit four lists (authors, typists, work types, groups) with the authors'
 * device profiles, and writes them to the recorder's card. Nothing is edited on the card directly:
 * loadLists takes temporary copies of the header and configuration files and fills the lists from
 * them, and OnDoSend writes the lists back into such copies before they replace the card's files.
 * The author list is the main one, and the other three map to its columns. The handlers share
 * m_nCurrent, the list last worked on, and m_mapAuthorData, the profiles by section name. Each
 * send that gets through its writing ends with a fresh load.
 */
#include "devconfig/CBegleitzettelCfgViewAdmin.h"

#include "base/CGErrBox.h"
#include "base/UtilsPaths.h"
#include "base/UtilsStrings.h"
#include "base/WaitCursor.h"
#include "cards/CConnectedKorvo.h"
#include "cards/CMMCContainerEx.h"
#include "controls/CDataExchange.h"
#include "controls/topics/CHvConfPropertySheet.h"
#include "devconfig/CKorvoCommunicationDlg.h"
#include "devconfig/CKorvoConfig.h"
#include "devconfig/CKorvoConfigDlg.h"
#include "platform/IniFile.h"
#include "platform/PathBytes.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>

#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <optional>

#include <cstdio>

namespace {

// Gives the conversions the container as its base class. It may be null while no container exists,
// and the callers in this code pass it on untested.
CMMCContainer* cache()
{
    return AfxGetMMCContainerExAppPtr();
}

const QString kDefaultUser = QString::fromLatin1(CMMCContainer::DEFAULT_USER);

// The number of a "USER%i" section; 0 for any other name.
int userNumber(const QString& section)
{
    // Anchored at both ends and blind to case: "USER12" and "user12" give 12, "USERX" and
    // "MYUSER1" give 0. A number too large for int also gives 0, because toInt fails, and so
    // counts as no profile section.
    static const QRegularExpression re(QStringLiteral("^USER(\\d+)$"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(section);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

// The reverse of userNumber: 3 gives "USER3".
QString userSection(int number)
{
    return QStringLiteral("USER%1").arg(number);
}

// The one place that sets the encoding, so that the transaction in OnDoSend and the section moves
// in writeLists open the copy in the same way.
std::shared_ptr<platform::IniFile> confIni(const QString& path)
{
    return platform::IniFile::shared(path, platform::IniFile::Encoding::Windows1252);
}

struct ListIds
{
    unsigned standard, del, box, list, title;
    const char* section;
};
// The row order is the list index used all over the page and also the column in the author list:
// typists are index 1 and column 1, work types 2, groups 3. Moving a row here without moving the
// others breaks both.
constexpr ListIds kLists[4] = {
    {1273, 1281, 1066, 1265, CBegleitzettelCfgViewAdmin::IDS_AUTHORS, "AUTHORLIST"},
    {1272, 1282, 1203, 1266, CBegleitzettelCfgViewAdmin::IDS_TYPISTS, "TYPISTLIST"},
    {1278, 1283, 1198, 1267, CBegleitzettelCfgViewAdmin::IDS_WORKTYPES, "WORK_TYPE"},
    {1275, 1284, 1199, 1268, CBegleitzettelCfgViewAdmin::IDS_GROUPS, "GROUP"},
};

} // namespace

CBegleitzettelCfgViewAdmin::CDESCR::CDESCR()
    : CKorvoListDescr(Options {false, true})
{ }

// userContainer may be null. Direct calls on it are tested first, and the page then works with the
// bare identifiers and boxes that hold no users.
CBegleitzettelCfgViewAdmin::CBegleitzettelCfgViewAdmin(CUserContainer* userContainer, QWidget* parent)
    : CPropertyPage(IDD, 0)
    , m_pUsers(userContainer)
{
    Q_UNUSED(parent);
    for (int i = 0; i < L_NUMFIELD; ++i) {
        CDESCR& d = m_Descr[size_t(i)];
        d.m_nIdStandard = kLists[i].standard;
        d.m_nIdDelete = kLists[i].del;
        d.m_nIdBox = kLists[i].box;
        d.m_nIdList = kLists[i].list;
        d.m_nMaxItems = 20;
        d.m_strTitle = Utils::LoadStringA(kLists[i].title);
        d.m_strSection = QString::fromLatin1(kLists[i].section);
        // List 0 is the main list itself. The others point at its control and at their own column
        // in it, so list 2 belongs to column 2.
        if (i > 0) {
            d.m_pMainList = &m_Descr[0].m_List;
            d.m_nMainColumn = i;
        }
    }
    // The label of the entry for no author. Without a user container there is no display name to
    // ask for, so the identifier is shown in square brackets.
    m_Descr[0].m_strEmptyItem = userContainer
        ? userContainer->GetDisplayName(QString::fromLatin1(KorvoLists::kNoAuthor), false, false, true)
        : u'[' + QString::fromLatin1(KorvoLists::kNoAuthor) + u']';
    // Authors and typists are converted with the help of the page's users, so their converters
    // capture the page. Work types and groups need only the text and use static functions. Reading
    // differs between authors and typists, while writing back is the same for both.
    m_Descr[0].m_pfnIni2Display = [this](const QString& t) { return _Ini2AuthorDisplay(t); };
    m_Descr[0].m_pfnDisplay2Ini = [this](const QString& t) { return _UserDisplay2Ini(t); };
    m_Descr[1].m_pfnIni2Display = [this](const QString& t) { return _Ini2TypistDisplay(t); };
    m_Descr[1].m_pfnDisplay2Ini = [this](const QString& t) { return _UserDisplay2Ini(t); };
    for (int i = 2; i < L_NUMFIELD; ++i) {
        m_Descr[size_t(i)].m_pfnIni2Display = &_Ini2Display;
        m_Descr[size_t(i)].m_pfnDisplay2Ini = &_Display2Ini;
    }
}

// The card container belongs to the running program: the page leaves it running.
CBegleitzettelCfgViewAdmin::~CBegleitzettelCfgViewAdmin() = default;

void CBegleitzettelCfgViewAdmin::DoDataExchange(CDataExchange* pDX)
{
    CPropertyPage::DoDataExchange(pDX);
    for (int i = 0; i < L_NUMFIELD; ++i) {
        // Keeps m_nCurrent in step with the list being attached. After the loop it stays on the
        // last list until a key, a right click or DESCR moves it.
        m_nCurrent = i;
        DDX_Control(pDX, int(m_Descr[size_t(i)].m_nIdList), m_Descr[size_t(i)].m_List);
    }
}

bool CBegleitzettelCfgViewAdmin::OnInitDialog()
{
    CPropertyPage::OnInitDialog();
    for (CDESCR& d : m_Descr) d.Init(this);

    CXListCtrl& authors = m_Descr[L_AUTOR].m_List;
    // Captions for columns 1 to 5, hence the c - 1 below. The first three must stay in the order
    // of the lists, since each list's m_nMainColumn is its index.
    const unsigned headers[] = {IDS_TYPISTS, IDS_WORKTYPES, IDS_GROUPS, IDS_NUMBER, IDS_PRIORITY};
    for (int c = 1; c <= 5; ++c) authors.InsertColumn(c, Utils::LoadStringA(headers[c - 1]));
    for (int c = 0; c <= 4; ++c) authors.setColumnWidth(c, 100);
    // The last column is only as wide as its caption needs, but never below the header's minimum.
    authors.setColumnWidth(5, qMax(authors.header()->sectionSizeHint(5), authors.header()->minimumSectionSize()));
    authors.EnableToolTips(true);

    for (int id : {int(IDC_HIDDEN_1), int(IDC_HIDDEN_2)})
        if (QWidget* w = GetDlgItem(id)) w->hide();
    // The controls are connected before the first load, and the load comes last because it fills
    // the columns and boxes set up above.
    connectControls();
    SetNewData();
    return true;
}

void CBegleitzettelCfgViewAdmin::connectControls()
{
    // A button that the dialog does not have is passed over, so a template without it still works.
    auto button = [this](int id, auto handler) {
        if (auto* b = qobject_cast<QAbstractButton*>(GetDlgItem(id)))
            connect(b, &QAbstractButton::clicked, this, handler);
    };
    button(IDC_SEND, [this] { OnSend(); });
    button(IDC_CONFIG_EXTEND, [this] { OnConfigExtend(); });
    button(IDC_CONFIG_SMTP, [this] { OnConfigSmtp(); });
    for (int i = 0; i < L_NUMFIELD; ++i) {
        CDESCR& d = m_Descr[size_t(i)];
        button(int(d.m_nIdStandard), [this, i] { OnMakeStandard(i); });
        button(int(d.m_nIdDelete), [this, i] { OnDelete(i); });
        if (QComboBox* box = d.Box()) {
            box->installEventFilter(this);
            // The activated signal comes from the user's choice only, so putting the index back to
            // 0 at the end of the handler does not call it again. An empty box gets -1, no entry.
            // The index i is captured by value, so each box keeps its own list.
            connect(box, &QComboBox::activated, this, [this, i] {
                if (i == L_AUTOR)
                    OnSelEndOKComboAutor();
                else
                    OnSelEndOKCombo(i);
                // Closing the list shows the hint again.
                if (QComboBox* b = m_Descr[size_t(i)].Box()) b->setCurrentIndex(b->count() > 0 ? 0 : -1);
            });
        }
        CXListCtrl& list = d.m_List;
        list.installEventFilter(this);
        list.setContextMenuPolicy(Qt::CustomContextMenu);
        // The menu's commands carry no list, only an id, so the list has to be noted in m_nCurrent
        // before the menu opens. The position of this signal is relative to the viewport of a
        // scrolling widget, and mapping it from the list itself would shift the menu by the
        // header.
        connect(&list, &QWidget::customContextMenuRequested, this, [this, i](const QPoint& at) {
            m_nCurrent = i;
            CXListCtrl& l = m_Descr[size_t(i)].m_List;
            m_Descr[size_t(i)].OnRClick(l.viewport()->mapToGlobal(at));
        });
        connect(&list, &QTreeWidget::itemDoubleClicked, this, [this, i] { OnMakeStandard(i); });
    }
}

// Takes the keys of the four boxes and lists before the controls see them. Returning true swallows
// the key, returning false lets the control handle it.
bool CBegleitzettelCfgViewAdmin::eventFilter(QObject* watched, QEvent* event)
{
    const bool key = event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease;
    if (!key) return CPropertyPage::eventFilter(watched, event);
    const int code = static_cast<QKeyEvent*>(event)->key();
    for (int i = 0; i < L_NUMFIELD; ++i) {
        CDESCR& d = m_Descr[size_t(i)];
        if (watched == d.Box()) {
            QComboBox* box = d.Box();
            // With the list open, the keys belong to it: arrows, Enter and Escape must work there.
            if (box->view() && box->view()->isVisible()) return false;
            // A closed list takes no typing: Tab moves on, Down opens it.
            if (code == Qt::Key_Tab || code == Qt::Key_Backtab || code == Qt::Key_Right) return false;
            // Opens on the press only. The release of the same key is swallowed by the return
            // below.
            if (code == Qt::Key_Down && event->type() == QEvent::KeyPress) box->showPopup();
            return true;
        }
        if (watched == &d.m_List) {
            // While a cell is being edited, Enter and Delete belong to the editor. Without this
            // test Enter would change the standard entry instead of ending the edit.
            if (d.m_List.IsInEditMode() || event->type() != QEvent::KeyPress) return false;
            m_nCurrent = i;
            if (code == Qt::Key_Return || code == Qt::Key_Enter) {
                OnMakeStandard(i);
                return true;
            }
            return d.OnKeydown(code);
        }
    }
    return CPropertyPage::eventFilter(watched, event);
}

// Bundles pointers into this page for the KorvoLists functions, built anew for each call and valid
// only as long as the page. The casts are needed because const methods such as UserFromUI use it
// too, although the view's pointers are not const. Through current the functions can reach
// m_nCurrent.
KorvoLists::AuthorLists CBegleitzettelCfgViewAdmin::authorLists() const
{
    KorvoLists::AuthorLists view {};
    for (int i = 0; i < L_NUMFIELD; ++i) view.lists[i] = const_cast<CDESCR*>(&m_Descr[size_t(i)]);
    view.users = m_pUsers;
    view.cache = cache();
    view.current = const_cast<int*>(&m_nCurrent);
    return view;
}

// The copies are ordered header first, configuration second. The result is empty when there is no
// container or when the two copies are not there.
QString CBegleitzettelCfgViewAdmin::confCopy() const
{
    const CMMCContainerEx* c = AfxGetMMCContainerExAppPtr();
    const CFiles copies = c ? c->TempCopies() : CFiles();
    return copies.size() >= 2 ? copies[1] : QString();
}

// The return value is true even when the load fails. The outcome is in m_nLoadResult, and a failed
// load leaves the lists empty and the controls disabled.
bool CBegleitzettelCfgViewAdmin::SetNewData()
{
    WaitCursor wait;
    m_nLoadResult = loadLists();
    if (m_nLoadResult != LOAD_OK) {
        for (CDESCR& d : m_Descr) d.DeleteAllItems(true);
        Enable(false);
    }
    return true;
}

int CBegleitzettelCfgViewAdmin::loadLists()
{
    const QString head = GetDssHeadFileName(), conf = GetMMCConfIni();
    CMMCContainerEx* c = AfxGetMMCContainerExAppPtr();
    if (!c) return LOAD_NO_CARD;
    // Without a usable card or file name, copies left from an earlier card are dropped, so that a
    // later step cannot take them for the present one.
    if (!c->CheckMmc(false, true) || head.isEmpty() || conf.isEmpty()) {
        c->RemoveTempCopies();
        return LOAD_NO_CARD;
    }
    if (!c->CreateTempCopies(head, conf)) return LOAD_NO_COPIES;
    // Keeps the copies in place until this method returns, even if the card is pulled while they
    // are read.
    CMMCContainerEx::CopiesLock hold(*c);
    const CFiles copies = c->TempCopies();
    if (copies.size() < 2) return LOAD_NO_COPIES;
    const QString& headCopy = copies[0];
    // This local hides the method of the same name, so confCopy below is the path read once under
    // the lock.
    const QString& confCopy = copies[1];

    for (int i = 0; i < L_NUMFIELD; ++i) DESCR(i).DeleteAllItems(false);
    FillComboBox(IDC_COMBO_AUTOR, true);
    FillComboBox(IDC_COMBO_GRUPPE, CUserContainer::SELECT_GROUP);
    FillComboBox(IDC_COMBO_DIKTATART, CUserContainer::SELECT_WORK_TYPE);
    FillComboBox(IDC_COMBO_SCHREIBKRAFT, false);
    // The display conversions below are handed this container as their cache, so it is emptied
    // before the authors of this card are shown.
    c->ClearUserCache();

    CMMCContainer::CAuthor author;
    // The entry for no author goes into the list before the card's authors.
    author.Reset();
    author.m_strIdent = QString::fromLatin1(KorvoLists::kNoAuthor);
    UserToUI(-1, author);
    QString first;
    int read = 0;
    // Author numbers run from 0 without gaps, and the first number that cannot be read ends the
    // list. With three authors, 0 to 2 succeed, 3 fails and read is 3. Author 0 is the standard
    // one, so its identifier is kept for marking below.
    for (int n = 0; CMMCContainer::AuthorFromIni(n, author, headCopy, confCopy, false); ++n) {
        UserToUI(-1, author);
        if (n == 0) first = author.m_strIdent;
        ++read;
    }
    // The profiles in memory are replaced only if they are to be read and the card named at least
    // one author. Otherwise those already in the map stay.
    if (m_bReadDeviceData && read > 0) {
        m_mapAuthorData.clear();
        CMMCContainer::DataFromIni(confCopy, m_mapAuthorData);
    }
    // The row is found by its shown text, so this has to follow the loop that added the authors.
    // With no author on the card, nothing is marked here.
    if (!first.isEmpty()) m_Descr[L_AUTOR].SetStandardItem(_Ini2AuthorDisplay(first));
    for (int i = 0; i < L_NUMFIELD; ++i) DESCR(i).AddIniItems(QString(), confCopy);
    Enable(true);
    // Keeps the typists' records as the card has them. writeLists falls back on them for typists
    // who are not in the user container and would otherwise lose their name and address.
    m_Typists = CMMCContainer::CRecipientList();
    CMMCContainer::ReadTypistSect(m_Typists, confCopy);
    return LOAD_OK;
}

void CBegleitzettelCfgViewAdmin::Enable(bool enable)
{
    for (CDESCR& d : m_Descr) d.EnableUI(enable);
    for (int id : {int(IDC_SEND), int(IDC_CONFIG_EXTEND), int(IDC_CONFIG_SMTP)})
        if (QWidget* w = GetDlgItem(id)) w->setEnabled(enable);
}

bool CBegleitzettelCfgViewAdmin::UserToUI(int row, const CMMCContainer::CAuthor& author)
{
    return KorvoLists::UserToUI(authorLists(), row, author, false);
}

bool CBegleitzettelCfgViewAdmin::UserFromUI(int row, CMMCContainer::CAuthor& author) const
{
    return KorvoLists::UserFromUI(authorLists(), row, author);
}

int CBegleitzettelCfgViewAdmin::FillPrioArray(QStringList& choices, const QString& ident, int prio) const
{
    return KorvoLists::FillPrioArray(m_pUsers, choices, ident, prio);
}

// The leading :: is needed here and in GetMMCConfIni: without it the method would call itself
// without end.
QString CBegleitzettelCfgViewAdmin::GetDssHeadFileName() const
{
    return ::GetDssHeadFileName();
}

QString CBegleitzettelCfgViewAdmin::GetMMCConfIni() const
{
    return ::GetMMCConfIni();
}

// An unknown id gives the typist list, not an error, so a wrong id goes unnoticed and changes that
// list.
CBegleitzettelCfgViewAdmin::CDESCR& CBegleitzettelCfgViewAdmin::GetByBoxID(unsigned boxId)
{
    for (CDESCR& d : m_Descr)
        if (d.m_nIdBox == boxId) return d;
    return m_Descr[L_SCHREIBKRAFT];
}

// Does more than look up: it makes the list the current one, and it forces the index into range,
// so -1 gives list 0. Use m_Descr directly where m_nCurrent must not move, as the key filter does
// while it searches.
CBegleitzettelCfgViewAdmin::CDESCR& CBegleitzettelCfgViewAdmin::DESCR(int index)
{
    m_nCurrent = qBound(0, index, int(L_NUMFIELD) - 1);
    return m_Descr[size_t(m_nCurrent)];
}

// ---- conversions ----

QString CBegleitzettelCfgViewAdmin::_Ini2Display(const QString& text)
{
    return KorvoLists::Ini2Display(text);
}

QString CBegleitzettelCfgViewAdmin::_Display2Ini(const QString& text)
{
    return KorvoLists::Display2Ini(text);
}

QString CBegleitzettelCfgViewAdmin::_Ini2AuthorDisplay(const QString& entry) const
{
    return KorvoLists::Ini2UserDisplay(m_pUsers, cache(), entry, true);
}

QString CBegleitzettelCfgViewAdmin::_Ini2TypistDisplay(const QString& entry) const
{
    return KorvoLists::Ini2UserDisplay(m_pUsers, cache(), entry, false);
}

QString CBegleitzettelCfgViewAdmin::_UserDisplay2Ini(const QString& shown) const
{
    return KorvoLists::UserDisplay2Ini(m_pUsers, cache(), shown);
}

QString CBegleitzettelCfgViewAdmin::_UserDisplay2Ident(const QString& shown) const
{
    return KorvoLists::UserDisplay2Ident(m_pUsers, shown);
}

QString CBegleitzettelCfgViewAdmin::_UserDisplay2Name(const QString& shown) const
{
    return KorvoLists::UserDisplay2Name(m_pUsers, cache(), shown);
}

QString CBegleitzettelCfgViewAdmin::GetStandardString()
{
    return KorvoLists::StandardString();
}

// ---- the virtual operations ----

void CBegleitzettelCfgViewAdmin::FillComboBox(unsigned boxId, bool authors)
{
    // The flag splits the users in two: authors for the author box, everyone else for the typist
    // box. Missing and dummy users are skipped, and a user without a name appears by identifier.
    // Only the typist box gets the empty entry, and PostFillComboBox has to come after all entries
    // are in.
    auto* box = qobject_cast<QComboBox*>(GetDlgItem(int(boxId)));
    if (!box) return;
    box->clear();
    if (m_pUsers) {
        for (unsigned i = 0; i < m_pUsers->GetUserCount(); ++i) {
            const CGUserData* u = static_cast<const CGUser*>(m_pUsers)->GetUserDataByIndex(i);
            if (!u || u->IsDummy() || u->IsAuthor() != authors) continue;
            box->addItem(u->m_Name.isEmpty() ? u->m_Ident : u->m_Name);
        }
    }
    if (!authors) box->addItem(CUserContainer::EmptyItem());
    GetByBoxID(boxId).PostFillComboBox();
}

void CBegleitzettelCfgViewAdmin::FillComboBox(unsigned boxId, CUserContainer::SELECT_INI_SECTIONS section)
{
    auto* box = qobject_cast<QComboBox*>(GetDlgItem(int(boxId)));
    if (!box) return;
    if (m_pUsers)
        m_pUsers->FillBox(section, *box);
    else
        box->clear();
    box->addItem(CUserContainer::EmptyItem());
    GetByBoxID(boxId).PostFillComboBox();
}

QString CBegleitzettelCfgViewAdmin::GetGruppeOrDiktatartOrCategory(unsigned boxId)
{
    return GetAuthorOrSchreibkraftID(boxId);
}

// The answer comes from the standard entry of the list that belongs to the box, not from what the
// box shows.
QString CBegleitzettelCfgViewAdmin::GetAuthorOrSchreibkraftID(unsigned boxId)
{
    return KorvoLists::OfDisplay(m_pUsers, GetByBoxID(boxId).GetStandardItemText(), CUserContainer::OF_DISPLAY_NAME);
}

QString CBegleitzettelCfgViewAdmin::GetAuthorOrSchreibkraftName(unsigned boxId)
{
    return KorvoLists::OfDisplay(m_pUsers, GetByBoxID(boxId).GetStandardItemText(), CUserContainer::OF_DISPLAY_TEXT);
}

// ---- handlers ----

void CBegleitzettelCfgViewAdmin::OnListCommand(unsigned id)
{
    // These commands work on m_nCurrent, which the right click or the key press has set. Other ids
    // are ignored.
    switch (id) {
    case ID_STANDARD: OnStandard(); break;
    case ID_DELETE: OnDel(); break;
    case ID_DELETE_ALL: OnDelAll(); break;
    default: break;
    }
}

void CBegleitzettelCfgViewAdmin::OnSend()
{
    OnDoSend(true);
}

void CBegleitzettelCfgViewAdmin::OnConfigSmtp()
{
    CKorvoCommunicationDlg dialog(false, nullptr);
    dialog.DoModal();
}

void CBegleitzettelCfgViewAdmin::OnStandard()
{
    DESCR(m_nCurrent).SetStandardItem(-1);
}

void CBegleitzettelCfgViewAdmin::OnDel()
{
    // Authors take their own way, because the entry for no author may have to be put back after
    // the deletion.
    if (m_nCurrent == L_AUTOR)
        OnDelAutor();
    else
        DESCR(m_nCurrent).DeleteItem(-1);
}

void CBegleitzettelCfgViewAdmin::OnDelAll()
{
    DESCR(m_nCurrent).DeleteAllItems(false);
}

void CBegleitzettelCfgViewAdmin::OnDelAutor()
{
    // The author's device data stays in the map: the send sorts it out.
    if (DESCR(L_AUTOR).DeleteItem(-1)) return;
    // Reached when DeleteItem returned false: the entry for no author is then put into the list.
    CMMCContainer::CAuthor placeholder;
    placeholder.Reset();
    placeholder.m_strIdent = QString::fromLatin1(KorvoLists::kNoAuthor);
    UserToUI(-1, placeholder);
}

void CBegleitzettelCfgViewAdmin::OnMakeStandard(int list)
{
    DESCR(list).SetStandardItem(-1);
}

void CBegleitzettelCfgViewAdmin::OnDelete(int list)
{
    if (list == L_AUTOR)
        OnDelAutor();
    else
        DESCR(list).DeleteItem(-1);
}

void CBegleitzettelCfgViewAdmin::OnSelEndOKCombo(int list)
{
    DESCR(list).AddComboItem(false);
}

// Tells whether an author already has a profile of their own. The device profile does not count,
// although it carries an author's name too. The name is compared with both the shown text and the
// name it converts to, since a profile may be filed under either.
bool CBegleitzettelCfgViewAdmin::hasDeviceData(const QString& shown) const
{
    // The map is keyed by section: an author's data is found by the name it was filed under.
    const QString name = _UserDisplay2Name(shown);
    for (auto it = m_mapAuthorData.cbegin(); it != m_mapAuthorData.cend(); ++it) {
        if (it.key() == QLatin1String(CMMCContainer::DEFAULT_USER)) continue;
        const QString& filed = it.value().m_strAuthorName;
        if (!filed.isEmpty() && (filed == shown || filed == name)) return true;
    }
    return false;
}

void CBegleitzettelCfgViewAdmin::OnSelEndOKComboAutor()
{
    const int row = DESCR(L_AUTOR).AddComboItem(true);
    // No row was added, so there is neither an author to fill in nor a profile to make.
    if (row < 0) return;
    const QString shown = m_Descr[L_AUTOR].m_List.GetItemText(row, 0);
    CMMCContainer::CAuthor author;
    author.Reset();
    author.m_strIdent = _UserDisplay2Ident(shown);
    author.m_strName = shown;
    // Starts with the highest priority the user may have, or 1 when there are no users to ask.
    author.m_nPrio = m_pUsers ? m_pUsers->GetUserMaxPrio(author.m_strIdent) : 1;
    UserToUI(row, author);
    if (hasDeviceData(shown)) return;

    CMMCContainerEx* c = AfxGetMMCContainerExAppPtr();
    // Optional because the container may be missing. The lock spans the search for a free section,
    // which reads the configuration copy.
    std::optional<CMMCContainerEx::CopiesLock> hold;
    if (c) hold.emplace(*c);
    const CMMCContainer::CAuthorData defaults = m_mapAuthorData[QString::fromLatin1(CMMCContainer::DEFAULT_USER)];
    // A new author starts with the device's settings. Only the three maps are taken over: section
    // and name must be the author's own, or the profile would pass for the device's.
    CMMCContainer::CAuthorData data;
    data.m_mapProperties = defaults.m_mapProperties;
    data.m_mapSilent = defaults.m_mapSilent;
    data.m_mapFeatures = defaults.m_mapFeatures;
    // Above every profile of the map and the file: gaps in the numbering must not give a taken one.
    data.m_strSection = CMMCContainer::NewUserSection(m_mapAuthorData, confCopy());
    data.m_strAuthorName = shown;
    m_mapAuthorData.insert(data.m_strSection, data);
}

// ---- writing the lists to the card ----

// The working data of one send.
struct CBegleitzettelCfgViewAdmin::SendRun
{
    QString cardHead, cardConf; // the card's files
    QString headCopy, confCopy; // the copies the lists are written into
    int standardRow = -1;
    CMMCContainer::CAuthor standard;
    // Stays false when no row is marked or the marked one cannot be read. Numbering then starts at
    // 0 with the first author written, instead of at 1 behind the standard author.
    bool haveStandard = false;
    QString standardName;
    QString formerName; // the device profile's author before the send
    int rows = 0;
    int next = 0; // the next author number
    CMMCContainer::CAuthorList readable; // every row UserFromUI reads, by row
    QList<int> written; // the rows already written
    CMMCContainer::CRecipientList typists;
    bool moved = false;
    QString failedStep; // names the write that failed
    QStringList limitTexts; // the sub-lists' limit warnings, shown after the transaction
};

void CBegleitzettelCfgViewAdmin::warn(unsigned id, const QVariantList& inserts)
{
    CGErrBox::GetErrBox().ErrBox(CGErrBox::Warning, id, inserts);
}

// With send false the lists go into the copies only and the card is left alone, which
// OnConfigExtend uses. On a failed write the copies, the profiles and the typists go back to their
// former state and the page is not reloaded. The result is true only if every step asked for went
// through.
bool CBegleitzettelCfgViewAdmin::OnDoSend(bool send)
{
    WaitCursor wait;
    CMMCContainerEx* c = AfxGetMMCContainerExAppPtr();
    SendRun run;
    run.cardHead = GetDssHeadFileName();
    run.cardConf = GetMMCConfIni();
    const bool writable = !run.cardHead.isEmpty() && !run.cardConf.isEmpty()
        && CMMCContainer::MMC_access(run.cardHead, 6) == 0 && CMMCContainer::MMC_access(run.cardConf, 6) == 0;
    // The order of the tests matters: the container is checked before it is used, and copies are
    // made only when both card files can be written.
    if (!c || !writable || !c->CreateTempCopies(run.cardHead, run.cardConf)) {
        warn(IDS_NO_CARD_TO_SEND);
        return false;
    }
    bool sent = true;
    {
        // A card leaving meanwhile discards the copies only after the send.
        CMMCContainerEx::CopiesLock hold(*c);
        const CFiles copies = c->TempCopies();
        if (copies.size() < 2) {
            warn(IDS_NO_CARD_TO_SEND);
            return false;
        }
        run.headCopy = copies[0];
        run.confCopy = copies[1];

        // The header copy is rewritten in place: a copy of it beside it puts it back when the send fails.
        const QString headKept = run.headCopy + QStringLiteral(".kept");
        // QFile::copy refuses to overwrite, so a leftover from an earlier run would make the
        // backup fail.
        QFile::remove(headKept);
        // writeLists renames, adds and clears entries in both of these, so restoring the files
        // alone would leave the page out of step with them.
        const CMMCContainer::CDataMap mapBefore = m_mapAuthorData;
        const CMMCContainer::CRecipientList typistsBefore = m_Typists;
        bool ok = QFile::copy(run.headCopy, headKept);
        if (!ok) run.failedStep = Utils::GetFileName(run.cardHead);
        if (ok) {
            // Covers the configuration copy only, as the header copy has its own backup. The block
            // ends the transaction before the file is flushed or the header is put back.
            platform::IniFile::Transaction t(confIni(run.confCopy));
            ok = t.isActive();
            if (!ok) run.failedStep = Utils::GetFileName(run.cardConf);
            ok = ok && writeLists(run);
            if (ok && !t.commit()) {
                ok = false;
                run.failedStep = Utils::GetFileName(run.cardConf);
            }
        }
        if (ok && !CMMCContainer::FlushIniFile(run.confCopy)) {
            // The copy is whole, just not known to be on the disk: nothing goes to the card.
            warn(IDS_SEND_STEP_FAILED, {Utils::GetFileName(run.cardConf)});
            QFile::remove(headKept);
            // Clearing send skips the card below, while the lists are still reloaded at the end.
            send = false;
            sent = false;
        } else if (!ok) {
            // The backup is missing only if making it failed, and then writeLists has not run and
            // the header copy is unchanged. rename replaces the existing file in one step, which
            // QFile::rename would refuse.
            if (QFile::exists(headKept))
                ::rename(platform::pathBytes(headKept).constData(), platform::pathBytes(run.headCopy).constData());
            m_mapAuthorData = mapBefore;
            m_Typists = typistsBefore;
            warn(IDS_SEND_STEP_FAILED, {run.failedStep});
            return false; // the page keeps what the administrator edited
        }
        QFile::remove(headKept);
        for (const QString& text : run.limitTexts) CKorvoListDescr::ShowLimitMessage(text);

        if (send) {
            QString failedFile;
            switch (c->RestoreTempCopiesChecked(run.cardHead, run.cardConf, false, &failedFile)) {
            case CMMCContainerEx::Restore::Done: break;
            case CMMCContainerEx::Restore::Failed:
                // The copies stay: the next send tries again.
                warn(IDS_CARD_COPY_FAILED, {failedFile.isEmpty() ? run.cardConf : failedFile});
                sent = false;
                break;
            case CMMCContainerEx::Restore::CardChanged:
                warn(IDS_CARD_CHANGED);
                c->RemoveTempCopies(); // gone once released: the reload reads the card anew
                sent = false;
                break;
            }
        }
    }
    // Stands outside the block on purpose: the lock has to be released first, or the copies given
    // up above would still be there when the load starts.
    SetNewData();
    return sent;
}

// Writes everything into the copies: the standard author, the other authors with their profiles,
// typists, work types and groups. It has to run inside the transaction of OnDoSend. On false,
// failedStep names the write that failed, and undoing what was done so far is left to the caller.
bool CBegleitzettelCfgViewAdmin::writeLists(SendRun& run)
{
    using C = CMMCContainer;
    const auto fail = [&run](const QString& step) {
        run.failedStep = step;
        return false;
    };
    CDESCR& authors = m_Descr[L_AUTOR];
    run.standardRow = authors.GetStandardItem();
    run.rows = authors.m_List.GetItemCount();
    // Read before anything changes the map: the checks below compare the new standard author with
    // this former one. If there is no device profile yet, the access creates an empty one.
    run.formerName = m_mapAuthorData[kDefaultUser].m_strAuthorName;

    // Author 0 lives in the header file; writing it starts the author list anew.
    if (run.standardRow >= 0 && UserFromUI(run.standardRow, run.standard)) {
        run.haveStandard = true;
        run.standardName = run.standard.m_strName;
        if (!C::AuthorToIni(0, run.standard, run.headCopy, run.confCopy, false))
            return fail(Utils::GetFileName(run.cardHead));
        run.next = 1;
    }
    // Rows that UserFromUI cannot read are left out here and so never get a number. The standard
    // row is included, and the later steps skip it by its row.
    for (int r = 0; r < run.rows; ++r) {
        C::CAuthor a;
        if (UserFromUI(r, a)) run.readable.insert(r, a);
    }
    // Finds a row by author name that is neither the standard one nor written yet, or -1. Because
    // written rows are passed over, two rows with the same name are found one after the other.
    const auto readableRow = [&](const QString& name) {
        for (auto it = run.readable.cbegin(); it != run.readable.cend(); ++it)
            if (it.key() != run.standardRow && !run.written.contains(it.key()) && it->m_strName == name)
                return it.key();
        return -1;
    };

    // The placeholder made standard: the former standard author, still listed, keeps the device
    // profile as a profile of its own.
    const QString placeholder = QString::fromLatin1(KorvoLists::kNoAuthor);
    if (run.haveStandard && run.standard.m_strIdent == placeholder && !run.formerName.isEmpty()
        && run.formerName != placeholder && readableRow(run.formerName) >= 0) {
        // If the former author already has a profile under another section, that one is kept and
        // no second is made. Otherwise the device profile is copied, not moved, as the device
        // still needs it.
        bool filed = false;
        for (auto it = m_mapAuthorData.cbegin(); it != m_mapAuthorData.cend(); ++it)
            filed = filed || (it.key() != kDefaultUser && it->m_strAuthorName == run.formerName);
        if (!filed) {
            C::CAuthorData kept = m_mapAuthorData[kDefaultUser];
            kept.m_strSection = C::NewUserSection(m_mapAuthorData, run.confCopy);
            kept.m_strAuthorName = run.formerName;
            m_mapAuthorData.insert(kept.m_strSection, kept);
        }
    }

    bool restructured = false;
    // Two separate answers: the return value says whether the former standard author is to be
    // written after the other profile owners, and restructured says whether the rewrite worked.
    const bool holdBack = C::RestructureHvConf(m_mapAuthorData, run.readable, run.confCopy, run.standardName,
        run.cardHead, run.cardConf, run.rows, run.moved, &restructured);
    if (!restructured) return fail(QStringLiteral("USER"));

    auto ini = confIni(run.confCopy);
    // Numbers are handed out in the order of the calls. The file counts from 1, so author number 1
    // is NAME2.
    const auto writeAuthor = [&](int row) {
        const int n = run.next++;
        return C::AuthorToIni(n, run.readable[row], run.headCopy, run.confCopy, false)
            || fail(QStringLiteral("AUTHORLIST NAME%1").arg(n + 1));
    };
    // A profile goes to the section of its author's number: the numbers follow the list, not the
    // sections the card happened to hold.
    const auto placeProfile = [&](const QString& key, const QString& target) {
        C::CAuthorData data = m_mapAuthorData.value(key);
        bool ok = true;
        if (ini->hasSection(key)) {
            // The profile is already where it belongs. Going on would write the section and then
            // delete it again, since old and new are the same. Case is ignored, as in userNumber.
            if (key.compare(target, Qt::CaseInsensitive) == 0) return true;
            QStringList lines;
            // Only key lines move, so comments and blank lines are lost on the way. They are read
            // before the target is cleared and the old section removed.
            for (const QString& line : ini->sectionLines(key))
                if (line.contains(u'=')) lines << line;
            if (ini->hasSection(target)) ok = ini->removeSection(target) && ok;
            ok = ok && ini->writeSection(target, lines) && ini->removeSection(key);
        } else {
            // A profile made on this page: not in the file yet.
            if (ini->hasSection(target)) ok = ini->removeSection(target) && ok;
            data.m_strSection = target;
            // A profile with neither properties nor silent values gets no section. Its entry in
            // the map is still moved.
            if (ok && (!data.m_mapProperties.isEmpty() || !data.m_mapSilent.isEmpty()))
                ok = C::DataToIni(run.confCopy, data);
        }
        if (!ok) return fail(target);
        data.m_strSection = target;
        m_mapAuthorData.remove(key);
        m_mapAuthorData.insert(target, data);
        return true;
    };

    // Authors with device data first, by section number, the device profile last.
    QStringList order;
    // The keys are collected first because placeProfile removes and inserts entries, which must
    // not happen while walking the map. Sections that are not numbered are left out, and the
    // device profile is added at the end.
    for (auto it = m_mapAuthorData.cbegin(); it != m_mapAuthorData.cend(); ++it)
        if (userNumber(it.key()) > 0) order << it.key();
    // Sorted by number, since by text USER10 would come before USER2.
    std::sort(
        order.begin(), order.end(), [](const QString& a, const QString& b) { return userNumber(a) < userNumber(b); });
    if (m_mapAuthorData.contains(kDefaultUser)) order << kDefaultUser;
    int heldBack = -1;
    for (const QString& key : order) {
        const QString name = m_mapAuthorData.value(key).m_strAuthorName;
        const int row = readableRow(name);
        if (row < 0) continue; // every row is written once
        run.written << row;
        // Marked as written but without a number yet, so the loop over the remaining rows passes
        // it over and it follows after this one.
        if (holdBack && name == run.formerName) {
            heldBack = row;
            continue;
        }
        // The profile comes before the author because writeAuthor raises next. With the standard
        // author written, next is 1: the profile goes to USER2 and the author becomes NAME2.
        if (key != kDefaultUser && !placeProfile(key, userSection(run.next + 1))) return false;
        if (!writeAuthor(row)) return false;
    }
    if (heldBack >= 0 && !writeAuthor(heldBack)) return false;
    // What remains are authors without a profile. Afterwards next equals the number of authors
    // written: with three authors it is 3, and the sections from USER4 up are erased below.
    for (auto it = run.readable.cbegin(); it != run.readable.cend(); ++it) {
        if (it.key() == run.standardRow || run.written.contains(it.key())) continue;
        run.written << it.key();
        if (!writeAuthor(it.key())) return false;
    }

    // Profiles above the last author belong to nobody: the recorder reads authors up to the first gap.
    for (const QString& section : ini->sectionNames())
        if (userNumber(section) > run.next && !C::EraseSection(section, run.confCopy, false)) return fail(section);

    // Typists: the standard author's typist is the list's standard one.
    const QString standardTypist = run.haveStandard ? run.standard.m_strTypist : QString();
    // Set before the rows are read, so the identifier is kept even if no row of the typist list
    // matches it.
    run.typists.m_First.m_strIdent = standardTypist;
    CDESCR& typistList = m_Descr[L_SCHREIBKRAFT];
    for (int row = 0; row < typistList.GetNumItems(); ++row) {
        const QString ident = _UserDisplay2Ident(typistList.m_List.GetItemText(row, 0));
        C::CRecipient record;
        if (ident.isEmpty()) {
            if (standardTypist.isEmpty()) run.typists.m_First = C::CRecipient();
            continue;
        }
        // The user container comes first, so a changed name or address reaches the card. The
        // records read from the card serve only typists unknown there.
        const CGUserData* user = m_pUsers ? m_pUsers->GetUserDataBySearchWhat(ident, CGUser::SEARCH_IDENT) : nullptr;
        if (user) {
            record = {user->m_Ident, user->m_Name, user->m_Email};
        } else if (m_Typists.m_First.m_strIdent == ident) {
            record = m_Typists.m_First;
        } else if (m_Typists.m_mapOthers.contains(ident)) {
            record = m_Typists.m_mapOthers.value(ident);
        } else {
            continue; // neither a user nor on the card
        }
        if (record.m_strIdent == standardTypist)
            run.typists.m_First = record;
        else
            run.typists.m_mapOthers.insert(record.m_strIdent, record);
    }
    // Cleared only now, because the loop above still looked records up in it. A failed send brings
    // it back, and a successful one reads it anew.
    m_Typists.m_mapOthers.clear();
    if (!C::WriteTypistSect(run.typists, run.confCopy)) return fail(QStringLiteral("TYPISTLIST"));

    // Authors and typists are already written above, so only these two lists go through the
    // general writer. A limit text is a warning, not a failure, and is collected because no
    // message should wait for an answer during the transaction.
    for (int i : {int(L_DIKTATART), int(L_GRUPPE)}) {
        QString limit;
        if (!m_Descr[size_t(i)].WriteIniItems(run.confCopy, &limit)) return fail(m_Descr[size_t(i)].m_strSection);
        if (!limit.isEmpty()) run.limitTexts << limit;
    }
    return true;
}

void CBegleitzettelCfgViewAdmin::OnConfigExtend()
{
    // The lists go into the copies first, so the sheet shows the profiles of authors just added or
    // moved. If that fails, there is nothing reliable to edit.
    if (!OnDoSend(false)) return;
    CMMCContainerEx* c = AfxGetMMCContainerExAppPtr();
    const QString head = GetDssHeadFileName(), conf = GetMMCConfIni();
    if (!c || !c->CreateTempCopies(head, conf)) return;
    // The lock taken by the send has ended, so the copies are held again here for as long as the
    // sheet is open, because its pages are given the path of the copy.
    CMMCContainerEx::CopiesLock hold(*c);
    const CFiles copies = c->TempCopies();
    if (copies.size() < 2) return;
    const QString confCopy = copies[1];
    CMMCContainer::CDataMap data;
    CMMCContainer::DataFromIni(confCopy, data);

    const QString root = c->GetMMCDir(CMMCContainer::MMC_ROOT, false, false);
    const QString caption = Utils::LoadStringA(IDS_CONFIG_CAPTION) + QStringLiteral(": ")
        + CConnectedKorvo(root).GetHumanReadableVersionString();
    CHvConfPropertySheet sheet(caption, nullptr, 0);
    // The device page has to be made first: it fills the m_strAHead values that the author pages
    // are given. It is then removed from the map so that it does not appear twice.
    if (data.contains(kDefaultUser)) {
        AddPagestoSheet(&sheet, data.value(kDefaultUser), confCopy, false);
        data.remove(kDefaultUser);
    }
    QStringList order = data.keys();
    // By number, so USER2 comes before USER10. Sections without a number count as 0, come first
    // and are sorted by name among themselves.
    std::sort(order.begin(), order.end(), [](const QString& a, const QString& b) {
        const int na = userNumber(a), nb = userNumber(b);
        return na != nb ? na < nb : a < b;
    });
    for (const QString& key : order) AddPagestoSheet(&sheet, data.value(key), confCopy, true);
    if (sheet.DoModal() == int(DlgId::IDOK)) CMMCContainer::FlushIniFile(confCopy);
    // The pages wrote into the copy: the next send starts from their values, not from those read before.
    SetNewData();
}

void CBegleitzettelCfgViewAdmin::AddPagestoSheet(
    CHvConfPropertySheet* sheet, const CMMCContainer::CAuthorData& data, const QString& iniPath, bool authorPage)
{
    auto* page = new CKorvoConfigDlg(true, nullptr);
    if (!authorPage && !data.m_mapSilent.isEmpty()) {
        // A key that is missing leaves the member as it was, so a value from an earlier opening of
        // the sheet can remain.
        const auto take = [&data](const char* key, QString& text) {
            const auto it = data.m_mapSilent.constFind(QString::fromLatin1(key));
            if (it != data.m_mapSilent.cend()) text = it.value();
        };
        take("A_HEAD_AUMODE", m_strAHeadAuMode);
        take("A_HEAD_TPMODE", m_strAHeadTpMode);
        take("A_HEAD_WTMODE", m_strAHeadWtMode);
        take("A_HEAD_GRMODE", m_strAHeadGrMode);
        take("A_MICMUTE", m_strAHeadMicMute);
        take("A_PIN_PUK", m_strAHeadPinPuk);
        page->m_bAHeadFromData = true;
    }
    page->m_strIniPath = iniPath;
    page->SetAuthorData(data);
    if (authorPage) {
        // The group mode stands before the work type mode here, the other way round than above.
        // All are plain strings, so a swap would compile unnoticed.
        page->SetAHeadValues(m_strAHeadAuMode, m_strAHeadTpMode, m_strAHeadGrMode, m_strAHeadWtMode, m_strAHeadMicMute,
            m_strAHeadPinPuk);
        page->m_bAHeadFromData = false;
    }
    // A profile without a name still needs a caption for its tab. The flag below makes the sheet
    // use this title instead of the one from the dialog.
    page->m_psp.pszTitle = data.m_strAuthorName.isEmpty() ? QStringLiteral("Auto_XXX") : data.m_strAuthorName;
    page->m_psp.dwFlags |= CPropertyPage::PSP_USETITLE;
    sheet->AddNewPage(page);
}
