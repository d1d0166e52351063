// Filling and sorting a report list against a plain stable sort of the same texts.
#include "controls/CListCtrl2.h"

#include <QApplication>
#include <QDateTime>
#include <QLocale>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

// The lambda initialises a static, so the first call creates the one QApplication and later calls
// return it; it is never deleted.
QApplication& app()
{
    // QApplication keeps references to argc and argv for its whole life, so these are statics and
    // not locals.
    static int argc = 1;
    static char name[] = "reportlist_bench";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = [] {
        // Must come before the constructor, which picks the platform plugin; offscreen needs no
        // display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *instance;
}

struct Row
{
    QString cells[6];
};

std::vector<Row> makeRows(int n)
{
    // The fixed seed gives the same rows for the same count, so the list sort and the plain sort
    // order equal texts.
    std::mt19937 random(7);
    const QLocale locale = QLocale::system();
    const QDateTime base(QDate(2004, 1, 1), QTime(8, 0));
    std::vector<Row> rows(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        Row& r = rows[std::size_t(i)];
        // 10000 rows draw on 5000 possible texts, so ties are certain and BM_SortPlain has to use
        // its later keys.
        r.cells[0] = QStringLiteral("Dictation %1").arg(random() % 5000);
        r.cells[1] = QString::number(random() % 100000);
        r.cells[2] = locale.toString(base.addSecs(qint64(random() % (3600 * 24 * 700))), QLocale::ShortFormat);
        r.cells[3] = QStringLiteral("Author %1").arg(random() % 40);
        r.cells[4] = QString::number(random() % 7);
        r.cells[5] = QStringLiteral("Note %1").arg(random() % 100);
    }
    return rows;
}

void fill(CListCtrl2& list, const std::vector<Row>& rows)
{
    const CListCtrl2::CColumnInfo::SORT_TYPE types[6]
        = {ListBase2::CColumnInfo::SORT_AUTO, ListBase2::CColumnInfo::SORT_NUMBER, ListBase2::CColumnInfo::SORT_DATE,
            ListBase2::CColumnInfo::SORT_AUTO, ListBase2::CColumnInfo::SORT_INTEGER, ListBase2::CColumnInfo::SORT_AUTO};
    for (int c = 0; c < 6; ++c) list.InsertColumn(QStringLiteral("C%1").arg(c), 0, 80, c, types[c]);
    for (int i = 0; i < int(rows.size()); ++i) {
        list.InsertItem(i, rows[std::size_t(i)].cells[0], -1, quint32(i));
        for (int c = 1; c < 6; ++c) list.SetItemText(i, c, rows[std::size_t(i)].cells[c]);
    }
}

void BM_Fill(benchmark::State& state)
{
    app();
    const std::vector<Row> rows = makeRows(int(state.range(0)));
    for (auto _ : state) {
        // A new list per iteration: building and destroying it count towards the time along with
        // the filling, making the rows does not.
        CListCtrl2 list(QStringLiteral("bench"));
        list.CRegExchange::SetEnableStore(false);
        fill(list, rows);
        benchmark::DoNotOptimize(list.GetItemCount());
    }
}
BENCHMARK(BM_Fill)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

// One round: by the date column (2), then by the auto column (0).
void BM_SortList(benchmark::State& state)
{
    app();
    const std::vector<Row> rows = makeRows(10000);
    CListCtrl2 list(QStringLiteral("bench"));
    list.CRegExchange::SetEnableStore(false);
    fill(list, rows);
    for (auto _ : state) {
        // Only the first iteration starts from insertion order; later ones start from the order
        // the column 0 sort left.
        list.SortItems(2, false, 1);
        list.SortItems(0, false, 1);
    }
}
BENCHMARK(BM_SortList)->Unit(benchmark::kMillisecond);

void BM_SortPlain(benchmark::State& state)
{
    app();
    const std::vector<Row> rows = makeRows(10000);
    const int types[6] = {0, 1, 2, 0, 3, 0};
    std::vector<const Row*> order;
    for (const Row& r : rows) order.push_back(&r);
    auto by = [&](int p) {
        // The second key is column 1, or column 0 when column 1 itself is sorted. by(2) compares
        // columns 2, 1, 0; by(0) compares 0, 1 and then 0 again, which is equal by then, so
        // stable_sort keeps the earlier order.
        const int s = p == 1 ? 0 : 1;
        std::stable_sort(order.begin(), order.end(), [&](const Row* a, const Row* b) {
            int r = ListBase2::CompareTexts(a->cells[p], b->cells[p], types[p]);
            if (r) return r < 0;
            r = ListBase2::CompareTexts(a->cells[s], b->cells[s], types[s]);
            if (r) return r < 0;
            return ListBase2::CompareTexts(a->cells[0], b->cells[0], types[0]) < 0;
        });
    };
    for (auto _ : state) {
        by(2);
        by(0);
    }
}
BENCHMARK(BM_SortPlain)->Unit(benchmark::kMillisecond);

} // namespace
