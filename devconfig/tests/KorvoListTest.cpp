// The list model of a device dialog on a small owner window: adding, limits, standard entries,
// deleting, the author rows, the priority choices, the conversions and writing a list's section.
#include "devconfig/CKorvoConfig.h"
#include "devconfig/tests/DevconfigFixture.h"
#include "platform/IniFile.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QWidget>

namespace {

using KorvoLists::COL_GROUP;
using KorvoLists::COL_PRIO;
using KorvoLists::COL_TYPIST;
using KorvoLists::COL_WORKTYPE;

// An owner window with the four author-layout lists of a device dialog; the shared commands are
// recorded and, as a dialog does, handled on the current list.
class Owner : public QWidget, public CKorvoListOwner
{
public:
    // Wires the model the way a dialog would: fill each descriptor, link the three sub-lists to
    // the author list, set the converters, and only then call Init.
    explicit Owner(CKorvoConfig& model)
        : m_model(model)
    {
        // The four arrays run in parallel with the list index: entry 3 is combo 1199, list 1268,
        // section GROUP. The tests rely on this numbering in list(i) and GetByBoxID.
        const unsigned boxes[] = {1066, 1203, 1198, 1199}, lists[] = {1265, 1266, 1267, 1268};
        const char* sections[] = {"AUTHORLIST", "TYPISTLIST", "WORK_TYPE", "GROUP"};
        const char* titles[] = {"Author", "Typist", "Work type", "Group"};
        for (int i = 0; i < 4; ++i) {
            auto* box = new QComboBox(this);
            box->setObjectName(QString::number(boxes[i]));
            CKorvoConfig::CDESCR& d = model.DESCR(i);
            // The list widget is a member of the descriptor, yet gets the owner as its Qt parent.
            // A parent deletes the children it still has, so the model must be destroyed before
            // the owner.
            d.m_List.setParent(this);
            d.m_List.setObjectName(QString::number(lists[i]));
            d.m_nIdBox = boxes[i];
            d.m_nIdList = lists[i];
            d.m_nMaxItems = 20;
            d.m_strTitle = QString::fromLatin1(titles[i]);
            d.m_strSection = QString::fromLatin1(sections[i]);
            if (i > 0) {
                // Sub-list i belongs to column i of the author list. Through this link, deleting a
                // work type can also clear the cells of the authors that used it.
                d.m_pMainList = &model.DESCR(0).m_List;
                d.m_nMainColumn = i;
            }
        }
        // Only the author and typist lists get converters that translate between names and idents.
        // Work type and group are plain texts and keep the descriptor's defaults.
        model.DESCR(0).m_pfnIni2Display = &CKorvoConfig::_Ini2AuthorDisplay;
        model.DESCR(0).m_pfnDisplay2Ini = &CKorvoConfig::_UserDisplay2Ini;
        model.DESCR(1).m_pfnIni2Display = &CKorvoConfig::_Ini2TypistDisplay;
        model.DESCR(1).m_pfnDisplay2Ini = &CKorvoConfig::_UserDisplay2Ini;
        for (int i = 0; i < 4; ++i) model.DESCR(i).Init(this, false);
        for (int c = 1; c <= 5; ++c) model.DESCR(0).m_List.InsertColumn(c, QString::number(c));
    }
    void OnListCommand(unsigned id) override
    {
        // The id is recorded before it is handled, because DeleteItem can call back into this
        // method when the list runs empty. The recorded order is therefore the order of the calls.
        commands.append(id);
        if (id == ID_DELETE) m_model.DESCR(m_model.Current()).DeleteItem(-1);
    }
    QComboBox* box(int list) { return m_model.DESCR(list).Box(); }
    QList<unsigned> commands;

private:
    CKorvoConfig& m_model;
};

struct KorvoList : DevconfigFixture
{
    std::unique_ptr<CKorvoConfig> model;
    // Holds a reference to the model, so it is created second. TearDown destroys the model first,
    // so Owner's destructor must not use m_model.
    std::unique_ptr<Owner> owner;
    void SetUp() override
    {
        DevconfigFixture::SetUp();
        model = std::make_unique<CKorvoConfig>(4);
        owner = std::make_unique<Owner>(*model);
    }
    void TearDown() override
    {
        model.reset(); // its lists leave the owner first
        owner.reset();
        DevconfigFixture::TearDown();
    }
    CKorvoConfig::CDESCR& list(int i) { return model->DESCR(i); }
    // Reads one column from top to bottom as the widget holds it, so the empty item is included
    // and row order matters in comparisons.
    QStringList texts(int i, int column = 0)
    {
        QStringList out;
        for (int r = 0; r < list(i).m_List.GetItemCount(); ++r) out.append(list(i).m_List.GetItemText(r, column));
        return out;
    }
    // Takes idents for the author and the typist, not the names the lists show. Fields without a
    // parameter keep what Reset gives them.
    CMMCContainer::CAuthor author(
        const QString& ident, const QString& typist, const QString& workType, const QString& group, int prio = 1)
    {
        CMMCContainer::CAuthor a;
        a.Reset();
        a.m_strIdent = ident;
        a.m_strTypist = typist;
        a.m_strWorkType = workType;
        a.m_strGroup = group;
        a.m_nPrio = prio;
        return a;
    }
};

} // namespace

