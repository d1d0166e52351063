/*
 * Supplies the widget for the page frame and paints its caption as a horizontal gradient with an
 * optional icon and shortened text. paintEvent hands its painter to the base class's Draw, which
 * calls back into the area and caption methods overridden here. SetCaption prepares the icon's
 * pixmap ahead of time, so painting just copies it.
 */
#include "controls/CPropPageFrameDefault.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>

namespace TreePropSheet {

CPropPageFrameDefault::CPropPageFrameDefault(QWidget* parent)
    : QWidget(parent)
{ }

bool CPropPageFrameDefault::Create(const QRect& rect, QWidget* parent, int id)
{
    setParent(parent);
    setObjectName(QString::number(id));
    setWindowTitle(QStringLiteral("Page Frame"));
    setGeometry(rect);
    // The button-face colour behind everything, as the class brush of the other platform paints it.
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    // setParent hides a widget, so it has to be shown again.
    show();
    return true;
}

void CPropPageFrameDefault::SetCaption(const QString& caption, const QIcon& icon)
{
    CPropPageFrame::SetCaption(caption, icon);
    // Cleared first, so a null icon does not leave the previous picture behind.
    m_imgCaption = QPixmap();
    if (icon.isNull()) return;
    const QList<QSize> sizes = icon.availableSizes();
    // An icon that reports no sizes is rendered at 16 by 16.
    const QSize size = sizes.isEmpty() ? QSize(16, 16) : sizes.first();
    m_imgCaption = icon.pixmap(size);
}

QRect CPropPageFrameDefault::CalcMsgArea()
{
    QRect r = rect();
    // Leaves one free row under the caption: a caption of 20 covers rows 0 to 19 and the message
    // starts at row 21.
    if (GetShowCaption()) r.setTop(r.top() + GetCaptionHeight() + 1);
    return r;
}

QRect CPropPageFrameDefault::CalcCaptionArea()
{
    return CPropPageFrame::CalcCaptionArea();
}

QColor CPropPageFrameDefault::CaptionLeftColour() const
{
    // The fixed Inactive group keeps the caption's look the same when the window gains or loses
    // activation.
    return palette().color(QPalette::Inactive, QPalette::Highlight);
}

QColor CPropPageFrameDefault::CaptionRightColour() const
{
    // Ends in the frame's own background colour, so the caption fades into it.
    return palette().color(backgroundRole());
}

QColor CPropPageFrameDefault::CaptionTextColour() const
{
    return palette().color(QPalette::Inactive, QPalette::HighlightedText);
}

QFont CPropPageFrameDefault::CaptionFont() const
{
    QFont f = QApplication::font();
    f.setBold(true);
    return f;
}

// Interpolates each channel and cuts off the fraction: from 200 to 100 over a width of 3, x = 1
// gives 166. A width of zero returns the left colour and avoids the division.
QColor CPropPageFrameDefault::GradientColour(const QColor& left, const QColor& right, int width, int x)
{
    if (width <= 0) return left;
    auto part = [&](int l, int r) { return int(l + double(r - l) / width * x); };
    return QColor(part(left.red(), right.red()), part(left.green(), right.green()), part(left.blue(), right.blue()));
}

void CPropPageFrameDefault::FillGradientRectH(
    QPainter* painter, const QRect& rect, const QColor& left, const QColor& right)
{
    if (rect.width() < 0 || rect.height() <= 0) return;
    // Rectangles here are inclusive: columns rect.left() .. rect.right(), the run spans their distance.
    const int width = rect.right() - rect.left();
    for (int x = rect.left(); x <= rect.right(); ++x) {
        painter->setPen(QPen(GradientColour(left, right, width, x - rect.left()), 1));
        painter->drawLine(x, rect.top(), x, rect.bottom());
    }
}

void CPropPageFrameDefault::DrawCaption(QPainter* painter, const QRect& rect, const QString& text, const QIcon& icon)
{
    if (rect.height() <= 0) return;
    FillGradientRectH(painter, rect, CaptionLeftColour(), CaptionRightColour());
    QRect textRect = rect;
    if (!icon.isNull() && !m_imgCaption.isNull()) {
        // Logical size, so a high-resolution pixmap is placed by the space it takes in painter
        // coordinates.
        const QSize size = m_imgCaption.deviceIndependentSize().toSize();
        // Centres the icon: for rows 0 to 19 and a 16-pixel icon, 10 - 8 puts its top at row 2.
        const int y = (rect.top() + rect.bottom() + 1) / 2 - size.height() / 2;
        painter->drawPixmap(QPoint(3, y), m_imgCaption);
        // A 16-pixel icon covers columns 3 to 18; with the 2 added below, text in a caption at
        // column 0 starts at 21, or at 2 without an icon.
        textRect.setLeft(textRect.left() + size.width() + 3);
    }
    textRect.setLeft(textRect.left() + 2);
    painter->save();
    painter->setFont(CaptionFont());
    painter->setPen(CaptionTextColour());
    painter->setBackgroundMode(Qt::TransparentMode);
    // Measured with the font used for drawing, and against the width left after the icon, so the
    // ellipsis falls where the space ends.
    const QString shown = QFontMetrics(CaptionFont()).elidedText(text, Qt::ElideRight, textRect.width());
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    painter->restore();
}

void CPropPageFrameDefault::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    Draw(&painter);
}

} // namespace TreePropSheet
