#pragma once
// The painter of the gradient progress bar: range, position, step, the running mode in which a bar of
// fixed length runs through the track and comes back from the other end, and the label.
#include "controls/CGradient.h"

#include <QColor>
#include <QFont>
#include <QRegion>
#include <QString>

#include <optional>

class CProgress : public CGradient
{
public:
    // Paint style bits.
    static constexpr quint32 PBS_VERTICAL = 0x0004;
    static constexpr quint32 PBSX_TEXT_LEFT = 0x0010;
    static constexpr quint32 PBSX_TEXT_RIGHT = 0x0020;
    static constexpr quint32 PBSX_TEXT_TOP = 0x0040;
    static constexpr quint32 PBSX_TEXT_BOTTOM = 0x0080;
    static constexpr quint32 PBSX_SHOW_PERCENT = 0x0100;
    static constexpr quint32 PBSX_SHOW_POSITION = 0x0200;
    static constexpr quint32 PBSX_TEXT_IN_BAR = 0x1000;
    static constexpr quint32 PBSX_SPAN_BAR = 0x2000;
    static constexpr quint32 PBSX_REVERSED = 0x4000;
    static constexpr quint32 PBSX_RUNNING = 0x8000;

    CProgress();
    ~CProgress() override;

    void SetRange(int lower, int upper);
    int GetLower() const { return m_nLower; }
    int GetUpper() const { return m_nUpper; }
    int SetPos(int pos);
    int GetPos() const { return m_nPos; }
    int OffsetPos(int amount);
    int SetStep(int step);
    int GetStep() const { return m_nStep; }
    int StepIt() { return OffsetPos(m_nStep); }
    // Colours: an invalid QColor means none (the system colour where the control falls back on one).
    QColor SetBkColor(const QColor& color);
    QColor GetBkColor() const { return m_clrBk; }
    void SetTextColors(const QColor& onBar, const QColor& onBk)
    {
        m_clrTextOnBar = onBar;
        m_clrTextOnBk = onBk;
    }
    bool SetRgn(const std::optional<QRegion>& shape);
    QString GetText() const { return m_strText; }
    void SetText(const QString& format) { m_strText = format; }
    void SetLabelFont(const std::optional<QFont>& font) { m_hFont = font; }
    const std::optional<QFont>& GetLabelFont() const { return m_hFont; }
    int GetRunLength() const { return m_nRunLength; }
    void SetRunLength(int length) { m_nRunLength = length; }
    int GetTail() const { return m_nTail; }

    virtual quint32 GetPaintStyle() const { return m_dwStyle; }
    virtual void ModifyPaintStyle(quint32 remove, quint32 add) { m_dwStyle = (m_dwStyle & ~remove) | add; }

    // The whole control into rect.
    void DrawProgress(QPainter* painter, const QRect& rect) const;

    // The label's value: the percentage with PBSX_SHOW_PERCENT alone, the position with PBSX_SHOW_POSITION
    // alone, else 0; 0 also for a range of zero width.
    virtual double GetLabelValue() const;
    // The label text of a format and a value; an empty format takes the paint style's default.
    virtual QString FormatLabel(const QString& format, double value) const;

protected:
    virtual bool AdvanceRun(int amount, bool offset);
    virtual void DrawLabel(QPainter* painter, const QRect& rect, int trackLength, int barNear, int barFar) const;
    void DrawClippedLabel(
        QPainter* painter, const QRect& clip, const QRect& textRect, const QString& label, const QColor& colour) const;
    virtual bool OnPosChanging(int oldPos, int newPos);
    virtual void OnPosChanged(int newPos);
    void UpdatePos(int pos, bool force = false);
    // The rectangle of the part [a, b) of the track.
    QRect TrackRect(const QRect& rect, quint32 style, int a, int b) const;
    // The colour the control's face has.
    virtual QColor FaceColor() const;

    QColor m_clrBk;
    QColor m_clrTextOnBar;
    QColor m_clrTextOnBk;
    int m_nTail = 0;
    int m_nRunLength = 40;
    int m_nStep = 10;
    int m_nLower = 0;
    int m_nUpper = 100;
    QString m_strText;
    std::optional<QFont> m_hFont;
    quint32 m_dwStyle = 0xF0;
    std::optional<QRegion> m_rgnShape;
    int m_nPos = 0;
};