TEST_F(KorvoList, AddingAnEntryTwiceSelectsTheFirstAndAnswersMinusOneWhenAsked)
{
    CKorvoConfig::CDESCR& groups = list(3);
    EXPECT_EQ(groups.AddItemRaw("Vertrieb", false), 0);
    EXPECT_EQ(groups.AddItemRaw("Einkauf", false), 0); // new rows go to the top
    // Moves the selection away from the older entry, so that the later check of row 1 proves that
    // adding it again selected it.
    groups.SelectRow(groups.m_List, 0);
    // The second entry pushed this one down from row 0 to row 1, and the repeated add returns that
    // existing row.
    EXPECT_EQ(groups.AddItemRaw("Vertrieb", false), 1);
    EXPECT_EQ(groups.m_List.GetCurSel(), 1);
    EXPECT_EQ(groups.AddItemRaw("Vertrieb", true), -1);
    EXPECT_EQ(groups.AddItemRaw("vertrieb", true), 0) << "rows compare case-sensitively";
    // The flag is false here, so the -1 comes from the null text being refused and not from the
    // answer for duplicates.
    EXPECT_EQ(groups.AddItemRaw(QString(), false), -1);
}

TEST_F(KorvoList, TheLimitCountsRealEntriesOnlyAndOneMeansNoLimit)
{
    struct Case
    {
        int limit;
        int offered;
        int kept;
    };
    // Covers one entry too many (the 21st is refused), the special limit 1 with 30 entries, and a
    // limit that is reached exactly with nothing refused.
    for (const Case& c : {Case {20, 21, 20}, Case {1, 30, 30}, Case {3, 3, 3}}) {
        CKorvoConfig::CDESCR& groups = list(3);
        // All cases share one list. This clears the widget directly, so the empty item left by the
        // previous case goes too and the counts start at zero.
        groups.m_List.DeleteAllItems();
        groups.m_nMaxItems = c.limit;
        int refused = 0;
        for (int i = 0; i < c.offered; ++i)
            if (groups.AddItemRaw(QString("G%1").arg(i), false) < 0) ++refused;
        EXPECT_EQ(groups.GetItemCount(true), c.kept) << c.limit;
        EXPECT_EQ(refused, c.offered - c.kept) << c.limit;
        EXPECT_GE(groups.AddItemRaw(none(), false), 0) << "the empty item is always taken";
        // With limit 3 the list now holds 4 rows, three real ones and the empty item. Passing
        // false counts them all, while passing true is for real entries only.
        EXPECT_EQ(groups.GetItemCount(false), c.kept + 1);
        EXPECT_EQ(groups.IsFull(), c.limit != 1 && c.kept >= c.limit);
    }
}

