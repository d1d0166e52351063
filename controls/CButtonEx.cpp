/*
 * Keeps a table of eight resource ids each for texts, icons and bitmaps, indexed by blink phase
 * and state, and shows the entry that fits the button's present phase and state. The Load methods
 * fill a table and load from it; _Update then puts icon and text on the button, and runs again
 * when the timer flips the phase or the button is enabled or disabled. Reload repeats the loading
 * from the stored ids. For texts and icons only the normal and disabled states are picked, while
 * all four bitmaps of a phase go to the base class.
 */
#include "controls/CButtonEx.h"

#include "base/CWinVersion.h"
#include "base/UtilsStrings.h"
#include "controls/ResUtils.h"
#include "platform/ResourceModule.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QTimerEvent>

namespace {

bool inRange(int state, int mode)
{
    return state >= 0 && state <= 3 && mode >= 0 && mode <= 1;
}

} // namespace

CButtonEx::CButtonEx(QWidget* parent)
    : CXPButton(false, parent)
    , CToolTipExtender(TTE_SUBCLASS)
{ }

CButtonEx::~CButtonEx()
{
    if (m_nBlinkTimer) killTimer(m_nBlinkTimer);
}

void CButtonEx::PreSubclassWindow()
{
    // _SetIcon and _Update need to know later whether the template itself asked for owner drawing,
    // so its style is kept from before they change it.
    m_dwSubclassStyle = TemplateStyle(this);
    CXPButton::PreSubclassWindow();
    if (parentWidget()) {
        m_hNotifyWnd = parentWidget();
        // A name that is not a number gives id 0, and notify reports nothing for id 0.
        m_nNotifyID = objectName().toUInt();
    }
}

bool CButtonEx::Init(unsigned notifyId, ResourceType type, const Ids& ids)
{
    if (parentWidget()) m_hNotifyWnd = parentWidget();
    m_nNotifyID = notifyId;
    switch (type) {
    case RT_TEXTS: return LoadTexts(ids);
    case RT_ICONS: return LoadIcons(ids);
    case RT_BITMAPS: return LoadBitmaps(ids);
    }
    return false;
}

bool CButtonEx::SetResources(int type, const Ids& ids)
{
    if (type < 0 || type > 2) return false;
    Ids stored {};
    stored[0] = ids[0];
    // An id counts only when the normal id it depends on is there: no id at 0 clears the whole
    // table, no id at 4 clears the rest of phase 1. So {10, 0, 0, 13, 0, 21, 0, 0} is stored as
    // {10, 0, 0, 13, 0, 0, 0, 0}.
    if (ids[0]) {
        for (int i = 1; i <= 4; ++i) stored[i] = ids[i];
        if (ids[4]) {
            for (int i = 5; i <= 7; ++i) stored[i] = ids[i];
        }
    }
    for (int i = 0; i < 8; ++i) m_nResourceIDs[type][i / 4][i % 4] = stored[i];
    return true;
}

bool CButtonEx::SetResource(unsigned id, int state, int mode, int type)
{
    if (!inRange(state, mode) || type < 0 || type > 2) return false;
    unsigned(&table)[2][4] = m_nResourceIDs[type];
    if (state == BS_NORMAL) {
        table[mode][state] = id;
        return true;
    }
    // Other states need the normal id of their phase, and phase 1 needs that of phase 0 as well; a
    // refused id also wipes the entry it was meant for.
    if (table[mode][BS_NORMAL] && (mode == 0 || table[0][BS_NORMAL])) {
        table[mode][state] = id;
        return true;
    }
    table[mode][state] = 0;
    return false;
}

unsigned CButtonEx::GetResource(int state, int mode, int type) const
{
    if (!inRange(state, mode) || type < 0 || type > 2) return 0;
    return m_nResourceIDs[type][mode][state];
}

CButtonEx::ResourceType CButtonEx::SetResourceType(int type)
{
    const ResourceType previous = m_ResourceType;
    // A type out of range keeps the old one, yet the reload still happens.
    if (type >= 0 && type <= 2) m_ResourceType = ResourceType(type);
    Reload();
    return previous;
}

