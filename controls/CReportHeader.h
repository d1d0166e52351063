#pragma once
// The header of the report lists: movable sections, a sort arrow right of the caption, and the moments
// the lists react to (a divider released after dragging, a right click).
#include <QHeaderView>
#include <QIcon>
#include <QMap>

class CReportHeader : public QHeaderView
{
    Q_OBJECT
public:
    explicit CReportHeader(QWidget* parent = nullptr);

    // The arrow of a section: 0 none, 1 the non-inverted arrow, 2 the inverted one.
    void SetSortImage(int section, int image);
    int SortImage(int section) const { return m_images.value(section, 0); }
    void SetArrows(const QIcon& up, const QIcon& down);
    bool hasArrows() const { return !m_up.isNull() || !m_down.isNull(); }

signals:
    // The user let go of a divider after dragging it.
    void trackEnded(int section);
    void rightClicked();

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QMap<int, int> m_images;
    QIcon m_up;
    QIcon m_down;
    int m_tracking = -1;
};
