#pragma once
// Whether a window shows its texts whole. Every shown QLabel, QAbstractButton and QGroupBox of a window
// is measured with its own font and style at the size the window gave it, so the check holds for any font
// and display scale: a text wider or taller than the room its widget draws it in, a widget cut off by one
// of its parents, and an '&' that is shown instead of underlining the letter after it are faults.
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace testsupport {

struct TextFault
{
    QPointer<QWidget> widget;
    QString text; // the widget's text as set
    QString why; // "cut", "clipped by <parent>", "literal &"
};

// The faults of window's shown texts; window should be shown (offscreen is enough) and laid out.
QList<TextFault> textFaults(QWidget* window);

// One line per fault ("<window> / <widget> \"text\": why"), for a test's failure message.
QString describe(const QList<TextFault>& faults);

} // namespace testsupport
