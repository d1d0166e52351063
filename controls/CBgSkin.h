#pragma once
// A background bitmap of the language module, opaque or transparent where it has the colour of one of its
// corner pixels, drawn unscaled into any painter.
#include <QPainter>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QSize>

class CBgSkin
{
public:
    // Corner codes: 3 top-left, 6 top-right, 9 bottom-left, 12 bottom-right; any other: opaque.
    CBgSkin(unsigned bitmapId, unsigned cornerCode);

    bool IsValid() const { return m_size.width() != 0 || m_size.height() != 0; }
    bool IsTransparent() const { return m_bTransparent; }
    const QSize& GetSize() const { return m_size; }

    // Draws the skin's top-left part of rect's size at rect's top-left; false without a painter or a skin.
    bool Draw(QPainter* painter, const QRect& rect) const;
    bool Draw(QPainter* painter, const QPoint& point) const { return Draw(painter, QRect(point, m_size)); }

private:
    QSize m_size {0, 0};
    QPixmap m_bitmap;
    bool m_bTransparent = false;
};
