/*
 * Keeps a list of pages and a QTabWidget in step, so that a page's position in m_pages is also its
 * tab index. Pages may be added before the window exists; BuildWindow then makes their tabs and
 * OnInitDialog activates the start page. A page's controls are built only when it is first
 * activated. Tab clicks and step keys lead to SetActivePage, which asks the old page before it
 * shows the new one. m_bInSetCurSel marks tab changes made by the sheet itself, so that the
 * currentChanged handler leaves them alone.
 */
#include "controls/CPropertySheet.h"

#include "controls/ResUtils.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// The desktop's own text of a standard button, in the language of Qt's installed translation.
QString standardText(QDialogButtonBox::StandardButton which)
{
    QDialogButtonBox box(which);
    return box.button(which)->text();
}

} // namespace

CPropertySheet::CPropertySheet(QWidget* parent)
    : QDialog(parent)
{
    init(QString(), 0);
}

CPropertySheet::CPropertySheet(unsigned captionId, QWidget* parent, int selectPage)
    : QDialog(parent)
{
    init(ResUtils::LoadString(captionId), selectPage);
}

CPropertySheet::CPropertySheet(const QString& caption, QWidget* parent, int selectPage)
    : QDialog(parent)
{
    init(caption, selectPage);
}

void CPropertySheet::init(const QString& caption, int selectPage)
{
    m_psh.pszCaption = caption;
    m_psh.nStartPage = selectPage;

    m_layout = new QVBoxLayout(this);
    // Ties the dialog to its layout's size hint, so it follows the hints of the pages and the user
    // cannot resize it.
    m_layout->setSizeConstraint(QLayout::SetFixedSize);
    m_tabWidget = new QTabWidget(this);
    m_tabWidget->setObjectName(QStringLiteral("12320"));
    m_tabWidget->setUsesScrollButtons(true);
    m_tabWidget->tabBar()->setFocusPolicy(Qt::NoFocus);
    m_tabWidget->installEventFilter(this);
    m_tabWidget->tabBar()->installEventFilter(this);
    m_layout->addWidget(m_tabWidget);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_btnOk = new QPushButton(standardText(QDialogButtonBox::Ok), this);
    m_btnOk->setObjectName(QStringLiteral("IDOK"));
    m_btnOk->setDefault(true);
    m_btnCancel = new QPushButton(standardText(QDialogButtonBox::Cancel), this);
    m_btnCancel->setObjectName(QStringLiteral("IDCANCEL"));
    m_btnApply = new QPushButton(standardText(QDialogButtonBox::Apply), this);
    m_btnApply->setObjectName(QString::number(DlgId::ID_APPLY_NOW));
    m_btnApply->setEnabled(false);
    buttons->addWidget(m_btnOk);
    buttons->addWidget(m_btnCancel);
    buttons->addWidget(m_btnApply);
    m_layout->addLayout(buttons);

    connect(m_btnOk, &QPushButton::clicked, this, &CPropertySheet::accept);
    connect(m_btnCancel, &QPushButton::clicked, this, &CPropertySheet::reject);
    connect(m_btnApply, &QPushButton::clicked, this, [this] { PressButton(PSBTN_APPLYNOW); });
    // A tab change that did not come through SetActivePage is undone and asked for properly.
    connect(m_tabWidget, &QTabWidget::currentChanged, this, [this](int index) {
        // Index -1 means that no tab is left. With page 0 active and 2 reported, the tab first
        // goes back to 0: SetActivePage asks a page to leave only while it is visible in the
        // sheet.
        if (!m_bCreated || m_bInSetCurSel || index == m_nActive || index < 0) return;
        m_bInSetCurSel = true;
        if (m_nActive >= 0) m_tabWidget->setCurrentIndex(m_nActive);
        m_bInSetCurSel = false;
        SetActivePage(index);
    });
}

CPropertySheet::~CPropertySheet()
{
    // The pages belong to the caller: never delete them with the window.
    const QList<CPropertyPage*> pages = m_pages;
    for (CPropertyPage* page : pages) detachPage(page);
    m_pages.clear();
}

