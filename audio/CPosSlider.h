#pragma once
// The position slider of the player: a slider over a fixed inner range whatever the outer range, with a
// selection band, the dictation's marks under the channel, the position set by the right button and a
// context menu for the selection.
#include "audio/IPosSlider.h"
#include "controls/CSlider.h"

#include <QRect>

// The conversions of the slider, free of any widget. An empty range or channel never divides.
namespace PosSliderMath {
constexpr long kInnerMax = 25000;
long OuterToSlider(long value, unsigned long range);
long SliderToOuter(long value, unsigned long range);
// Channel: the span of the thumb's centre, given by its left edge and width.
long PosToWindowX(unsigned long position, unsigned long range, int left, int width);
long WindowXToPos(long x, unsigned long range, int left, int width);
} // namespace PosSliderMath

class CPosSlider : public CSlider, public IPosSliderImpl<IPosSliderMessageReceiver>
{
    Q_OBJECT
public:
    static constexpr long m_InnerMax = PosSliderMath::kInnerMax;
    static constexpr int kTickEvery = 1666;
    // Context-menu commands.
    static constexpr unsigned ID_SELECT_SECTION = 33060;
    static constexpr unsigned ID_SELECT_ALL = 33062;
    static constexpr unsigned ID_SEL_START = 33063;
    static constexpr unsigned ID_SEL_END = 33064;
    static constexpr unsigned ID_SELECT_NONE = 33065;
    static constexpr QRgb kMarkColor = qRgb(50, 100, 255);

    explicit CPosSlider(QWidget* parent = nullptr);
    ~CPosSlider() override;

    void PreSubclassWindow() override;

    void SetRange(unsigned long range, bool redraw = true) override;
    unsigned long GetRange() const override { return m_range; }
    void SetSelection(long start, long end, bool notify = false, bool redraw = true) override;
    void SetSelectionStart(unsigned long position, bool notify = false, bool redraw = true) override;
    void SetSelectionEnd(unsigned long position, bool notify = false, bool redraw = true) override;
    long GetSelectionStart() const override { return m_selStart; }
    long GetSelectionEnd() const override { return m_selEnd; }
    void GetSelection(int& start, int& end) const override
    {
        start = int(m_selStart);
        end = int(m_selEnd);
    }
    bool IsSelection() const override { return m_selStart >= 0; }
    void EnableSelection(bool enable, bool redraw = true) override;
    bool IsSelectionEnabled() const { return m_selectionEnabled; }
    void SetPos(unsigned long position, bool redraw = true) override;
    unsigned long GetPos(bool fromControl = false) const override;
    void SetInfos(const CDssInfos* infos) override { m_infos = infos; }
    bool HasInfos() const override { return m_infos != nullptr; }
    long GetInfo(unsigned long position) const override;
    long GetNonInfo(unsigned long position) const override;
    unsigned long GetNumInfos() const override;

    bool EnableWindow(bool enable);
    void Invalidate(bool erase = true);

    // The selection in the inner range as the band shows it; -1, -1 without one.
    std::pair<long, long> innerSelection() const { return {m_tbSelStart, m_tbSelEnd}; }
    // The modifiers of the last mouse event on the slider (a drag with Shift selects).
    Qt::KeyboardModifiers lastMouseModifiers() const { return m_lastModifiers; }

    void OnSelStart();
    void OnSelEnd();
    // The span of the thumb's centre on the channel, right edge exclusive.
    QRect GetRealChannelRect() const;
    // The trackbar's channel and thumb as the style places them.
    QRect GrooveRect() const;
    QRect ThumbRect() const;

protected:
    void _SetSelection(long start, long end, bool force, bool redraw);
    void _SetPos(unsigned long position, bool redraw);
    long WindowXToPos(long x) const;
    long PosToWindowX(unsigned long position) const;

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void _PaintExtra(QPainter& painter);
    void OnRButtonDown(const QPoint& point);
    void OnRButtonUp(const QPoint& point);
    void OnCommand(unsigned id);
    void OnSelectSection();
    void OnSelectAll();
    void OnSelectNone();
    void OnContextMenuID(unsigned id);

private:
    void ReportSelection(long start, long end);

    unsigned long m_pos = 0;
    long m_selStart = -1;
    long m_selEnd = -1;
    unsigned long m_range = 100;
    const CDssInfos* m_infos = nullptr;
    bool m_selectionEnabled = true;
    long m_tbSelStart = -1;
    long m_tbSelEnd = -1;
    Qt::KeyboardModifiers m_lastModifiers;
};