bool CButtonEx::LoadTexts(const Ids& ids)
{
    Blink(false, kBlinkStopPeriod);
    if (!ids[0]) return false;
    m_ResourceType = RT_TEXTS;
    SetResources(RT_TEXTS, ids);
    const bool ok = SetTexts();
    _Update();
    return ok;
}

bool CButtonEx::LoadIcons(const Ids& ids)
{
    QIcon first;
    // The normal icon is tried before anything is stored. If it cannot be loaded, all icons and
    // icon ids are cleared and the result is false.
    if (!_LoadIcon(ids[0], first)) return SetIcons(Icons {}, true);
    m_ResourceType = RT_ICONS;
    SetResources(RT_ICONS, ids);
    const bool ok = SetIconsFromIds();
    _Update();
    return ok;
}

bool CButtonEx::LoadBitmaps(const Ids& ids)
{
    Blink(false, kBlinkStopPeriod);
    if (!ids[0]) return false;
    m_ResourceType = RT_BITMAPS;
    SetResources(RT_BITMAPS, ids);
    const bool ok = LoadPhaseBitmaps(m_BlinkMode);
    _Update();
    return ok;
}

bool CButtonEx::LoadPhaseBitmaps(int mode)
{
    // Bitmaps fall back by whole phase, not by single state: without a normal bitmap in phase 1,
    // all four ids come from phase 0.
    const unsigned(&ids)[4] = m_nResourceIDs[RT_BITMAPS][m_nResourceIDs[RT_BITMAPS][mode][0] ? mode : 0];
    return CXPButton::LoadBitmaps(ids[0], ids[1], ids[2], ids[3]);
}

bool CButtonEx::_LoadIcon(unsigned id, QIcon& icon) const
{
    if (!id) return false;
    unsigned depth = m_nColorDepth;
    // Where CWinVersion reports a system older than XP, a wanted depth above 24 bits is brought
    // down to 24.
    if (ResUtils::WantedDepth(depth) > 24 && !CWinVersion::IsWinXPOrHigher()) depth = ResUtils::DepthFlags(24);
    icon = ResUtils::LoadIcon(id, m_sizeImage.width(), m_sizeImage.height(), depth);
    return !icon.isNull();
}

bool CButtonEx::SetIconsFromIds()
{
    const unsigned(&ids)[2][4] = m_nResourceIDs[RT_ICONS];
    Icons icons;
    // This branch puts the icons already held back in place instead of loading them by id.
    if (Utils::memcspn(ids, sizeof ids, 0) < 0) {
        for (int i = 0; i < 8; ++i) icons[i] = m_hIcons[i / 4][i % 4];
        return InstallIcons(icons, true);
    }
    for (int i = 0; i < 8; ++i) {
        const unsigned id = ids[i / 4][i % 4];
        // One failed icon ends the load before InstallIcons, so the button keeps its old set
        // whole.
        if (id && !_LoadIcon(id, icons[i])) return false;
    }
    return InstallIcons(icons, true);
}

bool CButtonEx::InstallIcons(const Icons& icons, bool own)
{
    // Blinking stops while the old icons are still in place, because stopping it runs _Update. The
    // disabled-icon pointer aims into m_hIcons, so it is cleared before the array is refilled and
    // set again by _SetIcon.
    Blink(false, kBlinkStopPeriod);
    m_phDisabledIcon = nullptr;
    for (int i = 0; i < 8; ++i) m_hIcons[i / 4][i % 4] = icons[i];
    m_bOwnIcons = own;
    if (m_ResourceType == RT_ICONS && !m_hIcons[0][0].isNull()) {
        _SetIcon(currentState(), m_BlinkMode);
        return true;
    }
    return false;
}

bool CButtonEx::SetIcons(const Icons& icons, bool own)
{
    for (auto& phase : m_nResourceIDs[RT_ICONS])
        for (unsigned& id : phase) id = 0;
    const bool ok = InstallIcons(icons, own);
    _Update();
    return ok;
}

bool CButtonEx::SetIcon(const QIcon& normal, const QIcon& blink, bool own)
{
    Icons icons;
    icons[0] = normal;
    icons[4] = blink;
    return SetIcons(icons, own);
}

QIcon CButtonEx::GetIconEx(int state, int mode) const
{
    return inRange(state, mode) ? m_hIcons[mode][state] : QIcon();
}

