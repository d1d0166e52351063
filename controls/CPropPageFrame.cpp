/*
 * Keeps the caption and message of a page frame and lays them out, while a derived class supplies
 * the window through GetWnd. Setters store a value and invalidate the area it affects. Draw then
 * asks the virtual Calc methods for the areas and passes them to the virtual drawing methods, so a
 * derived class can replace either the layout or the look.
 */
#include "controls/CPropPageFrame.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPainter>
#include <QWidget>

namespace TreePropSheet {

void CPropPageFrame::ShowCaption(bool show)
{
    m_bShowCaption = show;
    SafeUpdateWindow(CalcCaptionArea());
}

void CPropPageFrame::SetCaptionHeight(int height)
{
    m_nCaptionHeight = height;
    SafeUpdateWindow(CalcCaptionArea());
}

void CPropPageFrame::SetCaption(const QString& caption, const QIcon& icon)
{
    m_strCaption = caption;
    m_hCaptionIcon = icon;
    SafeUpdateWindow(CalcCaptionArea());
}

void CPropPageFrame::SetMsgText(const QString& text)
{
    m_strMsg = text;
    SafeUpdateWindow(CalcMsgArea());
}

void CPropPageFrame::SetMsgFormat(quint32 format)
{
    m_dwMsgFormat = format;
    SafeUpdateWindow(CalcMsgArea());
}

QString CPropPageFrame::GetCaption(QIcon* icon) const
{
    if (icon) *icon = m_hCaptionIcon;
    return m_strCaption;
}

void CPropPageFrame::Draw(QPainter* painter)
{
    if (m_bShowCaption) DrawCaption(painter, CalcCaptionArea(), m_strCaption, m_hCaptionIcon);
    DrawMsg(painter, CalcMsgArea(), m_strMsg, m_dwMsgFormat);
}

QRect CPropPageFrame::CalcMsgArea()
{
    QWidget* wnd = GetWnd();
    if (!wnd) return QRect();
    QRect rect = wnd->rect();
    // Moving the top keeps the bottom edge: in a window 200 high, a caption of 20 leaves 180 rows
    // for the message.
    if (m_bShowCaption) rect.setTop(rect.top() + m_nCaptionHeight);
    return rect;
}

void CPropPageFrame::DrawMsg(QPainter* painter, const QRect& rect, const QString& text, quint32 format)
{
    // The font, pen and background mode set below must not leak into the caller's painter.
    painter->save();
    painter->setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    painter->setBackgroundMode(Qt::TransparentMode);
    if (QWidget* wnd = GetWnd()) painter->setPen(wnd->palette().color(QPalette::WindowText));
    painter->drawText(rect, TextFlags(format), text);
    painter->restore();
}

QRect CPropPageFrame::CalcCaptionArea()
{
    QWidget* wnd = GetWnd();
    if (!wnd) return QRect();
    QRect rect = wnd->rect();
    // A hidden caption yields an empty area, whatever height is stored.
    rect.setHeight(m_bShowCaption ? m_nCaptionHeight : 0);
    return rect;
}

// The base draws no caption; a derived class overrides this to show one.
void CPropPageFrame::DrawCaption(QPainter*, const QRect&, const QString&, const QIcon&) { }

// Centre wins over right, and left is the fallback. The default format gives centred text in both
// directions on a single line, with & shown as it is.
int CPropPageFrame::TextFlags(quint32 format)
{
    int flags = 0;
    if (format & DT_CENTER)
        flags |= Qt::AlignHCenter;
    else if (format & DT_RIGHT)
        flags |= Qt::AlignRight;
    else
        flags |= Qt::AlignLeft;
    // Vertical centring and bottom alignment count for single-line text; other text starts at the
    // top.
    if (format & DT_SINGLELINE) {
        flags |= Qt::TextSingleLine;
        if (format & DT_VCENTER)
            flags |= Qt::AlignVCenter;
        else if (format & DT_BOTTOM)
            flags |= Qt::AlignBottom;
        else
            flags |= Qt::AlignTop;
    } else {
        flags |= Qt::AlignTop;
    }
    if (format & DT_WORDBREAK) flags |= Qt::TextWordWrap;
    // Unless switched off, & marks the next letter as a mnemonic instead of being printed.
    if (!(format & DT_NOPREFIX)) flags |= Qt::TextShowMnemonic;
    return flags;
}

void CPropPageFrame::SafeUpdateWindow(const QRect& rect)
{
    // There may be no window yet, so state can be set beforehand and shows at the first paint.
    if (QWidget* wnd = GetWnd()) wnd->update(rect);
}

} // namespace TreePropSheet
