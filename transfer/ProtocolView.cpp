#include "transfer/ProtocolView.h"

#include "base/UtilsStrings.h"
#include "controls/CListBase2.h"
#include "history/CGObjList.h"
#include "transfer/job/RunProtocol.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QEvent>
#include <QHeaderView>

#include <cmath>

namespace {

// The columns after the image column: ident, action, date, source, target, result, text.
constexpr int kProtocolIdent = 1, kProtocolAction = 2, kProtocolSource = 4, kProtocolTarget = 5, kProtocolText = 7;

bool shared(int column)
{
    return column == kProtocolSource || column == kProtocolTarget || column == kProtocolText;
}

// What a column needs to show each of its texts whole, as the list draws a cell: the text between two
// insets. The view's own measure counts only the rows in sight, and the style's margins, not the insets.
int wholeWidth(QTreeWidget& list, int column)
{
    // Fractional widths, rounded up: the shortening compares the exact width, so a text that rounds down
    // to its room would lose its middle.
    const QFontMetricsF metrics(list.font(), &list);
    qreal width = 0;
    for (int row = 0; row < list.topLevelItemCount(); ++row)
        width = qMax(width, metrics.horizontalAdvance(list.topLevelItem(row)->text(column)));
    return int(std::ceil(width)) + 2 * CListBase2<QTreeWidget>::kTextInset;
}

// The widths of the columns, kept with the list: measuring every row again at each step of
// a resize would make a long protocol slow to resize.
constexpr char kWholeWidths[] = "protocolWholeWidths";

void forgetWholeWidths(QTreeWidget& list)
{
    list.setProperty(kWholeWidths, QVariant());
}

int keptWholeWidth(QTreeWidget& list, int column)
{
    QList<int> kept = list.property(kWholeWidths).value<QList<int>>();
    if (kept.size() != list.columnCount()) {
        kept = QList<int>(list.columnCount(), 0);
        for (int c = 1; c < list.columnCount(); ++c) kept[c] = wholeWidth(list, c);
        list.setProperty(kWholeWidths, QVariant::fromValue(kept));
    }
    return kept[column];
}

// Fits the columns again whenever the list's visible area changes size, or its font or style changes (as
// when the window is first shown with the desktop's font for lists).
class ColumnFitter : public QObject
{
public:
    // Found by its name: without a meta object of its own, findChild<ColumnFitter*> would take any child.
    static constexpr char kName[] = "ProtocolColumnFitter";

    explicit ColumnFitter(QTreeWidget* list)
        : QObject(list)
        , m_list(list)
        , m_viewport(list->viewport())
    {
        setObjectName(QLatin1String(kName));
        m_viewport->installEventFilter(this);
        list->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The list is not asked for its viewport here: the events of its own destruction come through
        // after its scroll area part is gone.
        const QEvent::Type type = event->type();
        const bool refit = watched == m_viewport
            ? type == QEvent::Resize
            : type == QEvent::FontChange || type == QEvent::StyleChange || type == QEvent::Polish;
        if (type != QEvent::Resize && refit) forgetWholeWidths(*m_list);
        if (refit) ProtocolView::FitColumns(*m_list);
        return false;
    }

private:
    QTreeWidget* m_list;
    QObject* m_viewport; // a name to compare with, never called through
};

} // namespace

ProtocolView::ProtocolView(CGObjList& list, const QString& programName)
    : m_list(list)
    , m_programName(programName.isEmpty() ? QCoreApplication::applicationName() : programName)
{ }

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
        // The file keeps the program's short ident; the user knows the program by its name.
        if (item->text(kProtocolIdent) == RunProtocol::Ident()) item->setText(kProtocolIdent, m_programName);
        item->setText(kProtocolAction, ActionText(item->text(kProtocolAction)));
        for (int c : {kProtocolSource, kProtocolTarget, kProtocolText}) item->setToolTip(c, item->text(c));
    }
    list.setTextElideMode(Qt::ElideMiddle);
    forgetWholeWidths(list);
    if (!list.findChild<QObject*>(QLatin1String(ColumnFitter::kName), Qt::FindDirectChildrenOnly))
        new ColumnFitter(&list);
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
        if (c == 0) continue;
        need[c] = qMax(need[c], metrics.horizontalAdvance(list.headerItem()->text(c)) + 12);
        need[c] = qMax(need[c], keptWholeWidth(list, c));
    }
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
