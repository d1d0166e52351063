#pragma once
// The page frame that the tree property sheet makes unless a derived sheet supplies another: a widget in
// the button-face colour whose caption bar runs from the inactive caption colour at the left into its own
// background at the right, with the page's icon and its title (cut with an ellipsis).
#include "controls/CPropPageFrame.h"

#include <QColor>
#include <QPixmap>
#include <QWidget>

namespace TreePropSheet {

class CPropPageFrameDefault : public QWidget, public CPropPageFrame
{
    Q_OBJECT
public:
    explicit CPropPageFrameDefault(QWidget* parent = nullptr);

    bool Create(const QRect& rect, QWidget* parent, int id) override;
    QWidget* GetWnd() override { return this; }
    void SetCaption(const QString& caption, const QIcon& icon = QIcon()) override;
    QRect CalcMsgArea() override;
    QRect CalcCaptionArea() override;
    void DrawCaption(QPainter* painter, const QRect& rect, const QString& text, const QIcon& icon) override;

    // The caption icon's copy: empty when the icon could not be copied.
    const QPixmap& CaptionImage() const { return m_imgCaption; }
    // The colours of the caption bar.
    QColor CaptionLeftColour() const;
    QColor CaptionRightColour() const;
    QColor CaptionTextColour() const;
    QFont CaptionFont() const;

    // Columns left to right of rect, both edges included, each in its colour of the run from left to
    // right; the last column (on the right edge) has the right colour.
    static void FillGradientRectH(QPainter* painter, const QRect& rect, const QColor& left, const QColor& right);
    // The colour of column x (counted from 0) of a run over width pixels.
    static QColor GradientColour(const QColor& left, const QColor& right, int width, int x);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_imgCaption;
};

} // namespace TreePropSheet