// Clearing m_pSheet keeps the page's destructor from calling RemovePage later, and taking the
// parent away keeps Qt from deleting the page along with the tab widget.
void CPropertySheet::detachPage(CPropertyPage* page)
{
    disconnect(page, &QObject::destroyed, this, nullptr);
    page->m_pSheet = nullptr;
    page->hide();
    page->setParent(nullptr);
}

int CPropertySheet::DoModal()
{
    if (!BuildWindow()) return -1;
    const int result = exec();
    // A result of 0 is QDialog::Rejected, so EndDialog(0) also comes back as IDCANCEL.
    return result == QDialog::Rejected ? int(DlgId::IDCANCEL) : result;
}

bool CPropertySheet::Create()
{
    if (!BuildWindow()) return false;
    show();
    return true;
}

bool CPropertySheet::BuildWindow()
{
    if (m_bCreated) return true;
    setWindowTitle(m_psh.pszCaption);
    m_tabImages.clear();
    m_bInSetCurSel = true;
    for (int i = 0; i < GetPageCount(); ++i) InsertTab(i, m_pages[i]);
    m_bInSetCurSel = false;
    m_btnApply->setVisible(!(m_psh.dwFlags & PSH_NOAPPLYNOW));
    UpdateApplyButton();
    // Must come before OnInitDialog: until it is set, SetActivePage only stores the start page and
    // activates nothing.
    m_bCreated = true;
    OnInitDialog();
    return true;
}

void CPropertySheet::InsertTab(int index, CPropertyPage* page)
{
    const QIcon icon = page->GetIcon();
    int image = -1;
    // A page without an icon takes no place in m_tabImages: with icons on tabs 0 and 2 only, the
    // three tabs hold the image indexes 0, -1 and 1.
    if (!icon.isNull()) {
        image = int(m_tabImages.size());
        m_tabImages.append(icon);
    }
    const bool guard = m_bInSetCurSel;
    m_bInSetCurSel = true;
    m_tabWidget->insertTab(index, page, icon, page->GetCaption());
    m_bInSetCurSel = guard;
    m_tabWidget->tabBar()->setTabData(index, image);
}

bool CPropertySheet::OnInitDialog()
{
    // An out-of-range start page is clamped: with three pages, 5 activates page 2 and -1 activates
    // page 0.
    if (GetPageCount() > 0) SetActivePage(qBound(0, m_psh.nStartPage, GetPageCount() - 1));
    m_layout->activate();
    CenterWindow();
    return true;
}

void CPropertySheet::CenterWindow()
{
    adjustSize();
    QRect area;
    if (QWidget* p = parentWidget())
        area = p->window()->frameGeometry();
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    // A parent frame of 800 x 600 at (100, 100) has its centre at (499, 399), so a 400 x 300 sheet
    // moves to (299, 249).
    if (area.isValid()) move(area.center() - QPoint(width() / 2, height() / 2));
}

void CPropertySheet::AddPage(CPropertyPage* page)
{
    if (!page || m_pages.contains(page)) return;
    m_pages.append(page);
    page->m_pSheet = this;
    connect(page, &QObject::destroyed, this, [this, page] { m_pages.removeAll(page); });
    if (!m_bCreated) return;
    const int index = GetPageCount() - 1;
    InsertTab(index, page);
    if (m_nActive < 0) SetActivePage(index);
    OnAddPage(index);
}

void CPropertySheet::RemovePage(CPropertyPage* page)
{
    RemovePage(GetPageIndex(page));
}

