/*
 * Builds a dialog from a template, keeps its controls anchored while it is resized and remembers
 * its placement between runs. The constructors only load the form; OnInitDialog then records the
 * control rectangles, from which each later layout pass starts, and restores the stored placement.
 * Resize and window state events lead to OnSizeChanged, which does nothing until that recording
 * exists. Closing or destroying the dialog goes through Destroy, which stores the placement at
 * most once.
 */
#include "controls/CResizingDialog.h"

#include "controls/CPlacementStore.h"
#include "platform/DialogTemplate.h"
#include "platform/ResourceModule.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QResizeEvent>
#include <QSizeGrip>

#include <atomic>

namespace {

// Shared by all dialogs and combined with each dialog's own m_enableStore: both must be true for
// Restore to read or Store to write.
std::atomic<bool> g_enableStoreForAll {true};
constexpr int kGripSize = 16;

// Right and bottom lie one past the last pixel, unlike QRect::right(): a widget at x 10 with width
// 5 gives right 15, not 14.
ResizeLayout::Rect toRect(const QRect& r)
{
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}
QRect toQRect(const ResizeLayout::Rect& r)
{
    return QRect(r.left, r.top, r.width(), r.height());
}

} // namespace

CResizingDialog::CResizingDialog(unsigned templateId, QWidget* parent, bool minTrack, const QString& special)
    : QDialog(parent)
    , m_bMinTrack(minTrack)
    , m_strIDName(IDName(templateId))
    , m_special(special)
{
    if (platform::ResourceModule* module = platform::ResourceModule::current())
        loadTemplate(module->dialogTemplate(templateId));
}

CResizingDialog::CResizingDialog(const QString& templateName, QWidget* parent, bool minTrack, const QString& special)
    : QDialog(parent)
    , m_bMinTrack(minTrack)
    , m_strIDName(templateName)
    , m_special(special)
{
    if (platform::ResourceModule* module = platform::ResourceModule::current())
        loadTemplate(module->file(QStringLiteral("dialogs/%1.ui").arg(templateName)));
}

CResizingDialog::~CResizingDialog()
{
    // Covers dialogs that were not closed through done(). Virtual calls no longer reach a derived
    // class here, so an overridden OnStoreSettings runs only if Destroy was called earlier.
    Destroy();
}

void CResizingDialog::loadTemplate(const QByteArray& ui)
{
    if (!ui.isEmpty()) m_form = platform::loadDialogTemplate(ui, this);
}

QWidget* CResizingDialog::controlsParent() const
{
    return m_form ? m_form : const_cast<CResizingDialog*>(this);
}

void CResizingDialog::SetEnableStoreForAllControls(bool enable)
{
    g_enableStoreForAll.store(enable);
}

bool CResizingDialog::OnInitDialog(bool)
{
    QWidget* top = controlsParent();
    const QVariant sizeable = top->property("sizeable");
    const QVariant minTrack = top->property("minTrack");
    // An unset property reads as an invalid QVariant, which must not be mistaken for false:
    // sizeable then defaults to true and m_bMinTrack keeps the constructor's value.
    m_bSizeable = sizeable.isValid() ? sizeable.toBool() : true;
    if (minTrack.isValid()) m_bMinTrack = minTrack.toBool();

    m_wndGrip = new QSizeGrip(this);
    m_wndGrip->resize(kGripSize, kGripSize);
    m_wndGrip->setVisible(m_bSizeable);

    m_sizeInitialClient = top->size();
    std::vector<ResizeLayout::Rect> rects;
    std::vector<QWidget*> widgets;
    for (QObject* child : top->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        // The grip is placed separately on each pass. isHidden() is used because before the dialog
        // is shown no child is visible, yet only those explicitly hidden are left out.
        if (!w || w == m_wndGrip || w->isWindow() || w->isHidden()) continue;
        widgets.push_back(w);
        rects.push_back(toRect(w->geometry()));
    }
    const ResizeLayout::Recorded rec = ResizeLayout::record(rects, m_sizeInitialClient);
    m_mapControls.clear();
    for (size_t i = 0; i < widgets.size(); ++i) m_mapControls.push_back({widgets[i], rec.controls[i]});
    m_rcMargins = rec.margins;
    m_sizeInitialWindow = size();
    if (!m_bSizeable)
        setFixedSize(size());
    else if (m_bMinTrack)
        setMinimumSize(m_sizeInitialWindow);
    // Set only after the recording is complete and before Restore, whose resizing may already lead
    // to a layout pass. The explicit pass below is still needed, as a hidden widget gets its
    // resize event only when shown.
    m_initialised = true;
    Restore();
    OnSizeChanged();
    return true;
}

