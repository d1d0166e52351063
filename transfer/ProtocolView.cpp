#include "transfer/ProtocolView.h"

#include "base/UtilsStrings.h"
#include "history/CGObjList.h"

#include <QEvent>
#include <QHeaderView>

namespace {

// The columns after the image column: ident, action, date, source, target, result, text.
constexpr int kProtocolSource = 4, kProtocolTarget = 5, kProtocolText = 7;
constexpr int kProtocolAction = 2;

// Fits the columns again whenever the list's visible area changes size.
class ColumnFitter : public QObject
{
public:
    explicit ColumnFitter(QTreeWidget* list)
        : QObject(list)
        , m_list(list)
    {
        list->viewport()->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_list->viewport() && event->type() == QEvent::Resize) ProtocolView::FitColumns(*m_list);
        return false;
    }

private:
    QTreeWidget* m_list;
};

} // namespace

QString ProtocolView::ActionText(const QString& code)
{
    static const struct
    {
        const char* code;
        unsigned id;
    } kActions[] = {{"MOVE", 5110}, {"COPY", 5111}, {"DELETE", 5112}, {"RENAME", 5113}};
    for (const auto& a : kActions) {
        if (code != QLatin1String(a.code)) continue;
        const QString text = Utils::LoadStringA(a.id);
        return text.isEmpty() ? code : text;
    }
    return code;
}

void ProtocolView::fillListCtrl(CListBase2<QTreeWidget>& list, int unused)
{
    m_list.fillListCtrl(list, unused);
    for (int row = 0; row < list.topLevelItemCount(); ++row) {
        QTreeWidgetItem* item = list.topLevelItem(row);
        item->setText(kProtocolAction, ActionText(item->text(kProtocolAction)));
        for (int c : {kProtocolSource, kProtocolTarget, kProtocolText}) item->setToolTip(c, item->text(c));
    }
    list.resizeColumnToContents(kProtocolAction);
    list.setTextElideMode(Qt::ElideMiddle);
    if (!list.findChild<ColumnFitter*>()) new ColumnFitter(&list);
    FitColumns(list);
}

void ProtocolView::FitColumns(QTreeWidget& list)
{
    const int columns = list.columnCount();
    if (columns <= kProtocolText) return;
    QHeaderView* header = list.header();
    header->setStretchLastSection(false);
    // What each column needs: its contents and its title.
    QList<int> need(columns);
    const QFontMetrics metrics = list.fontMetrics();
    for (int c = 0; c < columns; ++c) {
        if (c > 0) list.resizeColumnToContents(c);
        need[c] = list.columnWidth(c);
        if (c > 0) need[c] = qMax(need[c], metrics.horizontalAdvance(list.headerItem()->text(c)) + 12);
    }
    const auto shared = [](int c) { return c == kProtocolSource || c == kProtocolTarget || c == kProtocolText; };
    int fixed = 0, wanted = 0;
    for (int c = 0; c < columns; ++c) (shared(c) ? wanted : fixed) += need[c];
    const int room = list.viewport()->width() - fixed;
    QList<int> width = need;
    if (wanted > room) {
        const int least = metrics.horizontalAdvance(QStringLiteral("Mmmm…"));
        for (int c = 0; c < columns; ++c)
            if (shared(c)) width[c] = qMin(need[c], qMax(least, room * need[c] / qMax(1, wanted)));
        // What the rounding and the least widths left over comes off the widest shared column.
        int total = 0;
        for (int w : width) total += w;
        int widest = kProtocolSource;
        for (int c = 0; c < columns; ++c)
            if (shared(c) && width[c] > width[widest]) widest = c;
        if (total > list.viewport()->width())
            width[widest] = qMax(least, width[widest] - (total - list.viewport()->width()));
    }
    for (int c = 0; c < columns; ++c) list.setColumnWidth(c, width[c]);
}
