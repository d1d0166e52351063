#include "devconfig/CBegleitzettelCfgViewAdmin.h"

#include "base/UtilsStrings.h"
#include "base/WaitCursor.h"
#include "cards/CMMCContainerEx.h"
#include "controls/CDataExchange.h"
#include "devconfig/CKorvoCommunicationDlg.h"
#include "devconfig/CKorvoConfig.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>

#include <optional>

namespace {

CMMCContainer* cache()
{
    return AfxGetMMCContainerExAppPtr();
}

// The send button waits for the send road; it stays disabled until then.
constexpr bool kSendRoadBuilt = false;

struct ListIds
{
    unsigned standard, del, box, list, title;
    const char* section;
};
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
        if (i > 0) {
            d.m_pMainList = &m_Descr[0].m_List;
            d.m_nMainColumn = i;
        }
    }
    m_Descr[0].m_strEmptyItem = userContainer
        ? userContainer->GetDisplayName(QString::fromLatin1(KorvoLists::kNoAuthor), false, false, true)
        : u'[' + QString::fromLatin1(KorvoLists::kNoAuthor) + u']';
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
        m_nCurrent = i;
        DDX_Control(pDX, int(m_Descr[size_t(i)].m_nIdList), m_Descr[size_t(i)].m_List);
    }
}

bool CBegleitzettelCfgViewAdmin::OnInitDialog()
{
    CPropertyPage::OnInitDialog();
    if (QWidget* w = GetDlgItem(IDC_CONFIG_EXTEND)) w->setEnabled(false);
    for (CDESCR& d : m_Descr) d.Init(this);

    CXListCtrl& authors = m_Descr[L_AUTOR].m_List;
    const unsigned headers[] = {IDS_TYPISTS, IDS_WORKTYPES, IDS_GROUPS, IDS_NUMBER, IDS_PRIORITY};
    for (int c = 1; c <= 5; ++c) authors.InsertColumn(c, Utils::LoadStringA(headers[c - 1]));
    for (int c = 0; c <= 4; ++c) authors.setColumnWidth(c, 100);
    authors.setColumnWidth(5, qMax(authors.header()->sectionSizeHint(5), authors.header()->minimumSectionSize()));
    authors.EnableToolTips(true);

    for (int id : {int(IDC_HIDDEN_1), int(IDC_HIDDEN_2)})
        if (QWidget* w = GetDlgItem(id)) w->hide();
    connectControls();
    SetNewData();
    return true;
}

void CBegleitzettelCfgViewAdmin::connectControls()
{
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
        connect(&list, &QWidget::customContextMenuRequested, this, [this, i](const QPoint& at) {
            m_nCurrent = i;
            CXListCtrl& l = m_Descr[size_t(i)].m_List;
            m_Descr[size_t(i)].OnRClick(l.viewport()->mapToGlobal(at));
        });
        connect(&list, &QTreeWidget::itemDoubleClicked, this, [this, i] { OnMakeStandard(i); });
    }
}