TEST_F(KorvoList, StandardEntryIsTheOneBoldRowWithTheToolTip)
{
    CKorvoConfig::CDESCR& authors = list(0);
    authors.AddItemRaw("A", false);
    EXPECT_EQ(authors.GetStandardItem(), 0) << "the first row of an empty list becomes the standard";
    authors.AddItemRaw("B", false);
    authors.AddItemRaw("C", false);
    authors.SetStandardItem(QString("B"));
    EXPECT_EQ(authors.GetStandardItemText(), "B");
    // The first row became the standard when it was added, so the mark has to leave it when B
    // takes over. Counting bold rows catches a mark left behind.
    int bold = 0;
    for (int r = 0; r < 3; ++r) {
        bold += authors.m_List.GetBold(r, 0) ? 1 : 0;
        EXPECT_EQ(authors.m_List.GetItemToolTipText(r, 0),
            authors.GetItemText(r) == "B" ? CKorvoConfig::GetStandardString() : QString());
    }
    EXPECT_EQ(bold, 1);
    EXPECT_FALSE(CKorvoConfig::GetStandardString().isEmpty());
    EXPECT_EQ(list(1).GetStandardItem(), -1) << "a sub-list has no standard row";
}

TEST_F(KorvoList, DeletingKeepsTheEmptyItemAndClearsTheAuthorsOfADeletedValue)
{
    CKorvoConfig::CDESCR& workTypes = list(2);
    // Gives the sub-list its empty item and puts a hint, built from the title and the limit, at
    // index 0 of the combo.
    workTypes.PostFillComboBox();
    ASSERT_EQ(texts(2), QStringList {none()});
    EXPECT_EQ(owner->box(2)->itemText(0), "Work type: choose up to 20 entries");

    // Row -1 appends a new author. UserToUI also enters the work type in its sub-list, which is
    // why that list can be searched for it below.
    for (const char* ident : {"JM", "AB", "HM"})
        ASSERT_TRUE(model->UserToUI(-1, author(ident, "", "Brief", ""), false));
    // A real row index overwrites that author instead of adding one. Of three authors with the
    // same work type, two are left.
    model->UserToUI(list(0).GetItem("Hugo Max"), author("HM", "", "Bericht", ""), false);
    EXPECT_EQ(texts(0, COL_WORKTYPE).count("Brief"), 2);

    workTypes.SelectRow(workTypes.m_List, workTypes.GetItem("Brief"));
    // Starts as true so that the false below proves DeleteItem wrote the result.
    bool wasStandard = true;
    // Row -1 stands for the selected row. The two authors with the deleted value now show the
    // empty item, and the third keeps its own work type.
    EXPECT_TRUE(workTypes.DeleteItem(-1, nullptr, &wasStandard));
    EXPECT_FALSE(wasStandard);
    EXPECT_EQ(texts(0, COL_WORKTYPE).count("Brief"), 0);
    EXPECT_EQ(texts(0, COL_WORKTYPE).count(none()), 2);
    EXPECT_EQ(texts(0, COL_WORKTYPE).count("Bericht"), 1);

    EXPECT_FALSE(workTypes.DeleteItem(workTypes.GetEmptyItem())) << "the empty item stays";
    owner->commands.clear();
    workTypes.SelectRow(workTypes.m_List, workTypes.GetItem("Bericht"));
    EXPECT_TRUE(workTypes.DeleteItem(-1));
    EXPECT_EQ(texts(2), QStringList {none()});
    EXPECT_TRUE(owner->commands.isEmpty()) << "rows remained: no clear";

    // A list whose last row goes is cleared softly, and the owner hears of it.
    CKorvoConfig::CDESCR& groups = list(3);
    // Emptying the widget itself leaves no empty item, so the one entry added next really is the
    // last row.
    groups.m_List.DeleteAllItems();
    groups.AddItemRaw("Vertrieb", false);
    EXPECT_TRUE(groups.DeleteItem(0));
    EXPECT_EQ(texts(3), QStringList {none()});
    EXPECT_EQ(owner->commands, QList<unsigned> {CKorvoListOwner::ID_DELETE});
}

