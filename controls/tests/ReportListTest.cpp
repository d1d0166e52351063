/*
 * Tests the text comparison behind the report list and then the list itself: rows and their
 * records, sorting, stored layouts, the column menu, input and painting. The comparison tests need
 * no window and check results pair by pair and as an ordering. The list tests use the ReportList
 * fixture, which empties the application's settings key before each test, and fill(), whose four
 * rows give most of the expected orders. A layout travels from one list through the settings store
 * into another, and the name given to the constructor is what ties the two together.
 */
#include "ControlsFixture.h"
#include "base/AppProfile.h"
#include "controls/CListCtrl2.h"
#include "platform/RegistryStore.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

#include <algorithm>
#include <clocale>

using ListBase2::CColumnInfo;
using ListBase2::CompareTexts;

namespace {

// The dates in these tests are written day first with dots, and the comparison reads them by the
// locale it is given.
const QLocale kGerman(QLocale::German, QLocale::Germany);

struct Case
{
    const char* a;
    const char* b;
    int type;
    int expected;
};

} // namespace

TEST(ReportCompare, EverySortType)
{
    // expected is -1 if a comes first, 0 for a tie and 1 if b comes first. Integers and dates sort
    // downwards, so 12 against 7 gives -1. A text without a number reads as 0 under SORT_NUMBER,
    // which puts abc before 7, whereas SORT_AUTO puts numbers before texts.
    const Case cases[] = {
        {"9:30", "10:15", CColumnInfo::SORT_NUMBER, -1}, // 9030 and 10015
        {"1.5", "1.25", CColumnInfo::SORT_NUMBER, 1},
        {"abc", "7", CColumnInfo::SORT_NUMBER, -1},
        {"2", "2.0", CColumnInfo::SORT_NUMBER, 0},
        {"10", "9", CColumnInfo::SORT_AUTO, 1},
        {"abc", "ABC", CColumnInfo::SORT_AUTO, 1}, // equal ignoring case, then case decides
        {"abc", "abd", CColumnInfo::SORT_AUTO, -1},
        {"12:30", "abc", CColumnInfo::SORT_AUTO, -1}, // a time is text
        {"12:30", "5", CColumnInfo::SORT_AUTO, 1}, // any number before any text
        {"5", "zzz", CColumnInfo::SORT_AUTO, -1},
        {"nan", "0", CColumnInfo::SORT_AUTO, 1}, // "nan" reads as 0: both compared as text
        {"same", "same", CColumnInfo::SORT_AUTO, 0},
        {"31.12.2004 10:00", "01.01.2004 09:00", CColumnInfo::SORT_DATE, -1}, // latest first
        {"01.01.2004 09:00", "31.12.2004 10:00", CColumnInfo::SORT_DATE, 1},
        {"no date", "31.12.2004 10:00", CColumnInfo::SORT_DATE, -1},
        {"31.12.2004", "no date", CColumnInfo::SORT_DATE, 1},
        {"no date", "also none", CColumnInfo::SORT_DATE, 0}, // two non-dates are equal
        {"31.12.2004 10:00", "31.12.2004 10:00", CColumnInfo::SORT_DATE, 0},
        {"0", "", CColumnInfo::SORT_INTEGER, 0}, // both count as the largest
        {"0", "12", CColumnInfo::SORT_INTEGER, -1},
        {"12", "7", CColumnInfo::SORT_INTEGER, -1},
        {"7", "12", CColumnInfo::SORT_INTEGER, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompareTexts(c.a, c.b, c.type, kGerman), c.expected) << c.a << " / " << c.b << " type " << c.type;
}

TEST(ReportCompare, NumbersReadAsTheCLocaleDoes)
{
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // setlocale returns a pointer whose text a later call may overwrite, so the name is copied
    // before the locale changes.
    const std::string saved = previous ? previous : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8"); // where installed: a decimal comma
    EXPECT_DOUBLE_EQ(ListBase2::ReadNumber("1.5"), 1.5);
    // Blanks in front are skipped, the exponent counts and reading stops at the x: -2.5 * 10 =
    // -25.
    EXPECT_DOUBLE_EQ(ListBase2::ReadNumber("  -2.5e1x"), -25.0);
    EXPECT_DOUBLE_EQ(ListBase2::ReadNumber("nan"), 0.0);
    EXPECT_DOUBLE_EQ(ListBase2::ReadNumber("text"), 0.0);
    std::setlocale(LC_NUMERIC, saved.c_str());
}

// Standard sorting needs a comparison that is never less for a text and itself, is transitive, and
// has a transitive equality; otherwise the resulting order is undefined. The texts mix numbers,
// times, dates and odd ones such as nan, because pairs may look right while a chain of three
// across kinds does not.
TEST(ReportCompare, EachTypeIsAStrictWeakOrdering)
{
    const QStringList texts {"", "0", "7", "12", "-3", "1.5", "nan", "abc", "ABC", "Abd", "9:30", "10:15",
        "31.12.2004 10:00", "01.01.2004 09:00", "31.12.2004", "xyz 5", "5 xyz", "inf"};
    for (int type = 0; type <= 4; ++type) {
        auto less = [&](const QString& a, const QString& b) { return CompareTexts(a, b, type, kGerman) < 0; };
        for (const QString& a : texts) {
            EXPECT_FALSE(less(a, a)) << type;
            for (const QString& b : texts) {
                // Swapping the arguments must flip the sign exactly: 1 becomes -1 and a tie stays
                // 0.
                EXPECT_EQ(CompareTexts(a, b, type, kGerman), -CompareTexts(b, a, type, kGerman)) << type;
                for (const QString& c : texts) {
                    if (less(a, b) && less(b, c)) {
                        EXPECT_TRUE(less(a, c)) << type;
                    }
                    // Equal means here that neither is less, as a sort sees it. "0" and the empty
                    // text under SORT_INTEGER are such a pair.
                    const bool eqAB = !less(a, b) && !less(b, a), eqBC = !less(b, c) && !less(c, b);
                    if (eqAB && eqBC) {
                        EXPECT_TRUE(!less(a, c) && !less(c, a)) << type;
                    }
                }
            }
        }
    }
}

namespace {

class ReportList : public ControlsTest
{
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        module = platform::ResourceModule::open(testsupport::binaryDir() + "/Resource.rcc");
        ASSERT_TRUE(module);
        platform::ResourceModule::setCurrent(module.get());
        AppProfile::SetRegistryKey("Halvorn Systems GmbH");
        AppProfile::SetAppName("ListTest");
        // Layouts left by an earlier test or run would otherwise be restored into lists of the
        // same name.
        store()->deleteKey("SOFTWARE\\Halvorn Systems GmbH\\ListTest");
    }
    void TearDown() override
    {
        // Both names are shared by the whole process, so they are cleared for the tests that
        // follow.
        AppProfile::SetRegistryKey(QString());
        AppProfile::SetAppName(QString());
        ControlsTest::TearDown();
    }
    static std::shared_ptr<platform::RegistryStore> store()
    {
        return platform::RegistryStore::instance(platform::RegistryStore::Root::CurrentUser);
    }
    static QString settings() { return "SOFTWARE\\Halvorn Systems GmbH\\ListTest\\Settings"; }
    // The rows are b/7, a/12, c/0 and a/7 with the user data 100 to 103. The two a and the two 7
    // give each of the first two columns a tie that the secondary column has to decide. With four
    // columns the last one stays empty, since the rows hold three texts.
    static void fill(CListCtrl2& list, int columns = 3)
    {
        const char* captions[] = {"Name", "Size", "Date", "Author"};
        const CColumnInfo::SORT_TYPE types[]
            = {CColumnInfo::SORT_AUTO, CColumnInfo::SORT_INTEGER, CColumnInfo::SORT_DATE, CColumnInfo::SORT_AUTO};
        for (int c = 0; c < columns; ++c) list.InsertColumn(captions[c], 0, 80, c, types[c]);
        const char* rows[][3] = {{"b", "7", "x"}, {"a", "12", "y"}, {"c", "0", "z"}, {"a", "7", "w"}};
        for (int r = 0; r < 4; ++r) {
            list.InsertItem(r, rows[r][0], -1, quint32(100 + r));
            for (int c = 1; c < columns && c < 3; ++c) list.SetItemText(r, c, rows[r][c]);
        }
    }
    static QStringList column(const CListCtrl2& list, int c)
    {
        QStringList out;
        for (int r = 0; r < list.GetItemCount(); ++r) out << list.GetItemText(r, c);
        return out;
    }
    // Must stay open for the whole test, because setCurrent is given only the plain pointer.
    std::unique_ptr<platform::ResourceModule> module;
};

} // namespace

