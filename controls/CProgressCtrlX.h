#pragma once
// The gradient progress bar as a widget: a QProgressBar painted by CProgress, its paint style the
// property "paintStyle". The owner drives the running mode with StartRunTimer (the step timer).
#include "controls/CProgress.h"
#include "controls/SubclassDlgItem.h"

#include <QBasicTimer>
#include <QProgressBar>

class CProgressCtrlX : public QProgressBar, public CProgress, public CSubclassWnd
{
    Q_OBJECT
    Q_PROPERTY(quint32 paintStyle READ GetPaintStyle WRITE SetPaintStyle)
public:
    explicit CProgressCtrlX(QWidget* parent = nullptr);

    quint32 GetPaintStyle() const override { return m_paintStyle; }
    void ModifyPaintStyle(quint32 remove, quint32 add) override;
    void SetPaintStyle(quint32 style);

    // The progress-bar messages; each repaints.
    quint32 SetRange32(int lower, int upper); // previous lower in the low word, upper in the high word
    int GetRange(bool lower, std::pair<int, int>* range = nullptr) const;
    int SetPosition(int pos);
    int DeltaPos(int amount);
    int SetStepSize(int step);
    int StepIt();
    // Gradient colours: start at the start and end at the end; an invalid end gives a one-colour bar.
    void SetBarColor(const QColor& start, const QColor& end = QColor());
    void SetBackgroundColor(const QColor& color)
    {
        SetBkColor(color);
        update();
    }
    // The label format (the window text); the formatted label is what is shown.
    void SetWindowText(const QString& format);
    QString GetWindowText() const { return GetText(); }
    void SetLabelFontNow(const std::optional<QFont>& font, bool redraw);

    // The step timer of the running mode; the progress dialog uses 20 ms.
    void StartRunTimer(int ms);
    void StopRunTimer();
    bool IsRunTimerActive() const { return m_runTimer.isActive(); }

    // QProgressBar's text is the label.
    QString text() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void OnPosChanged(int newPos) override;
    QColor FaceColor() const override;

private:
    quint32 m_paintStyle = 0;
    QBasicTimer m_runTimer;
};