TEST_F(KorvoList, SoftClearOfTheMainListLeavesItsEmptyItemAsStandard)
{
    CKorvoConfig::CDESCR& authors = list(0);
    // Each descriptor has its own empty item text. The author list is given a bracketed one here,
    // and the row with that text is the one that survives the clear.
    authors.m_strEmptyItem = "[DICT]";
    for (const char* name : {"A", "B", "[DICT]", "C"}) authors.AddItemRaw(name, false);
    authors.SetStandardItem(QString("B"));
    authors.DeleteAllItems(false);
    EXPECT_EQ(texts(0), QStringList {"[DICT]"});
    // The standard entry B was removed by the clear, so the mark had to pass to the remaining row.
    EXPECT_EQ(authors.GetStandardItem(), 0);
    EXPECT_EQ(owner->commands, QList<unsigned> {CKorvoListOwner::ID_DELETE});
    authors.DeleteAllItems(true);
    EXPECT_EQ(texts(0), QStringList {"[DICT]"});
}

TEST_F(KorvoList, LookupsMenuAndKeys)
{
    EXPECT_EQ(&model->GetByBoxID(1199), &list(3));
    EXPECT_EQ(&model->GetByBoxID(4711), &list(1)) << "an unknown combo gives the second list";

    CKorvoConfig::CDESCR& typists = list(1);
    typists.PostFillComboBox();
    typists.AddItemRaw("Theo Zorn", false);
    // Collects the command ids in menu order, since the comparisons below check the order as well
    // as the choice.
    auto commands = [&] {
        QList<unsigned> ids;
        for (const auto& e : typists.ContextMenuEntries()) ids.append(e.first);
        return ids;
    };
    typists.SelectRow(typists.m_List, typists.GetItem("Theo Zorn"));
    EXPECT_EQ(commands(), (QList<unsigned> {1084, 1082, 1083}));
    typists.SelectRow(typists.m_List, typists.GetEmptyItem());
    EXPECT_EQ(commands(), (QList<unsigned> {1084, 1083})) << "the sub-list's empty item cannot be deleted";
    typists.m_List.clearSelection();
    // With nothing selected, the two commands that act on a row drop out and 1083 alone remains.
    EXPECT_EQ(commands(), (QList<unsigned> {1083}));
    CKorvoConfig::CDESCR& authors = list(0);
    authors.AddItemRaw("A", false);
    EXPECT_EQ(authors.ContextMenuEntries().first().first, 1082u) << "the standard row is no candidate";

    owner->commands.clear();
    EXPECT_TRUE(authors.OnKeydown(Qt::Key_Return));
    // An unhandled key returns false and sends nothing, so it leaves no entry in the commands
    // compared below.
    EXPECT_FALSE(authors.OnKeydown(Qt::Key_A));
    EXPECT_TRUE(authors.OnKeydown(Qt::Key_Delete));
    // The owner's delete took the list's last row, whose clear tells the owner once more.
    EXPECT_EQ(owner->commands, (QList<unsigned> {1084, 1082, 1082}));
}

TEST_F(KorvoList, ComboEntriesKeepBracketsOfTheNameAndTakeTheKeyAtTheEnd)
{
    struct Case
    {
        const char* entry;
        const char* text;
        const char* key;
    };
    // Only a bracket group that closes the text is a key, and it is cut off with the blank before
    // it. Earlier brackets stay in the name, and an entry that is nothing but a group has an empty
    // text.
    const Case cases[] = {
        {"Office [Legal] [OL]", "Office [Legal]", "OL"},
        {"Anna Berg [AB]", "Anna Berg", "AB"},
        {"Anna Berg", "Anna Berg", ""},
        {"x [a] y", "x [a] y", ""},
        {"a ] b [", "a ] b [", ""},
        {"[VIS]", "", "VIS"},
    };
    for (const Case& c : cases) {
        // The old content must be overwritten even when the entry has no key, or a caller would go
        // on with the key of an earlier entry.
        QString key = "stale";
        EXPECT_EQ(KorvoLists::SplitComboKey(c.entry, &key), c.text) << c.entry;
        EXPECT_EQ(key, c.key) << c.entry;
    }

    CKorvoConfig::CDESCR& typists = list(1);
    typists.PostFillComboBox();
    owner->box(1)->addItem("Office [Legal] [OL]");
    // Index 0 is the hint from PostFillComboBox, so the added entry is at index 1.
    owner->box(1)->setCurrentIndex(1);
    QString key;
    const int row = typists.AddComboItem(false, nullptr, &key);
    EXPECT_EQ(typists.GetItemText(row), "Office [Legal]");
    EXPECT_EQ(key, "OL");
    owner->box(1)->setCurrentIndex(0);
    EXPECT_EQ(typists.AddComboItem(false), -1) << "the hint is no choice";
}