TEST_F(ReportList, RowsKeepTheCallersData)
{
    CListCtrl2 list("rows");
    fill(list);
    EXPECT_EQ(list.GetItemData(1), 101u);
    ASSERT_TRUE(list.GetItemInfo(1));
    EXPECT_EQ(list.GetItemInfo(1)->GetColumnString(1), "12");
    EXPECT_EQ(list.SetItemData(1, 555), 1);
    EXPECT_EQ(list.GetItemData(1), 555u);
    // Outside the list, setting data returns 0 and asking for a record gives null.
    EXPECT_EQ(list.SetItemData(9, 1), 0);
    EXPECT_EQ(list.GetItemInfo(9), nullptr);

    // A row put in directly has its raw data until the next refresh gives it a record.
    auto* raw = new QTreeWidgetItem(QStringList {"raw"});
    raw->setData(0, Qt::UserRole, 4711u);
    list.addTopLevelItem(raw);
    EXPECT_EQ(list.GetItemData(4), 4711u);
    // The new record starts with the user data 0; the raw 4711 is not taken over.
    list.RefreshItemInfos();
    EXPECT_EQ(list.GetItemData(4), 0u);

    struct Watch : CListCtrl2
    {
        using CListCtrl2::CListCtrl2;
        QList<quint32> handedBack;
        void OnDeleteItem(QTreeWidgetItem* item) override { handedBack << item->data(0, Qt::UserRole).toUInt(); }
    } watched("rows2");
    fill(watched);
    EXPECT_EQ(watched.DeleteItem(2), 1);
    EXPECT_EQ(watched.handedBack, QList<quint32> {102}) << "the caller's data is back in the row before it goes";
    // The rows below move up: what was row 3, with 103, is now row 2.
    EXPECT_EQ(watched.GetItemData(2), 103u);
    EXPECT_EQ(watched.DeleteItem(7), 0);
    EXPECT_TRUE(watched.DeleteAllItems());
    EXPECT_EQ(watched.GetItemCount(), 0);
}

