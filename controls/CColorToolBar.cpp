/*
 * Cuts a wide bitmap into button images, keeps them in three lists and rebuilds the buttons' icons
 * from those lists. Position links everything: image i of a list belongs to the i-th action that
 * carries an icon, so such actions must exist before a bitmap is loaded. The logo variant adds a
 * label as a free child of the bar, outside its layout, so SetButton or PosButton has to be called
 * to move it once the buttons have their places.
 */
#include "controls/CColorToolBar.h"

#include "controls/ResUtils.h"

#include <QAction>
#include <QImage>

CColorToolBar::CColorToolBar(QWidget* parent)
    : QToolBar(parent)
{ }

QList<QAction*> CColorToolBar::imageActions() const
{
    QList<QAction*> out;
    for (QAction* a : actions()) {
        if (!a->isSeparator() && !a->icon().isNull()) out << a;
    }
    return out;
}

bool CColorToolBar::LoadColoredBitmap(unsigned normalId, unsigned hotId, unsigned disabledId)
{
    const QList<QAction*> buttons = imageActions();
    if (buttons.isEmpty()) return false;
    const QSize size = iconSize();
    const int count = int(buttons.size());
    if (!SetColoredBitmap(Normal, normalId, count, size)) return false;
    if (hotId && !SetColoredBitmap(Hot, hotId, count, size)) return false;
    if (disabledId && !SetColoredBitmap(Disabled, disabledId, count, size)) return false;
    return true;
}

bool CColorToolBar::SetColoredBitmap(ImageList list, unsigned bitmapId, int imageCount, QSize imageSize)
{
    QImage bitmap = ResUtils::LoadBitmapImage(bitmapId);
    if (bitmap.isNull() || imageSize.width() <= 0) return false;
    bitmap = bitmap.convertToFormat(QImage::Format_ARGB32);
    // Alpha is forced to opaque here and in the comparison below, so only the colour decides;
    // matching pixels become 0, fully transparent.
    const QRgb mask = bitmap.pixel(0, 0) | 0xFF000000;
    for (int y = 0; y < bitmap.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(bitmap.scanLine(y));
        for (int x = 0; x < bitmap.width(); ++x) {
            if ((row[x] | 0xFF000000) == mask) row[x] = 0;
        }
    }
    QList<QPixmap> images;
    images.reserve(imageCount);
    // Only whole images are cut: a bitmap 50 pixels wide with icons 16 wide gives three, and the
    // last two columns are dropped. The count passed in merely reserves space.
    for (int x = 0; x + imageSize.width() <= bitmap.width(); x += imageSize.width())
        images << QPixmap::fromImage(bitmap.copy(x, 0, imageSize.width(), bitmap.height()));
    if (images.isEmpty()) return false;
    m_lists[list] = images;
    applyIcons();
    return true;
}

void CColorToolBar::applyIcons()
{
    const QList<QAction*> buttons = imageActions();
    for (int i = 0; i < buttons.size(); ++i) {
        QIcon icon;
        const QIcon::Mode modes[3] = {QIcon::Normal, QIcon::Active, QIcon::Disabled};
        for (int l = 0; l < 3; ++l) {
            if (i < m_lists[l].size()) icon.addPixmap(m_lists[l][i], modes[l]);
        }
        // A button without any image keeps its old icon. A null icon would drop it from
        // imageActions and shift the images of the buttons after it.
        if (!icon.isNull()) buttons[i]->setIcon(icon);
    }
}

QPixmap CColorToolBar::image(ImageList list, int index) const
{
    return index >= 0 && index < m_lists[list].size() ? m_lists[list][index] : QPixmap();
}

// ---------------------------------------------------------------------------------------------------

CLogoToolBar::CLogoToolBar(QWidget* parent)
    : CLogoToolBar(0, parent)
{ }

CLogoToolBar::CLogoToolBar(unsigned logoId, QWidget* parent)
    : CColorToolBar(parent)
    , m_nIDLogo(logoId)
{
    OnCreate();
}

int CLogoToolBar::OnCreate()
{
    m_wndLogo = new QLabel(this);
    m_wndLogo->setObjectName(QString::number(kLogoId));
    const int right = width();
    // The first place depends on the width the bar has during construction: 177 minus the logo's
    // 155 leaves 22 pixels to the right edge.
    m_wndLogo->setGeometry(right - 177, 12, kLogoWidth, kLogoHeight);
    const QIcon icon = ResUtils::LoadIcon(m_nIDLogo & 0xFFFF, kLogoWidth, kLogoHeight, 0);
    m_wndLogo->setPixmap(icon.isNull() ? QPixmap() : icon.pixmap(kLogoWidth, kLogoHeight));
    m_wndLogo->show();
    return 0;
}

QRect CLogoToolBar::lastButtonRect() const
{
    const QList<QAction*> all = actions();
    // Searches from the end for the last action that has a widget; with none the rectangle is
    // null, and both callers then leave the logo alone.
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        if (QWidget* w = widgetForAction(*it)) return w->geometry();
    }
    return {};
}

void CLogoToolBar::SetButton()
{
    const QRect button = lastButtonRect();
    if (button.isNull()) return;
    const int right = button.x() + button.width(), bottom = button.y() + button.height();
    // A 24 by 24 button at (200, 4) has right 224 and bottom 28, so the logo goes to (324, 13)
    // with a size of 144 by 12.
    m_wndLogo->setGeometry(right + 100, button.y() + bottom / 3, button.width() + 120, button.height() / 2);
    m_wndLogo->update();
}

void CLogoToolBar::PosButton(QRect rect)
{
    const QRect button = lastButtonRect();
    if (button.isNull()) return;
    const int logoWidth = m_wndLogo->width();
    const int rectRight = rect.x() + rect.width();
    const int buttonRight = button.x() + button.width(), buttonBottom = button.y() + button.height();
    // With the rectangle ending at 800, a logo 155 wide and the button ending at 600, 645 exceeds
    // 610 and the logo moves to x = 633. Without that room it stays where it is.
    if (rectRight - logoWidth <= buttonRight + 10) return;
    constexpr int kEdge = 2;
    m_wndLogo->setGeometry(
        rectRight - logoWidth - kEdge - 10, button.y() + buttonBottom / 3, button.width() + 120, button.height() / 2);
    m_wndLogo->update();
}

QSize CLogoToolBar::CalcDynamicLayout(int length, unsigned mode) const
{
    Q_UNUSED(length);
    Q_UNUSED(mode);
    return sizeHint() + QSize(640, 0);
}