TEST_F(KorvoList, ConversionsBetweenTheFileAndTheLists)
{
    // In order: reading an entry fills the cache that writing it back uses.
    struct Case
    {
        QString (*convert)(const QString&);
        QString in;
        QString out;
    };
    const QString juergen = QString::fromUtf8("J\u00fcrgen M\u00fcller"), tina = QString::fromUtf8("Tina Y\u00fcksel");
    // The visitor entry shows the cache at work: it is displayed as [VIS] alone, yet written back
    // with its name. [XY] was never read, so its key serves as the name too. TY becomes a name in
    // the typist conversion but stays a bracketed key in the author one.
    const Case cases[] = {
        {&CKorvoConfig::_Ini2AuthorDisplay, juergen + ",JM", juergen},
        {&CKorvoConfig::_Ini2AuthorDisplay, "Visitor,VIS", "[VIS]"},
        {&CKorvoConfig::_Ini2AuthorDisplay, tina + ",TY", "[TY]"},
        {&CKorvoConfig::_Ini2TypistDisplay, tina + ",TY", tina},
        {&CKorvoConfig::_Ini2AuthorDisplay, "", none()},
        {&CKorvoConfig::_UserDisplay2Ini, "[VIS]", "Visitor,VIS"},
        {&CKorvoConfig::_UserDisplay2Ini, juergen, juergen + ",JM"},
        {&CKorvoConfig::_UserDisplay2Ini, "[XY]", "XY,XY"},
        {&CKorvoConfig::_UserDisplay2Ini, none(), ""},
        {&CKorvoConfig::_UserDisplay2Ident, "Anna Berg", "AB"},
        {&CKorvoConfig::_UserDisplay2Ident, "Office [Legal]", "OL"},
        {&CKorvoConfig::_UserDisplay2Ident, "[VIS]", "VIS"},
        {&CKorvoConfig::_UserDisplay2Ident, none(), ""},
        {&CKorvoConfig::_UserDisplay2Ident, "Somebody", "Somebody"},
        {&CKorvoConfig::_UserDisplay2Name, "[VIS]", "Visitor"},
        {&CKorvoConfig::_UserDisplay2Name, "[XY]", "XY"},
        {&CKorvoConfig::_UserDisplay2Name, "Anna Berg", "Anna Berg"},
        {&CKorvoConfig::_Ini2Display, "", none()},
        {&CKorvoConfig::_Ini2Display, "Brief", "Brief"},
        {&CKorvoConfig::_Display2Ini, none(), ""},
        {&CKorvoConfig::_Display2Ini, "Brief", "Brief"},
    };
    int i = 0;
    for (const Case& c : cases) EXPECT_EQ(c.convert(c.in), c.out) << "case " << i++ << ": " << qPrintable(c.in);
}

TEST_F(KorvoList, PriorityChoices)
{
    struct Case
    {
        const char* ident;
        int prio;
        QStringList choices;
        int index;
    };
    QStringList from3, from1;
    for (int p = 3; p <= 15; ++p) from3.append(QString::number(p));
    for (int p = 1; p <= 15; ++p) from1.append(QString::number(p));
    // A stored priority outside the user's choices is inserted in numeric order, and the result is
    // its index. For JM the choices are 3 to 15: a stored 1 goes in front at index 0, 5 is at 5 -
    // 3 = 2, and 16 follows the 13 others at index 13.
    const Case cases[] = {
        {"JM", 1, QStringList {"1"} + from3, 0},
        {"JM", 5, from3, 2},
        {"JM", 3, from3, 0},
        {"JM", 16, from3 + QStringList {"16"}, 13}, // kept as stored, not the first choice
        {"HM", 16, {"16"}, 0},
        {"HM", 4, {"4", "16"}, 0},
        {"NOBODY", 15, from1, 14},
        {"NOBODY", 16, from1 + QStringList {"16"}, 15},
    };
    for (const Case& c : cases) {
        // Filled beforehand to show that FillPrioArray replaces the content instead of adding to
        // it.
        QStringList choices {"stale"};
        EXPECT_EQ(model->FillPrioArray(choices, c.ident, c.prio), c.index) << c.ident << " " << c.prio;
        EXPECT_EQ(choices, c.choices) << c.ident << " " << c.prio;
    }
}

