#pragma once
// The two messages a report list sends its owner, as queued signals: after a header click re-sorted the
// list (the clicked column, 1 inverted or 0), and after a restore (the restored primary sort column and
// the invert value as read).
#include <QObject>

class CReportListNotifier : public QObject
{
    Q_OBJECT
public:
    static constexpr unsigned WM_REPORTLIST_COLUMNCLICK = 0x0400 + 400;
    static constexpr unsigned WM_REPORTLIST_RESTORED = 0x0400 + 401;

    void postColumnClick(int column, int inverted)
    {
        QMetaObject::invokeMethod(
            this, [this, column, inverted] { emit columnClicked(column, inverted); }, Qt::QueuedConnection);
    }
    void postRestored(int sortColumn, int invert)
    {
        QMetaObject::invokeMethod(
            this, [this, sortColumn, invert] { emit restored(sortColumn, invert); }, Qt::QueuedConnection);
    }

signals:
    void columnClicked(int column, int inverted);
    void restored(int sortColumn, int invert);
};
