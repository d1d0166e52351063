/*
 * Loads a bitmap by id, clears the pixels that have a chosen corner's colour or else makes all of
 * them opaque, and draws the result unscaled. A bitmap that fails to load leaves the size at 0 by
 * 0, so Draw returns false.
 */
#include "controls/CBgSkin.h"

#include "controls/ResUtils.h"

#include <QImage>

CBgSkin::CBgSkin(unsigned bitmapId, unsigned cornerCode)
{
    QImage image = ResUtils::LoadBitmapImage(bitmapId & 0xFFFF);
    if (image.isNull()) return;
    const int w = image.width(), h = image.height();
    QPoint corner(-1, -1);
    switch (cornerCode) {
    case 3: corner = {0, 0}; break;
    case 6: corner = {w - 1, 0}; break;
    case 9: corner = {0, h - 1}; break;
    case 12: corner = {w - 1, h - 1}; break;
    default: break;
    }
    image = image.convertToFormat(QImage::Format_ARGB32);
    if (corner.x() >= 0) {
        // The key is copied out first because the loop clears the corner pixel too. Forcing alpha
        // on both sides compares colour alone. Code 12 on a 40 by 20 image reads pixel (39, 19).
        const QRgb key = image.pixel(corner) | 0xFF000000;
        for (int y = 0; y < h; ++y) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < w; ++x) {
                if ((row[x] | 0xFF000000) == key) row[x] = 0;
            }
        }
        m_bTransparent = true;
    } else {
        // An opaque skin draws every pixel as it is.
        for (int y = 0; y < h; ++y) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < w; ++x) row[x] |= 0xFF000000;
        }
    }
    m_bitmap = QPixmap::fromImage(image);
    m_size = image.size();
}

bool CBgSkin::Draw(QPainter* painter, const QRect& rect) const
{
    if (!painter || !IsValid()) return false;
    painter->drawPixmap(rect.topLeft(), m_bitmap, QRect(QPoint(0, 0), rect.size()));
    return true;
}