TEST_F(KorvoList, AuthorRowsGoThereAndBack)
{
    CMMCContainer::CAuthor a = author("JM", "TY", "Brief", "Vertrieb", 16);
    // author() has no parameter for this field. It has to come back from UserFromUI below, so it
    // must survive the trip through the row.
    a.m_strNoRef = "0815";
    ASSERT_TRUE(model->UserToUI(-1, a, false));
    const int row = list(0).GetItem(QString::fromUtf8("J\u00fcrgen M\u00fcller"));
    ASSERT_GE(row, 0);
    EXPECT_EQ(list(0).m_List.GetItemText(row, COL_TYPIST), QString::fromUtf8("Tina Y\u00fcksel"));
    EXPECT_EQ(list(0).m_List.GetItemText(row, COL_PRIO), "16");
    EXPECT_GE(list(1).GetItem(QString::fromUtf8("Tina Y\u00fcksel")), 0) << "the typist list offers the value";
    EXPECT_GE(list(3).GetItem("Vertrieb"), 0);
    // After UserToUI the current list is the group list, not the author list. Code that then acts
    // on the current list works on the groups.
    EXPECT_EQ(model->Current(), 3);
    // The expected colours are computed from the list's own palette, so the check does not depend
    // on the desktop's colour scheme.
    const KorvoLists::ColorPair dim = KorvoLists::DimmedColors(list(0).m_List.palette());
    QColor text, back;
    list(0).m_List.GetDrawColors(row, COL_GROUP, text, back);
    EXPECT_EQ(text, dim.text);
    EXPECT_EQ(back, dim.back);

    CMMCContainer::CAuthor back_;
    ASSERT_TRUE(model->UserFromUI(row, back_));
    EXPECT_EQ(back_.m_strIdent, "JM");
    EXPECT_EQ(back_.m_strName, QString::fromUtf8("J\u00fcrgen M\u00fcller"));
    // The cell shows the typist's name, and UserFromUI turns it back into the ident.
    EXPECT_EQ(back_.m_strTypist, "TY");
    EXPECT_EQ(back_.m_strWorkType, "Brief");
    EXPECT_EQ(back_.m_strGroup, "Vertrieb");
    EXPECT_EQ(back_.m_strNoRef, "0815");
    EXPECT_EQ(back_.m_nPrio, 16);

    // Rows beyond 20 are never read, however many the list holds.
    list(0).m_nMaxItems = 1;
    // Limit 1 lifts the maximum, so all 24 rows fit in addition to the author already there.
    for (int i = 0; i < 24; ++i) list(0).AddItemRaw(QString("[U%1]").arg(i), false);
    // Makes sure that row 21 exists, so that its refusal below comes from the reading limit and
    // not from a missing row.
    ASSERT_GT(list(0).m_List.GetItemCount(), 21);
    EXPECT_TRUE(model->UserFromUI(20, back_));
    // Even a refused read resets the author. What row 20 left in back_ is gone: the ident is empty
    // and the priority is 16.
    EXPECT_FALSE(model->UserFromUI(21, back_));
    EXPECT_EQ(back_.m_nPrio, 16);
    EXPECT_TRUE(back_.m_strIdent.isEmpty());
}