TEST_F(ReportList, HeaderClicksAndSecondaryColumn)
{
    CListCtrl2 list("clicks");
    fill(list);
    QObject owner;
    list.SetNotifyWindow(&owner);
    QList<std::pair<int, int>> clicks;
    QObject::connect(list.notifier(), &CReportListNotifier::columnClicked, [&](int c, int i) {
        clicks.append({c, i});
    });

    // The two a rows tie, and column 1 puts 12 before 7; then come b with 7 and c with 0.
    list.OnColumnclick(0);
    EXPECT_EQ(column(list, 0), (QStringList {"a", "a", "b", "c"}));
    EXPECT_EQ(column(list, 1), (QStringList {"12", "7", "7", "0"})) << "secondary column 1: integers, largest first";
    list.OnColumnclick(0);
    EXPECT_TRUE(list.IsSortInverted()) << "the same column flips";
    EXPECT_EQ(column(list, 0), (QStringList {"c", "b", "a", "a"}));
    list.OnColumnclick(1);
    EXPECT_TRUE(list.IsSortInverted()) << "another column keeps the direction";
    // The state is the column counted from 1, negative when inverted: column 1 gives -(1 + 1) =
    // -2.
    EXPECT_EQ(list.GetSortState(), -2);
    // Not inverted, the order would be 0, 12, 7, 7, because 0 counts as the largest and the
    // largest comes first. Inverted it reads 7, 7, 12, 0.
    EXPECT_EQ(column(list, 1), (QStringList {"7", "7", "12", "0"}));
    ASSERT_TRUE(spinUntil([&] { return clicks.size() == 3; }));
    EXPECT_EQ(clicks, (QList<std::pair<int, int>> {{0, 0}, {0, 1}, {1, 1}}));
    // Records follow their rows.
    for (int r = 0; r < list.GetItemCount(); ++r) EXPECT_EQ(list.GetItemInfo(r)->GetIndex(), r);

    // A secondary column equal to the primary, or beyond the columns, means column 0.
    list.SortItems(1, false, 1);
    // c has 0 and comes first, an a with 12 follows, and the two rows with 7 are settled by column
    // 0: a before b.
    EXPECT_EQ(column(list, 0), (QStringList {"c", "a", "a", "b"}));
    // A caller's comparison of the records, and the list's own.
    list.SortItems([](const ListBase2::CItemInfo* a, const ListBase2::CItemInfo* b) {
        return a->GetUserData() < b->GetUserData() ? -1 : a->GetUserData() > b->GetUserData() ? 1 : 0;
    });
    // The user data grow in the order of insertion, so this comparison brings back the rows as
    // they were put in. The sort column is left as it was, which is why SortItems(nullptr) can
    // sort by it again.
    EXPECT_EQ(list.GetItemData(0), 100u);
    EXPECT_EQ(list.GetItemData(3), 103u);
    EXPECT_EQ(list.GetSortState(), 2) << "the arrow stays";
    list.SortItems(nullptr);
    EXPECT_EQ(column(list, 0), (QStringList {"c", "a", "a", "b"}));
    EXPECT_EQ(list.CompareRows(list.GetItemInfo(1), list.GetItemInfo(2)), -1) << "12 before 7";
    EXPECT_EQ(list.CompareRows(list.GetItemInfo(2), list.GetItemInfo(1)), 1);
    EXPECT_EQ(list.CompareRows(list.GetItemInfo(2), list.GetItemInfo(2)), 0) << "a row equals itself";
    // 0 means refused and 1 accepted: the list has columns 0 to 2, so 9 here and 5 below are out
    // of range.
    EXPECT_EQ(list.SetSortColumn2(9), 0);
    EXPECT_EQ(list.SetSortColumn2(2), 1);
    EXPECT_EQ(list.SetSortFormat(5, CColumnInfo::SORT_AUTO), 0);
    EXPECT_EQ(list.SetSortFormat(1, CColumnInfo::SORT_INTEGER), 1);
}

