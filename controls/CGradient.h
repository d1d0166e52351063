#pragma once
// A straight multi-colour gradient cut into solid bands of whole pixels: a list of colours and the share
// of the length between each colour and the next.
#include <QList>
#include <QRect>
#include <QRgb>

class QPainter;

// One solid band: its colour and its length in pixels.
struct CGradElement
{
    QRgb color = 0;
    int length = 0;
    bool operator==(const CGradElement&) const = default;
};

class CGradient
{
public:
    enum Direction { LeftToRight = 0, RightToLeft = 1, TopToBottom = 2, BottomToTop = 3 };

    CGradient();
    virtual ~CGradient();

    // The colours become exactly these; the shares n - 1 equal parts of 100.
    void SetColors(const QList<QRgb>& colors);
    // Appends a colour with an equal share and rescales the shares to 100. On a one-colour gradient the
    // new colour takes the whole length.
    void AddColor(QRgb color);
    // Drops the shares (the colours stay); until SetColors runs again the gradient paints its first colour.
    void ClearCache();
    void Normalize();

    const QList<QRgb>& colors() const { return m_arrColors; }
    const QList<double>& shares() const { return m_arrShares; }
    int direction() const { return m_nDirection; }
    void setDirection(int direction) { m_nDirection = direction; }

    // Paints the part [from, to) of the gradient laid over rect along its direction; to -1: the whole length.
    virtual void Draw(QPainter* painter, const QRect& rect, int from, int to = -1) const;
    // The bands of the part [from, to) of a gradient length pixels long, with at most limit colour steps.
    virtual QList<CGradElement> CalcElements(int length, int from, int to, unsigned limit = 0xFFFFFFFFu) const;
    // Appends the bands of the part [from, to) of one colour pair over a segment length pixels long.
    virtual void CalcSegment(
        QList<CGradElement>& out, QRgb first, QRgb second, int length, int from, int to, unsigned limit) const;

    // The rectangle of the part [a, b) of the length of rect in a direction.
    static QRect PartRect(const QRect& rect, int direction, int a, int b);

protected:
    QList<QRgb> m_arrColors;
    QList<double> m_arrShares;
    int m_nDirection = LeftToRight;
};