void CResizingDialog::NoChangeSize(QWidget* control)
{
    if (control) m_mapNoChangeSize.insert(control);
}

void CResizingDialog::ChangeSize(QWidget* control)
{
    m_mapNoChangeSize.remove(control);
}

// Maximised is tested first, so a window minimised from the maximised state still counts as 2.
// currentPlacement tests in the opposite order.
unsigned CResizingDialog::currentSizeType() const
{
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) return 2; // maximised
    if (windowState() & Qt::WindowMinimized) return 1;
    return 0;
}

void CResizingDialog::OnSizeChanged()
{
    OnSizeChanged(currentSizeType(), width(), height(), nullptr);
}

// Has ResizeLayout compute new rectangles for the recorded controls and applies them. Controls,
// widgets and rectangles are matched by index, so an entry goes into both vectors or neither. A
// control added after OnInitDialog has no record and stays where it is; a deleted one is no longer
// among the children.
void CResizingDialog::OnSizeChanged(unsigned sizeType, int cx, int cy, void*)
{
    if (!m_initialised) return;
    std::vector<ResizeLayout::Control> controls;
    std::vector<QWidget*> widgets;
    // Z-order of the moment: the order of the children, of which only recorded ones move.
    for (QObject* child : controlsParent()->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w) continue;
        for (const CControlInfo& c : m_mapControls) {
            if (c.control != w) continue;
            ResizeLayout::Control lc;
            lc.info = c.info;
            lc.group = w->property("group").toBool();
            lc.noChangeSize = m_mapNoChangeSize.contains(w);
            controls.push_back(lc);
            widgets.push_back(w);
            break;
        }
    }
    // The template's form covers the client area; a hidden dialog's layout would follow only later.
    if (m_form) m_form->setGeometry(0, 0, cx, cy);
    std::vector<Rect> rects = ResizeLayout::layout(controls, m_rcMargins, m_sizeInitialClient, cx, cy);
    // Moves of one pass are applied together so the dialog repaints once.
    setUpdatesEnabled(false);
    for (size_t i = 0; i < widgets.size(); ++i) {
        if (OnIsIcon(*widgets[i])) OnAdjustIcon(rects[i], controls[i].info.initial);
        widgets[i]->setGeometry(toQRect(rects[i]));
    }
    if (m_wndGrip && m_bSizeable) {
        m_wndGrip->move(width() - m_wndGrip->width(), height() - m_wndGrip->height());
        m_wndGrip->raise();
        const bool hide = sizeType == 2 || sizeType == 3 || sizeType == 6 || sizeType == 7 || sizeType == 11;
        m_wndGrip->setVisible(!hide);
    }
    setUpdatesEnabled(true);
}

void CResizingDialog::OnAdjustIcon(Rect& rect, const Rect& initial) const
{
    ResizeLayout::adjustIcon(rect, initial);
}

bool CResizingDialog::OnIsIcon(const QWidget& control) const
{
    return control.property("centerImage").toBool();
}

void CResizingDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    OnSizeChanged();
}

void CResizingDialog::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) OnSizeChanged();
}

void CResizingDialog::done(int result)
{
    // Stored before QDialog::done hides the dialog, so the placement is taken from the window as
    // the user left it.
    Destroy();
    QDialog::done(result);
}

QString CResizingDialog::GetKeyPath() const
{
    QString path = QStringLiteral("SOFTWARE\\%1\\%2\\Settings")
                       .arg(QCoreApplication::organizationName(), QCoreApplication::applicationName());
    if (!m_special.isEmpty()) path += '\\' + m_special;
    return path;
}

QString CResizingDialog::GetIniSection(const QString& word) const
{
    return QCoreApplication::applicationName() + '.' + m_strIDName + '.' + word;
}

// Tries the settings store, then the legacy file if its Stored entry is not 0, then the initial
// size. RestoreDefault returns true, so the result is true in every case.
bool CResizingDialog::Restore()
{
    if (m_enableStore && g_enableStoreForAll.load() && OnRestoreSettings()) return true;
    if (m_enableStore && g_enableStoreForAll.load()
        && CPlacementStore::current().readLegacyInt(GetIniSection(QStringLiteral("Main")), QStringLiteral("Stored"), 0)
            != 0
        && OnRestoreIni())
        return true;
    return RestoreDefault();
}

void CResizingDialog::Store()
{
    if (m_enableStore && g_enableStoreForAll.load()) OnStoreSettings();
}

