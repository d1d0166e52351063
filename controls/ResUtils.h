#pragma once
// Icons at a chosen size and colour depth, strings and bitmaps from a language module.
#include <QIcon>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QString>

namespace platform {
class ResourceModule;
}

namespace ResUtils {

// Icon request flags: the low 16 bits are loader flags, bits 16 to 23 a wanted depth in bits per pixel.
constexpr unsigned LR_MONOCHROME = 0x0001;
constexpr unsigned LR_DEFAULTSIZE = 0x0040;
constexpr unsigned DepthFlags(unsigned bitsPerPixel)
{
    return (bitsPerPixel & 0xFF) << 16;
}
constexpr unsigned WantedDepth(unsigned flags)
{
    return (flags >> 16) & 0xFF;
}
// The system's icon size.
constexpr int kIconSize = 32;

// One image of an icon file: width and height as its bitmap header gives them (the height of the colour
// part), and its bits per pixel.
struct IconImage
{
    int width = 0;
    int height = 0;
    int bitCount = 0;
};

// The image of an icon group to use for a request. First choice: with a size given, the image of that size
// (the deepest one), else the one nearest in size; with none, the first image. When its depth is not the
// wanted one (wantedBpp 0: no wish), an image of the same size with exactly that depth is taken, else the
// deepest one below it, else the shallowest one above it. -1 for an empty group.
int ChooseIconImage(const QList<IconImage>& images, int width, int height, unsigned wantedBpp);

// The images listed in an .ico file; empty when the data is no icon file.
QList<IconImage> ReadIconDirectory(const QByteArray& ico);
// Image index of an .ico file, decoded; null on failure.
QImage ReadIconImage(const QByteArray& ico, int index);

// The icon id of module at a size (0 for the image's own) and the flags' depth. Without a depth the icon
// is loaded as it stands; null when missing.
QIcon LoadIcon(const platform::ResourceModule* module, unsigned id, int width, int height, unsigned flags);
// The same from the current module.
QIcon LoadIcon(unsigned id, int width, int height, unsigned flags);

// The string id of module, whole at any length; empty (found false) when missing.
QString LoadString(const platform::ResourceModule* module, unsigned id, bool* found = nullptr);
QString LoadString(unsigned id, bool* found = nullptr);

// The bitmap id (the module's bitmaps, not its icons); null when missing.
QPixmap LoadBitmap(const platform::ResourceModule* module, unsigned id);
QPixmap LoadBitmap(unsigned id);
QImage LoadBitmapImage(unsigned id);

} // namespace ResUtils