// Rows that compare equal must keep the order they were put in. The list is long on purpose, since
// a short one often stays in order under an unstable sort too.
TEST_F(ReportList, TenThousandMostlyEqualRowsKeepTheirOrder)
{
    CListCtrl2 list("many");
    list.InsertColumn("Name");
    list.InsertColumn("Kind");
    for (int r = 0; r < 10000; ++r) {
        // Rows 0, 3, 6 and so on get a 2 and the rest a 1, so two large groups of equal rows lie
        // mixed. The row number as user data shows afterwards whether a group kept its order.
        list.InsertItem(r, QString::number(r % 3 ? 1 : 2), -1, quint32(r));
        list.SetItemText(r, 1, "same");
    }
    // Column 1 is the same in each row, and a secondary column equal to the primary means column
    // 0, so that one decides and 1 comes before 2.
    list.SortItems(1, false, 1);
    quint32 previous = 0;
    for (int r = 0; r < list.GetItemCount(); ++r) {
        const quint32 data = list.GetItemData(r);
        if (r > 0 && list.GetItemText(r, 0) == list.GetItemText(r - 1, 0)) {
            EXPECT_GT(data, previous) << r;
        }
        previous = data;
    }
    EXPECT_EQ(list.GetItemText(0, 0), "1");
}