QIcon CButtonEx::_SetIcon(int state, int mode)
{
    if (m_ResourceType != RT_ICONS || m_hIcons[0][0].isNull()) return {};
    if (!inRange(state, 0)) state = 0;
    if (!inRange(0, mode)) mode = 0;
    // With icons for normal and disabled in phase 0 but only normal in phase 1, a disabled button
    // in phase 1 asks for (1, 3), finds nothing there and gets (0, 3). A phase 1 entry thus shows
    // only if it exists for that very state.
    const auto [m, s] = Fallback(mode, state, [this](int p, int st) { return !m_hIcons[p][st].isNull(); });
    ModifyStyle((m_dwSubclassStyle & BS_OWNERDRAW) ? 0 : BS_OWNERDRAW, BS_ICON);
    // Set only when a real disabled icon was chosen. If the choice fell back to the normal icon,
    // the pointer stays null and paintEvent leaves the drawing to the base class.
    m_phDisabledIcon = s == BS_DISABLED ? &m_hIcons[m][s] : nullptr;
    const QIcon previous = icon();
    QPushButton::setIcon(m_hIcons[m][s]);
    setIconSize(m_sizeImage);
    update();
    return previous;
}

void CButtonEx::_Update()
{
    const int state = currentState();
    if (m_ResourceType == RT_ICONS && !m_hIcons[0][0].isNull()) {
        _SetIcon(state, m_BlinkMode);
    } else {
        m_phDisabledIcon = nullptr;
        QPushButton::setIcon(QIcon());
        if (m_ResourceType == RT_BITMAPS && m_nResourceIDs[RT_BITMAPS][0][0])
            ModifyStyle(BS_ICON, BS_OWNERDRAW);
        else
            ModifyStyle(BS_ICON | ((m_dwSubclassStyle & BS_OWNERDRAW) ? 0 : BS_OWNERDRAW), 0);
    }
    const unsigned(&ids)[2][4] = m_nResourceIDs[RT_TEXTS];
    const auto [m, s] = Fallback(m_BlinkMode, state, [&ids](int p, int st) { return ids[p][st] != 0; });
    // Without text ids the window text stays as it is. With them the text is set whatever the
    // resource type, so an icon button has its text kept up to date too.
    if (ids[m][s]) setTextInternal(m_strTexts[m][s]);
}

bool CButtonEx::SetTexts()
{
    const platform::ResourceModule* module = platform::ResourceModule::current();
    for (int p = 0; p < 2; ++p) {
        for (int s = 0; s < 4; ++s) {
            const unsigned id = m_nResourceIDs[RT_TEXTS][p][s];
            bool found = id == 0;
            m_strTexts[p][s] = id ? ResUtils::LoadString(module, id, &found) : QString();
            if (!found) {
                // One missing string clears all eight, so texts of an earlier load never mix with
                // new ones. An id of 0 counts as found and gives an empty text.
                for (auto& phase : m_strTexts)
                    for (QString& t : phase) t.clear();
                return false;
            }
        }
    }
    return true;
}

void CButtonEx::setTextInternal(const QString& text)
{
    m_bSettingText = true;
    SetWindowText(text);
    m_bSettingText = false;
}

bool CButtonEx::SetWindowText(const QString& text)
{
    const unsigned(&ids)[2][4] = m_nResourceIDs[RT_TEXTS];
    // The same fallback as in _Update picks the one text allowed now, so m_BlinkMode must already
    // hold the new phase when _Update sets a text.
    if (ids[0][0]) {
        const auto [m, s] = Fallback(m_BlinkMode, currentState(), [&ids](int p, int st) { return ids[p][st] != 0; });
        if (text != m_strTexts[m][s]) return false;
    }
    QPushButton::setText(text);
    return true;
}

bool CButtonEx::SetText(const QString& text)
{
    // The ids go first: SetWindowText would refuse a foreign text while they stand, and _Update
    // would put the old one back.
    for (auto& phase : m_nResourceIDs[RT_TEXTS])
        for (unsigned& id : phase) id = 0;
    SetWindowText(text);
    _Update();
    return true;
}

void CButtonEx::SetImageSize(QSize size)
{
    m_sizeImage = size;
    Reload();
}

void CButtonEx::SetImageColorDepth(unsigned depth)
{
    m_nColorDepth = depth;
    Reload();
}

