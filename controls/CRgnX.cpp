/*
 * Scans a bitmap row by row, turns each unbroken stretch of opaque pixels into a rectangle one
 * pixel high, and merges the rectangles into the region in batches.
 */
#include "controls/CRgnX.h"

#include "controls/ResUtils.h"

#include <QList>
#include <QRect>

#include <algorithm>

bool CRgnX::CreateFromBitmap(const QImage& bitmap, QRgb transparent, QRgb tolerance)
{
    if (bitmap.isNull()) return false;
    const QImage image = bitmap.convertToFormat(QImage::Format_RGB32);
    const int lowR = qRed(transparent), lowG = qGreen(transparent), lowB = qBlue(transparent);
    // The tolerance widens the range upwards only: 100 with tolerance 10 covers 100 to 110 and
    // leaves 99 opaque.
    const int highR = std::min(255, lowR + qRed(tolerance));
    const int highG = std::min(255, lowG + qGreen(tolerance));
    const int highB = std::min(255, lowB + qBlue(tolerance));
    auto isTransparent = [&](QRgb p) {
        const int r = qRed(p), g = qGreen(p), b = qBlue(p);
        return r >= lowR && r <= highR && g >= lowG && g <= highG && b >= lowB && b <= highB;
    };

    QRegion result;
    QList<QRect> runs;
    runs.reserve(kBatch);
    // setRects expects sorted rectangles that neither overlap nor touch sideways, which holds
    // because the runs are complete and gathered from left to right, top to bottom.
    auto flush = [&] {
        if (runs.isEmpty()) return;
        QRegion part;
        part.setRects(runs.constData(), int(runs.size()));
        result = result.isEmpty() ? part : result.united(part);
        runs.clear();
    };
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (isTransparent(row[x])) continue;
            const int start = x;
            while (x + 1 < image.width() && !isTransparent(row[x + 1])) ++x;
            // x now stands on the last opaque pixel: a run from 3 to 5 gives width 3.
            runs.append(QRect(start, y, x + 1 - start, 1));
            if (runs.size() == kBatch) flush();
        }
    }
    flush();
    static_cast<QRegion&>(*this) = result;
    return true;
}

bool CRgnX::CreateFromBitmap(unsigned bitmapId, QRgb transparent, QRgb tolerance)
{
    return CreateFromBitmap(ResUtils::LoadBitmapImage(bitmapId), transparent, tolerance);
}