TEST_F(KorvoList, ColourBlend)
{
    struct Case
    {
        QColor a;
        int wa;
        QColor b;
        int wb;
        QColor out;
    };
    // Each channel is the weighted mean, rounded down: (128 * 1 + 255 * 10) / 11 = 243.45 gives
    // 243, and (255 * 3 + 0 * 1) / 4 = 191.25 gives 191.
    const Case cases[] = {
        {Qt::black, 1, Qt::white, 1, QColor(127, 127, 127)},
        {QColor(128, 128, 128), 1, Qt::white, 10, QColor(243, 243, 243)},
        {QColor(10, 20, 30), 1, QColor(11, 21, 31), 1, QColor(10, 20, 30)},
        {QColor(255, 0, 0), 3, QColor(0, 0, 255), 1, QColor(191, 0, 63)},
    };
    for (const Case& c : cases) EXPECT_EQ(KorvoLists::Blend(c.a, c.wa, c.b, c.wb), c.out) << qPrintable(c.out.name());

    QPalette p;
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(100, 100, 100));
    p.setColor(QPalette::Active, QPalette::ButtonText, QColor(0, 0, 0));
    p.setColor(QPalette::Active, QPalette::Base, QColor(210, 210, 210));
    const KorvoLists::ColorPair dim = KorvoLists::DimmedColors(p);
    // Disabled text and button text in equal parts: (100 + 0) / 2 = 50.
    EXPECT_EQ(dim.text, QColor(50, 50, 50));
    // One part disabled text to ten parts base: (100 + 10 * 210) / 11 = 200.
    EXPECT_EQ(dim.back, QColor(200, 200, 200));
}

TEST_F(KorvoList, WritingASubListOverItsLimitTellsWhichValuesWereDropped)
{
    // 18 authors; the standard one has no work type, the others W01..W17; the list adds W18..W24.
    CKorvoConfig::CDESCR& authors = list(0);
    CKorvoConfig::CDESCR& workTypes = list(2);
    for (int i = 0; i < 18; ++i) {
        // Rows are put straight into the widgets here and below, because AddItemRaw would refuse
        // work types beyond the limit of 20 and the overflow could not arise.
        authors.m_List.InsertItem(i, QString("A%1").arg(i));
        authors.m_List.SetItemText(i, COL_WORKTYPE, i == 0 ? none() : QString("W%1").arg(i, 2, 10, QChar('0')));
    }
    // The standard row is recognised by its bold first column, so this makes author 0 the
    // standard.
    authors.m_List.SetBold(0, 0, true);
    for (int i = 1; i <= 24; ++i) workTypes.m_List.InsertItem(i - 1, QString("W%1").arg(i, 2, 10, QChar('0')));
    // The list has 24 rows; the 25th item is the empty work type of the standard author, which
    // takes a place of its own when written.
    EXPECT_EQ(workTypes.GetNumItems(), 25);

    const QString ini = dir.file("HVConf.ini");
    ASSERT_TRUE(testsupport::writeFile(ini, "[WORK_TYPE]\r\nNAME1=Old\r\n[DEVICE]\r\nVOLUME=3\r\n"));
    // Dropping values is reported by a prompt but still counts as success. Of 25 items 21 are
    // kept, the empty one and W01 to W20, so the four dropped values are ones no author uses.
    EXPECT_TRUE(workTypes.WriteIniItems(ini));
    ASSERT_EQ(sink.prompts().size(), 1);
    EXPECT_EQ(sink.last().text,
        "Work type: 25 items selected, 21 allowed!\r\n Items removed:\r\n\tW24\r\n\tW23\r\n\tW22\r\n\tW21");
    EXPECT_EQ(sink.last().buttons, QList<int> {1});

    platform::IniFile file(ini, platform::IniFile::Encoding::Windows1252);
    // The fallback differs from the expected text, so this proves that NAME1 exists with an empty
    // value. It holds the standard author's entry and shifts W01 to NAME2.
    EXPECT_EQ(file.string("WORK_TYPE", "NAME1", "missing"), "");
    EXPECT_EQ(file.string("WORK_TYPE", "NAME2", ""), "W01");
    EXPECT_EQ(file.string("WORK_TYPE", "NAME21", ""), "W20");
    // Getting the fallback back shows that no key was written past the 21 allowed.
    EXPECT_EQ(file.string("WORK_TYPE", "NAME22", "none"), "none");
    // Writing the list must leave the other sections of the file alone.
    EXPECT_EQ(file.string("DEVICE", "VOLUME", ""), "3");

    sink.clear();
    EXPECT_FALSE(workTypes.WriteIniItems(dir.file("no-such-folder/HVConf.ini"))) << "a failed write is reported";
}
