/*
 * Draws a push button in one of three ways, chosen afresh at each paint: the XP look, a bitmap per
 * state, or the normal Qt style. PreSubclassWindow reads the style bits from the button's
 * properties and keeps a second copy of them, which SetXPStyle puts back when the look is turned
 * off, so it has to run before the look is switched. Mouse and style changes only store state and
 * ask for a repaint. DrawXP reads focus, pressed and enabled state from the widget and leaves the
 * focus flags in members for the gradient and frame helpers it calls next.
 */
#include "controls/CXPButton.h"

#include "controls/ResUtils.h"

#include <QPainter>
#include <QRegularExpression>
#include <QStyleOptionButton>
#include <QStylePainter>

CXPButton::CXPButton(bool xpStyle, QWidget* parent)
    : QPushButton(parent)
    , m_bXPStyle(xpStyle)
{ }

quint32 CXPButton::TemplateStyle(const QPushButton* button)
{
    bool ok = false;
    const quint32 style = button->property("buttonStyle").toUInt(&ok);
    // A property that converts to a number wins even when it is 0; without one, toUInt clears ok
    // and the default flag decides.
    if (ok) return style;
    return button->isDefault() ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
}

void CXPButton::ModifyStyle(quint32 remove, quint32 add)
{
    // Bits are removed before others are added, so a bit named in both arguments ends up set.
    const quint32 style = (m_style & ~remove) | add;
    if (style == m_style) return;
    m_style = style;
    update();
}

void CXPButton::ModifyStyleEx(quint32 remove, quint32 add)
{
    m_exStyle = (m_exStyle & ~remove) | add;
}

bool CXPButton::SetXPStyle(bool xpStyle)
{
    const bool previous = m_bXPStyle;
    if (previous != xpStyle) {
        if (xpStyle) {
            // The type is a value in the low four bits, and OR-ing 0x000B into push button (0) or
            // default push button (1) gives 0x000B for both.
            ModifyStyle(0, BS_OWNERDRAW);
            ModifyStyleEx(WS_EX_STATICEDGE, 0);
        } else {
            // Going back restores the styles saved by PreSubclassWindow, so ModifyStyle changes
            // made since then are dropped.
            m_style = m_dwStyle;
            m_exStyle = m_dwExStyle;
        }
    }
    m_bXPStyle = xpStyle;
    update();
    return previous;
}

void CXPButton::PreSubclassWindow()
{
    m_style = TemplateStyle(this);
    m_exStyle = property("exStyle").toUInt();
    m_dwStyle = m_style;
    m_dwExStyle = m_exStyle;
    const bool wanted = m_bXPStyle;
    // SetXPStyle touches the styles only when the look changes, so the flag is inverted first to
    // make the wanted value count as a change.
    m_bXPStyle = !wanted;
    SetXPStyle(wanted);
}

bool CXPButton::LoadBitmaps(unsigned normal, unsigned selected, unsigned focus, unsigned disabled)
{
    const unsigned ids[4] = {normal, selected, focus, disabled};
    bool ok = true;
    for (int i = 0; i < 4; ++i) {
        // An id of 0 empties its slot and is no error; a failed load does not stop the remaining
        // ones.
        m_bitmaps[i] = ids[i] ? ResUtils::LoadBitmap(ids[i]) : QPixmap();
        if (ids[i] && m_bitmaps[i].isNull()) ok = false;
    }
    update();
    return ok && !m_bitmaps[0].isNull();
}

void CXPButton::enterEvent(QEnterEvent* event)
{
    m_bTracking = true;
    m_bHover = true;
    update();
    QPushButton::enterEvent(event);
}

void CXPButton::leaveEvent(QEvent* event)
{
    m_bTracking = false;
    m_bHover = false;
    update();
    QPushButton::leaveEvent(event);
}

QRgb CXPButton::GradientColor(int y, int height, bool hover, bool focusShade)
{
    // Scales the row to 0..62 whatever the height, and the divisors set how fast each channel
    // darkens. Row 10 of 20 gives i = 31: without hover or focus, red and green are 255 - 10 = 245
    // and blue is 255 - 6 = 249.
    const int i = height > 0 ? 63 * y / height : 0;
    const int rg = hover ? 255 - i / 4 : 255 - i / 3;
    int blue;
    if (hover)
        blue = focusShade ? 255 - i / 3 : 255 - i / 5;
    else
        blue = focusShade ? 255 - i / 4 : 255 - i / 5;
    return qRgb(rg, rg, blue);
}

void CXPButton::paintEvent(QPaintEvent* event)
{
    if (m_bXPStyle) {
        QPainter p(this);
        DrawXP(p);
        return;
    }
    // The type bits are compared as a whole because owner-drawn (0x000B) shares bits with other
    // types.
    if ((m_style & BS_TYPEMASK) == BS_OWNERDRAW && !m_bitmaps[0].isNull()) {
        QPainter p(this);
        DrawBitmapButton(p);
        return;
    }
    Q_UNUSED(event);
    DrawPlain();
}