void CPropertySheet::RemovePage(int index)
{
    if (index < 0 || index >= GetPageCount()) return;
    CPropertyPage* page = m_pages[index];
    if (m_bCreated) {
        if (index == m_nActive) {
            // The page goes whatever it says: activate a neighbour without asking it.
            const int other = index + 1 < GetPageCount() ? index + 1 : index - 1;
            // With -1, SetActivePage finds no current page to ask. Removing active page 1 of three
            // activates page 2 while all the tabs still stand; once tab 1 is gone, the decrement
            // below makes that 1.
            m_nActive = -1;
            if (other >= 0) SetActivePage(other);
        }
        m_bInSetCurSel = true;
        m_tabWidget->removeTab(index);
        m_bInSetCurSel = false;
    }
    m_pages.removeAt(index);
    detachPage(page);
    if (m_nActive > index) --m_nActive;
    UpdateApplyButton();
    if (m_bCreated) OnRemovePage(index);
}

CPropertyPage* CPropertySheet::GetPage(int index) const
{
    return index >= 0 && index < GetPageCount() ? m_pages[index] : nullptr;
}

int CPropertySheet::GetPageIndex(const CPropertyPage* page) const
{
    for (int i = 0; i < GetPageCount(); ++i) {
        if (m_pages[i] == page) return i;
    }
    return -1;
}

int CPropertySheet::GetActiveIndex() const
{
    return m_bCreated ? m_nActive : m_psh.nStartPage;
}

CPropertyPage* CPropertySheet::GetActivePage() const
{
    return GetPage(GetActiveIndex());
}

bool CPropertySheet::SetActivePage(CPropertyPage* page)
{
    const int index = GetPageIndex(page);
    return index >= 0 && SetActivePage(index);
}

bool CPropertySheet::SetActivePage(int index)
{
    if (!m_bCreated) {
        m_psh.nStartPage = index;
        return true;
    }
    if (index < 0 || index >= GetPageCount()) return false;
    CPropertyPage* next = m_pages[index];
    // The order matters: the old page may refuse first, then the new one is built, and only then
    // does the tab change, so either failure leaves the old page active. Choosing the active page
    // again sends no page notifications but still runs OnSetCurSel.
    if (index != m_nActive) {
        if (CPropertyPage* current = GetPage(m_nActive)) {
            if (current->IsCreated() && current->isVisibleTo(this) && !current->OnKillActive()) return false;
        }
        if (!next->CreatePage()) return false;
        next->OnSetActive();
        m_bInSetCurSel = true;
        m_tabWidget->setCurrentIndex(index);
        m_bInSetCurSel = false;
        m_nActive = index;
    }
    next->show();
    OnSetCurSel();
    return true;
}

QTabWidget* CPropertySheet::GetTabControl() const
{
    return m_bCreated ? m_tabWidget : nullptr;
}

int CPropertySheet::GetTabImage(int tab) const
{
    const QVariant data = m_tabWidget->tabBar()->tabData(tab);
    return data.isValid() ? data.toInt() : -1;
}

void CPropertySheet::SetTabImageList(const QList<QIcon>& images)
{
    m_tabImages.clear();
    for (int i = 0; i < m_tabWidget->count(); ++i) {
        // Past the end of a short list value() gives a null icon, which clears the image of that
        // tab.
        const QIcon icon = images.value(i);
        int image = -1;
        if (!icon.isNull()) {
            image = int(m_tabImages.size());
            m_tabImages.append(icon);
        }
        m_tabWidget->setTabIcon(i, icon);
        m_tabWidget->tabBar()->setTabData(i, image);
    }
}

void CPropertySheet::SetTitle(const QString& title)
{
    m_psh.pszCaption = title;
    setWindowTitle(title);
}

void CPropertySheet::UpdateApplyButton()
{
    bool modified = false;
    for (const CPropertyPage* page : m_pages) modified = modified || page->IsModified();
    m_btnApply->setEnabled(modified);
}

// The active page first reads its controls into its members, then the built pages apply in tab
// order. The first refusal stops the run: pages before it have already applied, yet all marks stay
// set, because they are cleared only after every built page has agreed.
bool CPropertySheet::ApplyPages()
{
    if (CPropertyPage* current = GetPage(m_nActive)) {
        if (current->IsCreated() && current->isVisibleTo(this) && !current->OnKillActive()) return false;
    }
    const QList<CPropertyPage*> pages = m_pages;
    for (CPropertyPage* page : pages) {
        if (page->IsCreated() && !page->OnApply()) return false;
    }
    for (CPropertyPage* page : m_pages) page->m_bChanged = false;
    UpdateApplyButton();
    return true;
}

