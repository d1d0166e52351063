/*
 * Loads icons, strings and bitmaps by id from a resource module. An icon request with a wanted
 * depth reads the .ico file whole, lists its images with ReadIconDirectory, lets ChooseIconImage
 * pick an index and decodes that image with ReadIconImage. A request without a depth takes the
 * icon the module itself returns. The overloads without a module argument use the current module,
 * and a missing module gives a null or empty result.
 */
#include "controls/ResUtils.h"

#include "platform/ResourceModule.h"

#include <QFile>
#include <QtEndian>

#include <cstdlib>
#include <cstring>

namespace ResUtils {

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

constexpr int kDirHeader = 6;
constexpr int kDirEntry = 16;

} // namespace

// Works in two passes: the first settles the size, the second moves among images of that size to
// get nearer the wanted depth. With 32x32 images of 4, 8 and 32 bits and a request for 32x32 at
// 16, the first pass picks the 32-bit one; the second goes to 4, since the current depth is above
// 16, then to 8, and stays there.
int ChooseIconImage(const QList<IconImage>& images, int width, int height, unsigned wantedBpp)
{
    if (images.isEmpty()) return -1;
    int chosen = 0;
    if (width || height) {
        long best = -1;
        for (int i = 0; i < images.size(); ++i) {
            const IconImage& im = images[i];
            const long distance = std::labs(long(im.width) - width) + std::labs(long(im.height) - height);
            // A negative best marks that nothing is measured yet. At equal distance the deeper
            // image wins, and on a full tie the earlier one stays.
            if (best < 0 || distance < best || (distance == best && im.bitCount > images[chosen].bitCount)) {
                best = distance;
                chosen = i;
            }
        }
    }
    const int wanted = int(wantedBpp);
    if (wanted == 0 || images[chosen].bitCount == wanted) return chosen;
    const IconImage first = images[chosen];
    for (int i = 0; i < images.size(); ++i) {
        const IconImage& im = images[i];
        if (i == chosen || im.width != first.width || im.height != first.height) continue;
        if (im.bitCount == wanted) return i;
        const int current = images[chosen].bitCount;
        if (im.bitCount < wanted) {
            if (current > wanted || im.bitCount > current) chosen = i;
        } else if (current > wanted && im.bitCount < current) {
            chosen = i;
        }
    }
    return chosen;
}

QList<IconImage> ReadIconDirectory(const QByteArray& ico)
{
    QList<IconImage> out;
    if (ico.size() < kDirHeader) return out;
    const auto* d = reinterpret_cast<const uchar*>(ico.constData());
    if (qFromLittleEndian<quint16>(d) != 0 || qFromLittleEndian<quint16>(d + 2) != 1) return out;
    const int count = qFromLittleEndian<quint16>(d + 4);
    // The count is a 16-bit value, so the product is at most 65535 * 16 and fits an int.
    if (ico.size() < kDirHeader + count * kDirEntry) return out;
    for (int i = 0; i < count; ++i) {
        const uchar* e = d + kDirHeader + i * kDirEntry;
        const quint32 size = qFromLittleEndian<quint32>(e + 8);
        const quint32 offset = qFromLittleEndian<quint32>(e + 12);
        // Size is compared with what remains after offset, because offset + size could wrap around
        // in 32 bits. One bad entry empties the whole list, so an index into the list is also the
        // index of the directory entry, which ReadIconImage relies on.
        if (offset > quint32(ico.size()) || size > quint32(ico.size()) - offset || size < 40) return {};
        const uchar* img = d + offset;
        IconImage im;
        if (std::memcmp(img, "\x89PNG", 4) == 0 && size >= 24) {
            // PNG stores its width and height big-endian, unlike the rest of the icon file.
            im.width = int(qFromBigEndian<quint32>(img + 16));
            im.height = int(qFromBigEndian<quint32>(img + 20));
            im.bitCount = 32;
        } else {
            im.width = qFromLittleEndian<qint32>(img + 4);
            // The header of an icon bitmap counts the colour part and the mask together, so a
            // stored height of 64 means a 32-pixel image.
            im.height = qFromLittleEndian<qint32>(img + 8) / 2;
            im.bitCount = qFromLittleEndian<quint16>(img + 14);
        }
        out.append(im);
    }
    return out;
}

