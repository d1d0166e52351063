/*
 * Draws the small pieces of a tree row pixel by pixel: dotted connectors, node glyphs and images
 * tinted with the highlight. The functions keep no state between calls, and the caller's painter
 * settings are the same afterwards. A caller supplies colours and positions; nothing here knows
 * about items.
 */
#include "controls/CTreeBaseEx.h"

namespace TreeBaseEx {

void DrawDottedLine(QPainter& p, QPoint start, QPoint end, const QColor& colour)
{
    p.save();
    p.setPen(QPen(colour, 1));
    p.setRenderHint(QPainter::Antialiasing, false);
    const bool horizontal = qAbs(end.x() - start.x()) > qAbs(end.y() - start.y());
    if (horizontal) {
        const int dir = end.x() >= start.x() ? 1 : -1;
        int x = start.x();
        // The first dot moves on to an even x + y: from (3, 4) toward (10, 4) the points are x =
        // 4, 6 and 8.
        if ((x + start.y()) % 2 != 0) x += dir;
        for (; dir > 0 ? x < end.x() : x > end.x(); x += 2 * dir) p.drawPoint(x, start.y());
    } else {
        const int dir = end.y() >= start.y() ? 1 : -1;
        int y = start.y();
        if ((start.x() + y) % 2 != 0) y += dir;
        for (; dir > 0 ? y < end.y() : y > end.y(); y += 2 * dir) p.drawPoint(start.x(), y);
    }
    p.restore();
}

QImage NodeGlyph(const QImage& strip, int n, bool expanded, const QColor& background, const QColor& text)
{
    QImage glyph(n, n, QImage::Format_RGB32);
    const QImage source = strip.convertToFormat(QImage::Format_ARGB32);
    const QRgb d = background.rgb();
    const QRgb pattern = text.rgb();
    const int x0 = expanded ? n : 0;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            QRgb s = 0;
            // Pixels outside the strip stay black and so show the background.
            if (x0 + x < source.width() && y < source.height()) {
                const QRgb px = source.pixel(x0 + x, y);
                s = qAlpha(px) >= 128 ? px : 0; // transparent is black: it keeps the background
            }
            glyph.setPixel(x, y, (d ^ (s & (pattern ^ d))) | 0xFF000000u);
        }
    }
    return glyph;
}

void DrawListImage(QPainter& p, const QPixmap& image, QPoint at, bool blend, const QColor& highlight)
{
    if (!blend) {
        p.drawPixmap(at, image);
        return;
    }
    QImage blended = image.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter bp(&blended);
    // SourceAtop keeps the image's own alpha, so its transparent parts are not tinted.
    bp.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    bp.setOpacity(0.5);
    bp.fillRect(blended.rect(), highlight);
    bp.end();
    p.drawImage(at, blended);
}

} // namespace TreeBaseEx