TEST_F(ReportList, LayoutIsStoredAndRestored)
{
    {
        // The inner scope ends this list before the second one of the same name reads the layout.
        CListCtrl2 list("Protocol");
        fill(list);
        list.setColumnWidth(0, 120);
        list.setColumnWidth(2, 55);
        list.MoveColumnTo(2, 0);
        list.SortItems(1, true, 2);
        list.Store();
    }
    const QString key = settings() + "\\Protocol";
    auto value = store()->value(key, "Column2");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->type, platform::RegBinary);
    QFile file(store()->path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("[HKEY_CURRENT_USER\\SOFTWARE\\Halvorn Systems GmbH\\ListTest\\Settings\\Protocol]"));
    // The value is three 32-bit numbers, low byte first: format 0, width 0x37 = 55 and position 0,
    // where MoveColumnTo put the column.
    EXPECT_TRUE(text.contains("\"Column2\"=hex:00,00,00,00,37,00,00,00,00,00,00,00")) << text.toStdString();
    EXPECT_TRUE(text.contains("\"SortColumn1\"=dword:00000001"));
    EXPECT_TRUE(text.contains("\"SortColumn2\"=dword:00000002"));
    EXPECT_TRUE(text.contains("\"SortInvert\"=dword:00000001"));

    CListCtrl2 again("Protocol");
    fill(again);
    QObject owner;
    again.SetNotifyWindow(&owner);
    // -9 marks that no notice has come yet; -1 would not do, as it is the sort column of an
    // unsorted list.
    std::pair<int, int> restored {-9, -9};
    QObject::connect(again.notifier(), &CReportListNotifier::restored, [&](int c, int i) { restored = {c, i}; });
    ASSERT_TRUE(again.Restore());
    EXPECT_EQ(again.GetColumnWidth(0), 120);
    EXPECT_EQ(again.GetColumnWidth(2), 55);
    EXPECT_EQ(again.FindColumnPosition(2), 0);
    EXPECT_EQ(again.GetSortColumn(), 1);
    EXPECT_TRUE(again.IsSortInverted());
    EXPECT_EQ(again.GetSortColumn2(), 2);
    EXPECT_EQ(column(again, 1), (QStringList {"7", "7", "12", "0"}));
    ASSERT_TRUE(spinUntil([&] { return restored.first != -9; }));
    EXPECT_EQ(restored, std::make_pair(1, 1));
}

TEST_F(ReportList, DefaultsSpecialsAndTheLegacyFile)
{
    {
        CListCtrl2 list("Users");
        fill(list);
        list.setColumnWidth(1, 33);
        list.StoreDefault();
        // Without this the list could still write a layout under its plain name, and the check
        // below that there is no Users key would fail.
        list.CRegExchange::SetEnableStore(false); // only the default from this one
        const QString special = "Users of Anna";
        CListCtrl2 other("Users", &special);
        fill(other);
        other.setColumnWidth(1, 44);
        other.Store();
    }
    EXPECT_TRUE(store()->keyExists(settings() + "\\Default Settings\\Users"));
    EXPECT_TRUE(store()->keyExists(settings() + "\\Users of Anna")) << "the special keeps the user layout";
    EXPECT_FALSE(store()->keyExists(settings() + "\\Users"));

    // Switching the special stores under the old one and restores from the new one.
    {
        CListCtrl2 user("Users");
        fill(user);
        // Reads the width of 44 that the list above stored under this special.
        user.SetExchangeSpecial("Users of Anna", ListBase2::EXCHANGE_RESTORE);
        EXPECT_EQ(user.GetColumnWidth(1), 44);
        user.setColumnWidth(1, 45);
        // Writes the current layout, now 45 wide, under the special being left and then only
        // switches the name. Nothing is read from or written to the new one.
        user.SetExchangeSpecial("Users of Ben", ListBase2::EXCHANGE_STORE);
        EXPECT_EQ(user.GetColumnWidth(1), 45) << "no restore asked for";
        user.CRegExchange::SetEnableStore(false);
    }
    // The width starts at byte 4 of the value, after the four bytes of the format, and 45 fits
    // into its low byte.
    EXPECT_EQ(store()->value(settings() + "\\Users of Anna", "Column1")->data.mid(4, 1), QByteArray(1, char(45)));
    EXPECT_FALSE(store()->keyExists(settings() + "\\Users of Ben"));

    // Nothing for the name itself: the default applies.
    CListCtrl2 fresh("Users");
    fill(fresh);
    // Restore() looks under the list's own name first, then under Default Settings, and takes the
    // ini file only when neither is there.
    ASSERT_TRUE(fresh.Restore());
    EXPECT_EQ(fresh.GetColumnWidth(1), 33);

    // Nothing in the registry: "ColumnInfo.ini" is read.
    CListCtrl2 legacy("Documents");
    fill(legacy);
    const QString ini = legacy.GetIni();
    QDir().mkpath(QFileInfo(ini).path());
    // Column 0 has no section and keeps position 0; with column 1 at 2 and column 2 at 1 the
    // positions form a full permutation. The sort columns count from 0, so Sort1=2 is the date
    // column.
    testsupport::writeFile(ini,
        "[ListTest.Documents.Main]\nStored=1\n[ListTest.Documents.1]\nWidth=66\nPosition=2\n[ListTest.Documents.2]\n"
        "Position=1\n[ListTest.Documents.Sort]\nSort1=2\nSort2=0\nInvert=1\n");
    ASSERT_TRUE(legacy.Restore());
    EXPECT_EQ(legacy.GetColumnWidth(1), 66);
    EXPECT_EQ(legacy.FindColumnPosition(1), 2);
    EXPECT_EQ(legacy.FindColumnPosition(2), 1);
    EXPECT_EQ(legacy.GetSortColumn(), 2);
    EXPECT_TRUE(legacy.IsSortInverted());
    // A later list of this name without a stored layout would otherwise pick the file up.
    QFile::remove(ini);
}