void CXPButton::DrawPlain()
{
    QStylePainter p(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // Only the option's copy of the text is cleared; the button keeps its own.
    if (m_style & BS_ICON) option.text.clear();
    p.drawControl(QStyle::CE_PushButton, option);
}

void CXPButton::DrawBitmapButton(QPainter& p)
{
    // The first state that applies and has a bitmap wins, in the order pressed, focused, disabled;
    // otherwise the normal bitmap is used.
    const QPixmap* chosen = &m_bitmaps[0];
    if (isDown() && !m_bitmaps[1].isNull())
        chosen = &m_bitmaps[1];
    else if (hasFocus() && !m_bitmaps[2].isNull())
        chosen = &m_bitmaps[2];
    else if (!isEnabled() && !m_bitmaps[3].isNull())
        chosen = &m_bitmaps[3];
    p.drawPixmap(0, 0, *chosen);
}

void CXPButton::DoGradientFill(QPainter& p, const QRect& rect)
{
    const int height = rect.height();
    for (int y = rect.top(); y < rect.top() + height; ++y)
        p.fillRect(QRect(rect.left(), y, rect.width(), 1),
            QColor(GradientColor(y - rect.top(), height, m_bHover, m_bFocusShade)));
}

void CXPButton::DrawInsideBorder(QPainter& p, const QRect& rect)
{
    // Hover takes precedence, so a focused button under the mouse gets the hover colours.
    const bool focus = m_bFocus && !m_bHover;
    // Left, right, top, bottom: colour and width.
    const QRgb colours[4] = {focus ? kFocusLeft : kHoverLeft, focus ? kFocusRight : kHoverRight,
        focus ? kFocusTop : kHoverTop, focus ? kFocusBottom : kHoverBottom};
    const int widths[4] = {3, 3, 2, 2};
    const int left = rect.left(), top = rect.top();
    const int right = rect.left() + rect.width(), bottom = rect.top() + rect.height();
    const QLine lines[4] = {QLine(left, bottom - 3, left, top + 2), QLine(right - 1, bottom - 3, right - 1, top + 2),
        QLine(left + 2, top, right - 2, top), QLine(left + 2, bottom, right - 2, bottom)};
    p.save();
    for (int i = 0; i < 4; ++i) {
        p.setPen(QPen(QColor(colours[i]), widths[i], Qt::SolidLine, Qt::FlatCap));
        p.drawLine(lines[i]);
    }
    p.restore();
}

void CXPButton::DrawXP(QPainter& p)
{
    const QRect item = rect();
    p.fillRect(item, palette().color(backgroundRole()));
    const bool focus = hasFocus();
    const bool selected = isDown();
    const bool disabled = !isEnabled();
    // Must be set before the gradient and the frame are drawn, since both helpers read these
    // members.
    m_bFocusShade = m_bFocus = focus;

    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    // A one-pixel outline reaches one pixel past its rectangle on the right and bottom, hence the
    // shrink by 1.
    p.drawRoundedRect(item.adjusted(0, 0, -1, -1), 5, 5);
    p.setBrush(Qt::NoBrush);

    QRect r = item.adjusted(kEdge, kEdge, -kEdge, -kEdge);
    DoGradientFill(p, r);
    if (m_bFocus || m_bHover) DrawInsideBorder(p, r);

    // The content area lies two edges inside the button: 80 x 24 leaves 72 x 16 starting at (4,
    // 4).
    r = r.adjusted(kEdge, kEdge, -kEdge, -kEdge);
    const QPoint offset = selected ? QPoint(1, 1) : QPoint(0, 0);
    QSize content;
    QString text;
    const bool isIcon = m_style & BS_ICON;
    if (isIcon) {
        content = icon().isNull() ? QSize() : iconSize();
    } else {
        text = QPushButton::text();
        // Drops each ampersand not followed by another, so "&Save" becomes "Save" and "A && B"
        // becomes "A & B".
        text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
        if (!text.isEmpty()) content = QSize(fontMetrics().horizontalAdvance(text), fontMetrics().height());
    }
    if (content.isEmpty()) return;

    const int left = r.left(), top = r.top(), right = r.left() + r.width(), bottom = r.top() + r.height();
    int x, y;
    // Left and right together equal BS_CENTER, so both bits or neither fall to the default and
    // centre. In a content area from 4 to 76, a text 30 wide starts at 40 - 15 = 25. The vertical
    // bits work the same way.
    switch (m_style & BS_CENTER) {
    case BS_LEFT: x = left; break;
    case BS_RIGHT: x = right - content.width(); break;
    default: x = (left + right) / 2 - content.width() / 2; break;
    }
    switch (m_style & BS_VCENTER) {
    case BS_TOP: y = top; break;
    case BS_BOTTOM: y = bottom - content.height(); break;
    default: y = (top + bottom) / 2 - content.height() / 2; break;
    }
    const QPoint at = QPoint(x, y) + offset;
    if (isIcon) {
        p.drawPixmap(at, icon().pixmap(content, disabled ? QIcon::Disabled : QIcon::Normal));
    } else {
        p.setPen(palette().color(disabled ? QPalette::Disabled : QPalette::Active, QPalette::ButtonText));
        // drawText takes the baseline, while the computed point is the top of the text, so the
        // ascent is added.
        p.drawText(at + QPoint(0, fontMetrics().ascent()), text);
    }
}
