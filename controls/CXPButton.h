#pragma once
// A command button that paints itself in the XP look: a rounded black outline, a light vertical gradient,
// an orange inner frame under the mouse and a blue one with the focus. With the look off it is a bitmap
// button: it draws the bitmap of its state when it has bitmaps and is owner-drawn, else it is a plain
// button. The classic button style bits are kept on the object (a template gives them in the dynamic
// property "buttonStyle"), since alignment, icon-only and owner drawing decide the painting.
#include "controls/SubclassDlgItem.h"

#include <QColor>
#include <QPixmap>
#include <QPushButton>

class CXPButton : public QPushButton, public CSubclassWnd
{
    Q_OBJECT
public:
    // Button style bits.
    static constexpr quint32 BS_PUSHBUTTON = 0x0000;
    static constexpr quint32 BS_DEFPUSHBUTTON = 0x0001;
    static constexpr quint32 BS_GROUPBOX = 0x0007;
    static constexpr quint32 BS_OWNERDRAW = 0x000B;
    static constexpr quint32 BS_TYPEMASK = 0x000F;
    static constexpr quint32 BS_ICON = 0x0040;
    static constexpr quint32 BS_LEFT = 0x0100;
    static constexpr quint32 BS_RIGHT = 0x0200;
    static constexpr quint32 BS_CENTER = 0x0300;
    static constexpr quint32 BS_TOP = 0x0400;
    static constexpr quint32 BS_BOTTOM = 0x0800;
    static constexpr quint32 BS_VCENTER = 0x0C00;
    static constexpr quint32 WS_EX_STATICEDGE = 0x00020000;
    static constexpr int kEdge = 2;

    // The look's colours.
    static constexpr QRgb kHoverLeft = qRgb(250, 196, 88);
    static constexpr QRgb kHoverTop = qRgb(252, 210, 121);
    static constexpr QRgb kHoverRight = qRgb(251, 202, 106);
    static constexpr QRgb kHoverBottom = qRgb(229, 151, 0);
    static constexpr QRgb kFocusLeft = qRgb(153, 198, 252);
    static constexpr QRgb kFocusTop = qRgb(162, 201, 255);
    static constexpr QRgb kFocusRight = qRgb(162, 189, 252);
    static constexpr QRgb kFocusBottom = qRgb(162, 201, 255);

    explicit CXPButton(bool xpStyle = false, QWidget* parent = nullptr);

    bool SetXPStyle(bool xpStyle);
    bool GetXPStyle() const { return m_bXPStyle; }

    quint32 GetStyle() const { return m_style; }
    quint32 GetExStyle() const { return m_exStyle; }
    void ModifyStyle(quint32 remove, quint32 add);
    void ModifyStyleEx(quint32 remove, quint32 add);

    // The bitmaps of the four states (normal, selected, focus, disabled) from the language module's
    // bitmaps; the normal one is needed. False when one that is named cannot be loaded.
    bool LoadBitmaps(unsigned normal, unsigned selected = 0, unsigned focus = 0, unsigned disabled = 0);
    const QPixmap& bitmap(int state) const { return m_bitmaps[state & 3]; }

    void PreSubclassWindow() override;

    // Colour of gradient row y of a face height pixels high (y counted from its top).
    static QRgb GradientColor(int y, int height, bool hover, bool focusShade);
    bool isHovering() const { return m_bHover; }

protected:
    // The style a template control carries: its "buttonStyle" property, else what its class says.
    static quint32 TemplateStyle(const QPushButton* button);

    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

    void DrawXP(QPainter& p);
    void DrawBitmapButton(QPainter& p);
    void DrawPlain();
    void DoGradientFill(QPainter& p, const QRect& rect);
    void DrawInsideBorder(QPainter& p, const QRect& rect);

    bool m_bFocusShade = false;
    bool m_bHover = false;
    bool m_bTracking = false;
    bool m_bFocus = false;
    quint32 m_dwStyle = 0;
    quint32 m_dwExStyle = 0;
    bool m_bXPStyle;

private:
    quint32 m_style = 0;
    quint32 m_exStyle = 0;
    QPixmap m_bitmaps[4];
};