TEST_F(ReportList, CorruptLayoutsAreIgnored)
{
    const QString key = settings() + "\\Broken";
    auto entry = [](int format, int width, int pos) { return CColumnInfo("", format, width, pos).ToRegistryValue(); };
    // The positions 1, 1 and 400 are no permutation of 0 to 2, so none of them is applied, while
    // each width is good on its own.
    store()->setValue(key, "Column0", platform::RegistryValue::fromBinary(entry(0, 90, 1)));
    store()->setValue(key, "Column1", platform::RegistryValue::fromBinary(entry(0, 91, 1))); // position twice
    store()->setValue(key, "Column2", platform::RegistryValue::fromBinary(entry(0, 92, 400)));
    store()->setValue(key, "SortColumn1", platform::RegistryValue::fromDword(0xFFFFFFFF)); // never sorted
    CListCtrl2 list("Broken");
    fill(list);
    const QStringList before = column(list, 0);
    ASSERT_TRUE(list.Restore());
    EXPECT_EQ(list.GetColumnWidth(0), 90) << "widths still apply";
    for (int c = 0; c < 3; ++c) EXPECT_EQ(list.FindColumnPosition(c), c) << "no permutation: the order stays";
    EXPECT_EQ(column(list, 0), before) << "no valid sort column: unsorted";
    EXPECT_EQ(list.GetSortColumn(), -1);

    // A list of three has no column 7, and 11 bytes are one short of the 12 of a column value.
    // Restore() still succeeds and leaves the rows in their order.
    store()->setValue(key, "SortColumn1", platform::RegistryValue::fromDword(7));
    store()->setValue(key, "Column1", platform::RegistryValue::fromBinary(QByteArray(11, 'x'))); // wrong size
    ASSERT_TRUE(list.Restore());
    EXPECT_EQ(column(list, 0), before);
}

TEST_F(ReportList, ColumnMenuHidesShowsAndRestoresTheDefault)
{
    CListCtrl2 list("Menu");
    fill(list, 4);
    list.SetItemNotInvisible("Name");
    list.setColumnWidth(1, 70);
    list.StoreDefault();

    std::unique_ptr<QMenu> top;
    QMenu* menu = list.BuildColumnMenu();
    top.reset(qobject_cast<QMenu*>(menu->property("zuruziTopMenu").value<QObject*>()));
    QList<QAction*> columns;
    QAction* restoreDefault = nullptr;
    for (QAction* a : menu->actions()) {
        // Entries are recognised by the id in their data: 7650 to 7799 are the columns, and the
        // checks below rely on them coming in column order.
        if (a->data().toUInt() >= 7650 && a->data().toUInt() < 7800) columns << a;
        if (a->data().toUInt() == 39600) restoreDefault = a;
    }
    ASSERT_EQ(columns.size(), 4);
    ASSERT_TRUE(restoreDefault);
    EXPECT_FALSE(columns[0]->isEnabled()) << "protected caption grayed";
    EXPECT_TRUE(columns[0]->isChecked());
    EXPECT_TRUE(columns[1]->isChecked());

    columns[1]->trigger();
    EXPECT_EQ(list.GetColumnWidth(1), 0);
    // With four columns the last position is 3, and column 2 moves up from 2 to 1 to fill the gap.
    EXPECT_EQ(list.FindColumnPosition(1), 3) << "hidden columns go last";
    EXPECT_EQ(list.FindColumnPosition(2), 1);
    columns[1]->trigger();
    EXPECT_GT(list.GetColumnWidth(1), 0);
    EXPECT_EQ(list.FindColumnPosition(1), 1) << "shown again at its place";

    list.setColumnWidth(1, 10);
    restoreDefault->trigger();
    EXPECT_EQ(list.GetColumnWidth(1), 70) << "39600 restores the default layout";
}