bool CPropertySheet::PressButton(int button)
{
    switch (button) {
    case PSBTN_OK: accept(); return true;
    case PSBTN_CANCEL: reject(); return true;
    case PSBTN_APPLYNOW:
        // True means that the button is known, not that the pages applied. After a successful
        // Apply the sheet stays open, so the active page, which was asked to leave by ApplyPages,
        // is activated again.
        if (!ApplyPages()) return true;
        if (CPropertyPage* current = GetPage(m_nActive)) current->OnSetActive();
        return true;
    default: return false;
    }
}

void CPropertySheet::EndDialog(int result)
{
    // Ends the dialog without asking or resetting the pages, unlike accept and reject.
    QDialog::done(result);
}

void CPropertySheet::accept()
{
    if (!ApplyPages()) return;
    QDialog::done(DlgId::IDOK);
}

// Only the active page can refuse the cancel; after that each built page is reset, and pages never
// shown are left out.
void CPropertySheet::reject()
{
    CPropertyPage* current = GetPage(m_nActive);
    if (m_bCreated && current && current->IsCreated() && !current->OnQueryCancel()) return;
    const QList<CPropertyPage*> pages = m_pages;
    for (CPropertyPage* page : pages) {
        if (page->IsCreated()) page->OnReset();
    }
    QDialog::done(DlgId::IDCANCEL);
}

void CPropertySheet::OnAddPage(int) { }

void CPropertySheet::OnRemovePage(int) { }

void CPropertySheet::OnSetCurSel() { }

bool CPropertySheet::IsPageStepKey(const QKeyEvent* event, bool* backward)
{
    const auto mods = event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    const int key = event->key();
    if (mods & Qt::AltModifier || !(mods & Qt::ControlModifier)) return false;
    // Shift+Tab can arrive as Key_Backtab or as Key_Tab with Shift, so both count as backward. The
    // output is written only when the result is true.
    if (key == Qt::Key_Backtab || (key == Qt::Key_Tab && (mods & Qt::ShiftModifier))) {
        *backward = true;
        return true;
    }
    if (key == Qt::Key_Tab) {
        *backward = false;
        return true;
    }
    return false;
}

bool CPropertySheet::OnIsDialogMessage(QKeyEvent* event)
{
    bool backward = false;
    if (!IsPageStepKey(event, &backward)) return false;
    const int count = GetPageCount();
    if (count == 0 || m_nActive < 0 || m_nActive >= count) return true;
    // Steps wrap round: of three pages, backward from 0 gives (0 + 3 - 1) % 3 = 2 and forward from
    // 2 gives 0. The key is used up even if the page refuses to leave.
    SetActivePage(backward ? (m_nActive + count - 1) % count : (m_nActive + 1) % count);
    return true;
}

void CPropertySheet::keyPressEvent(QKeyEvent* event)
{
    if (OnIsDialogMessage(event)) return event->accept();
    QDialog::keyPressEvent(event);
}

bool CPropertySheet::eventFilter(QObject* watched, QEvent* event)
{
    // QTabWidget switches tabs on Ctrl+Tab by itself, so the sheet takes the key before it does.
    if (watched == m_tabWidget && event->type() == QEvent::KeyPress) {
        if (OnIsDialogMessage(static_cast<QKeyEvent*>(event))) return true;
    } else if (watched == m_tabWidget->tabBar()) {
        // The bar would change tabs on the wheel or on a press without asking the page. Both are
        // swallowed here, and only a left press on another tab is passed to SetActivePage.
        if (event->type() == QEvent::Wheel) return true;
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            const int tab = m_tabWidget->tabBar()->tabAt(mouse->position().toPoint());
            if (mouse->button() == Qt::LeftButton && tab >= 0 && tab != m_nActive) SetActivePage(tab);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
