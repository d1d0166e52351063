#pragma once
// A region made of the pixels of a bitmap that are not of its transparent colour, for painted controls of
// other than rectangular shape.
#include <QColor>
#include <QImage>
#include <QRegion>

class CRgnX : public QRegion
{
public:
    CRgnX() = default;

    // A pixel is transparent when each of its red, green and blue lies between the transparent colour's
    // component and that plus the tolerance's (at most 255). On success the region becomes the opaque
    // pixels; false for a null image, which leaves the region unchanged.
    bool CreateFromBitmap(const QImage& bitmap, QRgb transparent, QRgb tolerance = 0);
    // The same from a bitmap of the current language module.
    bool CreateFromBitmap(unsigned bitmapId, QRgb transparent, QRgb tolerance = 0);

    // Rectangles gathered before they are merged into the region.
    static constexpr int kBatch = 2000;
};