void CButtonEx::SetToolTipID(unsigned id)
{
    m_nToolTipID = id;
    SetToolTipText(id);
}

bool CButtonEx::Reload()
{
    // Every step runs even after one has failed; a failure only turns the result false.
    bool ok = true;
    if (m_nToolTipID) {
        bool found = false;
        const QString tip = ResUtils::LoadString(m_nToolTipID, &found);
        if (found)
            UpdateToolTipText(tip);
        else
            ok = false;
    }
    if (m_ResourceType == RT_BITMAPS && !LoadPhaseBitmaps(m_BlinkMode)) ok = false;
    if (!SetTexts()) ok = false;
    if (!SetIconsFromIds()) ok = false;
    _Update();
    repaint();
    return ok;
}

void CButtonEx::Blink(bool on, unsigned period)
{
    if (on) {
        // Asking again for the running period does not restart the timer, so repeated calls cannot
        // hold up the next flip.
        if (m_nBlinkTimer && m_dwBlinkElapse == period) return;
        m_dwBlinkElapse = period;
        if (m_nBlinkTimer) killTimer(m_nBlinkTimer);
        m_nBlinkTimer = startTimer(int(period));
    } else {
        if (!m_nBlinkTimer) return;
        m_dwBlinkElapse = period;
        killTimer(m_nBlinkTimer);
        m_nBlinkTimer = 0;
        // Ending a blink always returns to phase 0, or the button could stay stuck in the other
        // look.
        ChangeBlink(BLINK_0);
    }
}

void CButtonEx::ChangeBlink(int mode)
{
    mode = mode ? BLINK_1 : BLINK_0;
    if (m_ResourceType == RT_BITMAPS && m_nResourceIDs[RT_BITMAPS][0][0]) {
        LoadPhaseBitmaps(mode);
        update();
    }
    m_BlinkMode = BlinkMode(mode);
    _Update();
}

bool CButtonEx::_IsIcon() const
{
    return m_ResourceType == RT_ICONS && !m_hIcons[0][0].isNull();
}

bool CButtonEx::_IsBitmap() const
{
    return m_ResourceType == RT_BITMAPS && m_nResourceIDs[RT_BITMAPS][0][0];
}

void CButtonEx::timerEvent(QTimerEvent* event)
{
    if (m_nBlinkTimer && event->timerId() == m_nBlinkTimer) {
        ChangeBlink(m_BlinkMode == BLINK_0 ? BLINK_1 : BLINK_0);
        return;
    }
    CXPButton::timerEvent(event);
}

void CButtonEx::changeEvent(QEvent* event)
{
    CXPButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) _Update();
}

void CButtonEx::notify(int down)
{
    if (!m_hNotifyWnd || !m_nNotifyID) return;
    const unsigned id = m_nNotifyID;
    // The signal is queued, so receivers run after the mouse event is done. The id is copied now,
    // and a button destroyed in between sends nothing, as it is the call's context object.
    QMetaObject::invokeMethod(
        this, [this, down, id] { emit pressNotify(down, id); }, Qt::QueuedConnection);
}

void CButtonEx::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) notify(1);
    CXPButton::mousePressEvent(event);
}

void CButtonEx::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) notify(0);
    CXPButton::mouseReleaseEvent(event);
}

void CButtonEx::paintEvent(QPaintEvent* event)
{
    const quint32 type = GetStyle() & 0x0F;
    if (!m_phDisabledIcon || type > BS_DEFPUSHBUTTON || GetXPStyle()) {
        CXPButton::paintEvent(event);
        return;
    }
    // A disabled icon is drawn as it is, not greyed by the style.
    QPainter p(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // Text and icon are taken out so that the style draws the bare bevel. The icon then goes on
    // top, centred: 32 pixels in a width of 100 start at 34.
    option.text.clear();
    option.icon = QIcon();
    style()->drawControl(QStyle::CE_PushButtonBevel, &option, &p, this);
    const QRect inner = rect().adjusted(2, 2, -2, -2);
    p.setClipRect(inner);
    const QPoint at((width() - m_sizeImage.width()) / 2, (height() - m_sizeImage.height()) / 2);
    p.drawPixmap(at, m_phDisabledIcon->pixmap(m_sizeImage, QIcon::Normal));
}