QImage ReadIconImage(const QByteArray& ico, int index)
{
    const QList<IconImage> images = ReadIconDirectory(ico);
    if (index < 0 || index >= images.size()) return {};
    const auto* d = reinterpret_cast<const uchar*>(ico.constData());
    const uchar* e = d + kDirHeader + index * kDirEntry;
    const quint32 size = qFromLittleEndian<quint32>(e + 8);
    const quint32 offset = qFromLittleEndian<quint32>(e + 12);
    // A one-image file of just that entry, for Qt's reader.
    QByteArray one;
    // The four bytes before the count are kept and the count becomes 1. The entry keeps its first
    // 12 bytes, but its offset is replaced by 6 + 16 = 22, where the image data starts in the new
    // file.
    one.append(ico.constData(), 4);
    uchar count[2];
    qToLittleEndian<quint16>(1, count);
    one.append(reinterpret_cast<const char*>(count), 2);
    one.append(reinterpret_cast<const char*>(e), 12);
    uchar off[4];
    qToLittleEndian<quint32>(kDirHeader + kDirEntry, off);
    one.append(reinterpret_cast<const char*>(off), 4);
    one.append(ico.constData() + offset, qsizetype(size));
    return QImage::fromData(one, "ICO");
}

QIcon LoadIcon(const platform::ResourceModule* module, unsigned id, int width, int height, unsigned flags)
{
    if (!module || id == 0) return {};
    const unsigned wanted = WantedDepth(flags);
    // Width, height and the loader flags have no effect on this path.
    if (wanted == 0) return module->icon(id & 0xFFFF);
    const QString path = module->iconPath(id & 0xFFFF);
    if (path.isEmpty()) return {};
    const QByteArray data = readAll(path);
    const QList<IconImage> images = ReadIconDirectory(data);
    if (images.isEmpty()) {
        // A single-image icon has no depth to choose.
        const QImage image = QImage::fromData(data);
        if (image.isNull()) return {};
        const QSize size(width ? width : image.width(), height ? height : image.height());
        return QIcon(QPixmap::fromImage(image.size() == size ? image : image.scaled(size)));
    }
    // This has to come before the choice, so that the image nearest to 32 is looked for. A side
    // that was given is kept.
    if (flags & LR_DEFAULTSIZE) {
        if (width == 0) width = kIconSize;
        if (height == 0) height = kIconSize;
    }
    const int index = ChooseIconImage(images, width, height, wanted);
    QImage image = ReadIconImage(data, index);
    if (image.isNull()) return {};
    // A side still 0 here takes the chosen image's own measure, so a request for 48 by 0 on a
    // 32x32 image gives 48x32.
    const QSize size(width ? width : images[index].width, height ? height : images[index].height);
    if (image.size() != size) image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (flags & LR_MONOCHROME)
        image = image.convertToFormat(QImage::Format_Mono).convertToFormat(QImage::Format_ARGB32);
    return QIcon(QPixmap::fromImage(image));
}

QIcon LoadIcon(unsigned id, int width, int height, unsigned flags)
{
    return LoadIcon(platform::ResourceModule::current(), id, width, height, flags);
}

QString LoadString(const platform::ResourceModule* module, unsigned id, bool* found)
{
    if (!module) {
        if (found) *found = false;
        return {};
    }
    return module->string(id, found);
}

QString LoadString(unsigned id, bool* found)
{
    return LoadString(platform::ResourceModule::current(), id, found);
}

QPixmap LoadBitmap(const platform::ResourceModule* module, unsigned id)
{
    // The low 16 bits of id select the bitmap: 0x1002A looks up 0x2A. A zero id never reaches the
    // module.
    const QString path = module && id ? module->bitmapPath(id & 0xFFFF) : QString();
    return path.isEmpty() ? QPixmap() : QPixmap(path);
}

QPixmap LoadBitmap(unsigned id)
{
    return LoadBitmap(platform::ResourceModule::current(), id);
}

QImage LoadBitmapImage(unsigned id)
{
    const platform::ResourceModule* module = platform::ResourceModule::current();
    const QString path = module && id ? module->bitmapPath(id & 0xFFFF) : QString();
    return path.isEmpty() ? QImage() : QImage(path);
}

} // namespace ResUtils