TEST_F(ReportList, KeysClicksAndDividers)
{
    CListCtrl2 list("Keys");
    list.SetCheckBoxes(true);
    fill(list);
    list.resize(400, 200);
    list.show();
    // The state icon's rectangle and the mouse positions need a list that has been laid out, hence
    // the show and a round of events.
    QCoreApplication::processEvents();

    QKeyEvent ctrlA(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
    QApplication::sendEvent(&list, &ctrlA);
    EXPECT_EQ(list.selectedItems().size(), 4);

    // A click on the drawn state icon toggles the check.
    const QRect state = list.StateIconRect(1);
    ASSERT_FALSE(state.isNull());
    const QPointF at = state.center();
    QMouseEvent press(
        QEvent::MouseButtonPress, at, list.viewport()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list.viewport(), &press);
    EXPECT_EQ(list.topLevelItem(1)->checkState(0), Qt::Checked);
    // The press alone toggles, so the same event can be sent again without a release between.
    QApplication::sendEvent(list.viewport(), &press);
    EXPECT_EQ(list.topLevelItem(1)->checkState(0), Qt::Unchecked);

    // Ctrl+numeric plus with keep-label-left and column 0 moved: fitted widths.
    list.OnInitialize();
    ASSERT_TRUE(list.KeepLabelLeft(true));
    list.MoveColumnTo(0, 1);
    list.setColumnWidth(0, 300);
    list.setColumnWidth(1, 300);
    QKeyEvent ctrl(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    QApplication::sendEvent(&list, &ctrl);
    // The keypad modifier tells the numeric plus from the one on the main keys.
    QKeyEvent plus(QEvent::KeyPress, Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier);
    QApplication::sendEvent(&list, &plus);
    const QFontMetrics fm = list.fontMetrics();
    int longest = 0;
    // These are the texts that fill() puts into column 0, measured in the list's font because
    // their width depends on the system.
    for (const char* t : {"a", "b", "c"}) longest = std::max(longest, fm.horizontalAdvance(t));
    EXPECT_EQ(list.GetColumnWidth(0), longest + 12) << "column 0: longest text plus 12";
    EXPECT_LT(list.GetColumnWidth(1), 300);

    // A divider dragged below the column's minimum snaps back when released.
    list.KeepLabelLeft(false);
    list.SetItemSizeNotInvisible(2, 50);
    QHeaderView* header = list.header();
    // The last pixel of the section lies in the grip zone of its divider, so a press there starts
    // a resize and not a click on the header.
    const int right = header->sectionViewportPosition(2) + header->sectionSize(2) - 1;
    const int y = header->height() / 2;
    // buttons is the state after the event, as Qt reports it: the left button is down during the
    // drag and no longer in the set on release.
    auto mouse = [&](QEvent::Type type, int x, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(x, y), header->viewport()->mapToGlobal(QPointF(x, y)), Qt::LeftButton, buttons,
            Qt::NoModifier);
        QApplication::sendEvent(header->viewport(), &e);
    };
    mouse(QEvent::MouseMove, right, Qt::NoButton);
    mouse(QEvent::MouseButtonPress, right, Qt::LeftButton);
    mouse(QEvent::MouseMove, right - 60, Qt::LeftButton);
    EXPECT_LT(header->sectionSize(2), 50) << "while dragging";
    mouse(QEvent::MouseButtonRelease, right - 60, Qt::NoButton);
    EXPECT_EQ(header->sectionSize(2), 50);
}

TEST_F(ReportList, PaintsTheSortColumnTintAndFitsTexts)
{
    CListCtrl2 list("Paint");
    fill(list);
    // The tint depends on the palette, so white and black are fixed here to get the same colour on
    // any system.
    QPalette pal = list.palette();
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Text, Qt::black);
    list.setPalette(pal);
    list.resize(400, 300);
    list.OnInitialize();
    list.SortItems(1, false, 2);
    EXPECT_EQ(list.SortColumnTint(), QColor(242, 242, 242));
    list.setColumnWidth(2, 40);
    list.SetItemText(0, 2, "a rather long text that cannot fit");
    const QImage shot = list.viewport()->grab().toImage();
    const int x = list.header()->sectionViewportPosition(1) + 2;
    EXPECT_EQ(QColor(shot.pixel(x, 2)), QColor(242, 242, 242)) << "the sort column in the rows";
    EXPECT_EQ(QColor(shot.pixel(x, shot.height() - 3)), QColor(242, 242, 242)) << "and below the last row";
    // Four rows do not fill 300 pixels, so this point lies below them; column 0 is not the sort
    // column and stays white.
    EXPECT_EQ(QColor(shot.pixel(list.header()->sectionViewportPosition(0) + 2, shot.height() - 3)), QColor(Qt::white));

    const QFontMetrics fm = list.fontMetrics();
    const QString fitted = ListBase2::FitTextToWidth(fm, "a rather long text that cannot fit", 28);
    EXPECT_TRUE(fitted.endsWith("...")) << fitted.toStdString();
    EXPECT_LE(fm.horizontalAdvance(fitted), 28);
    // With room for just one character the dots are left out as well.
    EXPECT_EQ(ListBase2::FitTextToWidth(fm, "Wide", fm.horizontalAdvance("W")), "W") << "first character alone";
    EXPECT_EQ(ListBase2::FitTextToWidth(fm, "short", 500), "short");
    // Shortened in the middle, a path keeps its file name whole while there is room for it.
    const struct
    {
        const char* text;
        const char* room; // the width: that of this text
        const char* ends; // the shortened text ends so
    } paths[] = {
        {"/card/DSS/a/rather/deep/folder/DICT0001.DSS", "/card/DS/DICT0001.DSS", "/DICT0001.DSS"},
        {"/card/DSS/DICT0001.DSS", "/card/DSS/DICT0001.DSS", "/card/DSS/DICT0001.DSS"},
        {"no folder at all, only a long text", "no folder", "xt"},
        {"/card/DSS/a/rather/deep/folder/DICT0001.DSS", "DICT", "S"},
    };
    // The first path has room for its whole name and the second for its whole text. The third text
    // has no folder and is cut plainly in the middle. In the last the room is less than the name,
    // so only the name's end is left.
    for (const auto& c : paths) {
        // The room is measured from a sample text, because a fixed number of pixels holds a
        // different text in each font.
        const int room = fm.horizontalAdvance(QString::fromUtf8(c.room));
        const QString shown = ListBase2::ElideMiddle(fm, QString::fromUtf8(c.text), room);
        EXPECT_LE(fm.horizontalAdvance(shown), room) << c.text;
        EXPECT_TRUE(shown.endsWith(QString::fromUtf8(c.ends))) << c.text << " -> " << shown.toStdString();
    }

    // Selection: the highlight only while the list has the focus.
    list.topLevelItem(0)->setSelected(true);
    const QRect row = list.visualItemRect(list.topLevelItem(0));
    const QImage unfocused = list.viewport()->grab().toImage();
    const int cx = list.header()->sectionViewportPosition(2) + 30;
    EXPECT_NE(QColor(unfocused.pixel(cx, row.center().y())), pal.color(QPalette::Highlight));
    QWidget window;
    list.setParent(&window);
    window.show();
    window.activateWindow();
    list.setFocus();
    ASSERT_TRUE(spinUntil([&] { return list.hasFocus(); }));
    const QImage focused = list.viewport()->grab().toImage();
    // Asked for again, since the new parent and layout can have moved the row.
    const QRect row2 = list.visualItemRect(list.topLevelItem(0));
    // x 70 is still inside the 80 wide column and away from its short text. As this is the sort
    // column, the highlight has to win over the tint too.
    const QColor got(focused.pixel(list.header()->sectionViewportPosition(1) + 70, row2.center().y()));
    const QColor want = list.palette().color(QPalette::Active, QPalette::Highlight);
    // A difference of 3 levels, summed over the three channels, is allowed for rounding.
    EXPECT_LE(
        std::abs(got.red() - want.red()) + std::abs(got.green() - want.green()) + std::abs(got.blue() - want.blue()), 3)
        << "the highlight with the focus";
    // window is declared after list and so is destroyed first, and a QWidget deletes its children.
    // The list lives on the stack, so it has to leave the window before that.
    list.setParent(nullptr);
}
