#pragma once
// Tool bars with high-colour images: the "image list" of a tool bar is its buttons' icons, in the order of
// its actions (separators have none). A bitmap of the language module is cut into images as wide as the
// current icons and made transparent through its top-left pixel's colour.
#include <QIcon>
#include <QLabel>
#include <QList>
#include <QPixmap>
#include <QToolBar>

class CColorToolBar : public QToolBar
{
    Q_OBJECT
public:
    // The three image lists: normal, hot (under the mouse), disabled.
    enum ImageList { Normal = 0, Hot = 1, Disabled = 2 };

    explicit CColorToolBar(QWidget* parent = nullptr);

    // Replaces the normal list, and the hot and disabled ones whose id is not 0. False when the tool bar has
    // no images yet, or at the first bitmap that cannot be loaded (earlier lists stay replaced).
    bool LoadColoredBitmap(unsigned normalId, unsigned hotId = 0, unsigned disabledId = 0);

    // The image of button index in one list; null when that list was never loaded.
    QPixmap image(ImageList list, int index) const;
    // Actions that carry images, in order.
    QList<QAction*> imageActions() const;

private:
    bool SetColoredBitmap(ImageList list, unsigned bitmapId, int imageCount, QSize imageSize);
    void applyIcons();

    QList<QPixmap> m_lists[3];
};

// A colour tool bar with a logo (an icon of the language module) right of its buttons.
class CLogoToolBar : public CColorToolBar
{
    Q_OBJECT
public:
    static constexpr int kLogoId = 0xFFFF;
    static constexpr int kLogoWidth = 155;
    static constexpr int kLogoHeight = 17;

    explicit CLogoToolBar(QWidget* parent = nullptr);
    explicit CLogoToolBar(unsigned logoId, QWidget* parent = nullptr);

    // Places the logo right of the last button.
    void SetButton();
    // Places the logo right-aligned inside rect when there is room right of the last button.
    void PosButton(QRect rect);
    // The tool bar's own size with 640 pixels more width, the room the logo needs.
    QSize CalcDynamicLayout(int length, unsigned mode) const;

    QLabel* logo() const { return m_wndLogo; }
    unsigned logoId() const { return m_nIDLogo; }

protected:
    int OnCreate();

private:
    QRect lastButtonRect() const;

    QLabel* m_wndLogo = nullptr;
    unsigned m_nIDLogo = 0;
};