bool CBegleitzettelCfgViewAdmin::eventFilter(QObject* watched, QEvent* event)
{
    const bool key = event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease;
    if (!key) return CPropertyPage::eventFilter(watched, event);
    const int code = static_cast<QKeyEvent*>(event)->key();
    for (int i = 0; i < L_NUMFIELD; ++i) {
        CDESCR& d = m_Descr[size_t(i)];
        if (watched == d.Box()) {
            QComboBox* box = d.Box();
            if (box->view() && box->view()->isVisible()) return false;
            // A closed list takes no typing: Tab moves on, Down opens it.
            if (code == Qt::Key_Tab || code == Qt::Key_Backtab || code == Qt::Key_Right) return false;
            if (code == Qt::Key_Down && event->type() == QEvent::KeyPress) box->showPopup();
            return true;
        }
        if (watched == &d.m_List) {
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

KorvoLists::AuthorLists CBegleitzettelCfgViewAdmin::authorLists() const
{
    KorvoLists::AuthorLists view {};
    for (int i = 0; i < L_NUMFIELD; ++i) view.lists[i] = const_cast<CDESCR*>(&m_Descr[size_t(i)]);
    view.users = m_pUsers;
    view.cache = cache();
    view.current = const_cast<int*>(&m_nCurrent);
    return view;
}

QString CBegleitzettelCfgViewAdmin::confCopy() const
{
    const CMMCContainerEx* c = AfxGetMMCContainerExAppPtr();
    const CFiles copies = c ? c->TempCopies() : CFiles();
    return copies.size() >= 2 ? copies[1] : QString();
}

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
    if (!c->CheckMmc(false, true) || head.isEmpty() || conf.isEmpty()) {
        c->RemoveTempCopies();
        return LOAD_NO_CARD;
    }
    if (!c->CreateTempCopies(head, conf)) return LOAD_NO_COPIES;
    CMMCContainerEx::CopiesLock hold(*c);
    const CFiles copies = c->TempCopies();
    if (copies.size() < 2) return LOAD_NO_COPIES;
    const QString& headCopy = copies[0];
    const QString& confCopy = copies[1];

    for (int i = 0; i < L_NUMFIELD; ++i) DESCR(i).DeleteAllItems(false);
    FillComboBox(IDC_COMBO_AUTOR, true);
    FillComboBox(IDC_COMBO_GRUPPE, CUserContainer::SELECT_GROUP);
    FillComboBox(IDC_COMBO_DIKTATART, CUserContainer::SELECT_WORK_TYPE);
    FillComboBox(IDC_COMBO_SCHREIBKRAFT, false);
    c->ClearUserCache();

    CMMCContainer::CAuthor author;
    author.Reset();
    author.m_strIdent = QString::fromLatin1(KorvoLists::kNoAuthor);
    UserToUI(-1, author);
    QString first;
    int read = 0;
    for (int n = 0; CMMCContainer::AuthorFromIni(n, author, headCopy, confCopy, false); ++n) {
        UserToUI(-1, author);
        if (n == 0) first = author.m_strIdent;
        ++read;
    }
    if (m_bReadDeviceData && read > 0) {
        m_mapAuthorData.clear();
        CMMCContainer::DataFromIni(confCopy, m_mapAuthorData);
    }
    if (!first.isEmpty()) m_Descr[L_AUTOR].SetStandardItem(_Ini2AuthorDisplay(first));
    for (int i = 0; i < L_NUMFIELD; ++i) DESCR(i).AddIniItems(QString(), confCopy);
    Enable(true);
    m_Typists = CMMCContainer::CRecipientList();
    CMMCContainer::ReadTypistSect(m_Typists, confCopy);
    return LOAD_OK;
}

void CBegleitzettelCfgViewAdmin::Enable(bool enable)
{
    for (CDESCR& d : m_Descr) d.EnableUI(enable);
    if (QWidget* w = GetDlgItem(IDC_SEND)) w->setEnabled(enable && kSendRoadBuilt);
    if (QWidget* w = GetDlgItem(IDC_CONFIG_SMTP)) w->setEnabled(enable);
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

QString CBegleitzettelCfgViewAdmin::GetDssHeadFileName() const
{
    return ::GetDssHeadFileName();
}

QString CBegleitzettelCfgViewAdmin::GetMMCConfIni() const
{
    return ::GetMMCConfIni();
}

CBegleitzettelCfgViewAdmin::CDESCR& CBegleitzettelCfgViewAdmin::GetByBoxID(unsigned boxId)
{
    for (CDESCR& d : m_Descr)
        if (d.m_nIdBox == boxId) return d;
    return m_Descr[L_SCHREIBKRAFT];
}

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
    switch (id) {
    case ID_STANDARD: OnStandard(); break;
    case ID_DELETE: OnDel(); break;
    case ID_DELETE_ALL: OnDelAll(); break;
    default: break;
    }
}

void CBegleitzettelCfgViewAdmin::OnSend()
{
    // The send road writes the lists to the card; its button stays disabled until it is built.
}

void CBegleitzettelCfgViewAdmin::OnConfigExtend() { }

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
    if (row < 0) return;
    const QString shown = m_Descr[L_AUTOR].m_List.GetItemText(row, 0);
    CMMCContainer::CAuthor author;
    author.Reset();
    author.m_strIdent = _UserDisplay2Ident(shown);
    author.m_strName = shown;
    author.m_nPrio = m_pUsers ? m_pUsers->GetUserMaxPrio(author.m_strIdent) : 1;
    UserToUI(row, author);
    if (hasDeviceData(shown)) return;

    CMMCContainerEx* c = AfxGetMMCContainerExAppPtr();
    std::optional<CMMCContainerEx::CopiesLock> hold;
    if (c) hold.emplace(*c);
    const CMMCContainer::CAuthorData defaults = m_mapAuthorData[QString::fromLatin1(CMMCContainer::DEFAULT_USER)];
    CMMCContainer::CAuthorData data;
    data.m_mapProperties = defaults.m_mapProperties;
    data.m_mapSilent = defaults.m_mapSilent;
    data.m_mapFeatures = defaults.m_mapFeatures;
    // Above every profile of the map and the file: gaps in the numbering must not give a taken one.
    data.m_strSection = CMMCContainer::NewUserSection(m_mapAuthorData, confCopy());
    data.m_strAuthorName = shown;
    m_mapAuthorData.insert(data.m_strSection, data);
}