bool CResizingDialog::RestoreDefault()
{
    if (!m_sizeInitialWindow.isEmpty()) resize(m_sizeInitialWindow);
    return true;
}

// The flag is set even when storing is switched off at that moment, so a later call stores nothing
// either. A dialog that never ran OnInitDialog is not stored.
void CResizingDialog::Destroy()
{
    if (m_destroyed || !m_initialised) return;
    m_destroyed = true;
    Store();
}

WindowPlacement CResizingDialog::currentPlacement() const
{
    WindowPlacement p;
    const Qt::WindowStates state = windowState();
    if (state & Qt::WindowMinimized)
        p.showCmd = WindowPlacement::SW_SHOWMINIMIZED;
    else if (state & (Qt::WindowMaximized | Qt::WindowFullScreen))
        p.showCmd = WindowPlacement::SW_SHOWMAXIMIZED;
    else
        p.showCmd = WindowPlacement::SW_SHOWNORMAL;
    // For a maximised or minimised window the normal geometry is stored, so the size to return to
    // survives. If Qt has none, the current geometry stands in.
    const bool normal = p.showCmd == WindowPlacement::SW_SHOWNORMAL || normalGeometry().isEmpty();
    p.normal = toRect(normal ? geometry() : normalGeometry());
    return p;
}

void CResizingDialog::OnStoreSettings()
{
    CPlacementStore::current().write(GetKeyPath(), m_strIDName, currentPlacement().toBytes());
}

bool CResizingDialog::OnRestoreSettings()
{
    const std::optional<CPlacementStore::Value> value = CPlacementStore::current().read(GetKeyPath(), m_strIDName);
    // Anything unusable makes this return false before the dialog is touched, so Restore can go on
    // to the next source.
    if (!value || !value->binary) return false;
    WindowPlacement p;
    if (!WindowPlacement::fromBytes(value->data, p) || p.length != WindowPlacement::kSize) return false;
    applyPlacement(p);
    return true;
}

bool CResizingDialog::OnRestoreIni()
{
    const CPlacementStore& store = CPlacementStore::current();
    const QString section = GetIniSection(QStringLiteral("Position"));
    // Each missing edge falls back to the current geometry: with left 100 and width 400, an absent
    // right reads as 500.
    const QRect now = geometry();
    WindowPlacement p;
    p.flags = 0;
    p.normal.left = store.readLegacyInt(section, QStringLiteral("left"), now.left());
    p.normal.top = store.readLegacyInt(section, QStringLiteral("top"), now.top());
    p.normal.right = store.readLegacyInt(section, QStringLiteral("right"), now.left() + now.width());
    p.normal.bottom = store.readLegacyInt(section, QStringLiteral("bottom"), now.top() + now.height());
    p.showCmd = quint32(store.readLegacyInt(section, QStringLiteral("state"), WindowPlacement::SW_SHOW));
    // Missing positions read as "none", which the zero flags leave without effect anyway.
    p.minPosition = {store.readLegacyInt(section, QStringLiteral("mleft"), -1),
        store.readLegacyInt(section, QStringLiteral("mtop"), -1)};
    p.maxPosition = {store.readLegacyInt(section, QStringLiteral("mright"), -1),
        store.readLegacyInt(section, QStringLiteral("mbottom"), -1)};
    applyPlacement(p);
    return true;
}

void CResizingDialog::applyPlacement(WindowPlacement p)
{
    // Restoring never shows a dialog that is not on screen yet.
    if (!isVisible() && (p.showCmd == WindowPlacement::SW_SHOW || p.showCmd == WindowPlacement::SW_SHOWNORMAL))
        p.showCmd = WindowPlacement::SW_HIDE;
    // Set before the window state, because Qt remembers the geometry held at that moment as the
    // normal one when the window is maximised. An empty rectangle keeps the present geometry.
    if (p.normal.width() > 0 && p.normal.height() > 0) setGeometry(toQRect(p.normal));
    switch (p.showCmd) {
    case WindowPlacement::SW_HIDE:
        if (isVisible()) hide();
        break;
    case WindowPlacement::SW_SHOWMAXIMIZED:
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
        break;
    case WindowPlacement::SW_SHOWMINIMIZED:
    case WindowPlacement::SW_MINIMIZE:
    case WindowPlacement::SW_SHOWMINNOACTIVE:
    case 11: setWindowState(windowState() | Qt::WindowMinimized); break;
    default:
        setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
        // A hidden dialog only has its flags cleared; showNormal() would bring it on screen.
        if (isVisible()) showNormal();
        break;
    }
}
