// The administration page of a recorder's lists, offscreen, on a card folder in its own mount table
// whose files the card writers made (Windows-1252, accented names).
#include "cards/CMountTable.h"
#include "devconfig/CBegleitzettelCfgViewAdmin.h"
#include "devconfig/tests/DevconfigFixture.h"
#include "dictfile/DictationHeader.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>

namespace {

using Page = CBegleitzettelCfgViewAdmin;
using KorvoLists::COL_GROUP;
using KorvoLists::COL_PRIO;
using KorvoLists::COL_TYPIST;

// Both names are held as Unicode here, while the card files hold each umlaut as one Windows-1252
// byte, so comparing them with what the page shows also tests the decoding.
const QString kJuergen = QString::fromUtf8("J\u00fcrgen M\u00fcller");
const QString kTina = QString::fromUtf8("Tina Y\u00fcksel");

// Reset runs before the assignments, so fields without a parameter here keep the values Reset
// gives them. The typist is passed as the short code, such as TY, and not as the name the page
// displays.
CMMCContainer::CAuthor makeAuthor(const QString& ident, const QString& name, const QString& typist,
    const QString& workType, const QString& group, const QString& number, int prio)
{
    CMMCContainer::CAuthor a;
    a.Reset();
    a.m_strIdent = ident;
    a.m_strName = name;
    a.m_strTypist = typist;
    a.m_strWorkType = workType;
    a.m_strGroup = group;
    a.m_strNoRef = number;
    a.m_nPrio = prio;
    return a;
}

// A test first calls writeCard, or writes a single section itself, then insertCard, then open.
// Files changed after open would not be what the page loaded. The helpers reach the page's four
// lists by index: 0 authors, 1 typists, 2 work types, 3 groups.
struct ListsPage : DevconfigFixture
{
    QString root, head, conf;
    std::unique_ptr<Page> page;

    void SetUp() override
    {
        DevconfigFixture::SetUp();
        makeCard(root, head, conf);
        // A fatal assertion in a called function leaves only that function, so SetUp has to ask
        // for it. Steps added below this line then run only with a complete card folder.
        if (HasFatalFailure()) return;
    }
    void TearDown() override
    {
        // The page goes first, while the application it was given still has its card and copies.
        // The path must be emptied before CheckMmc, which then looks again and finds no card from
        // this test; the mount table and the base fixture follow.
        page.reset();
        devconfigApp().RemoveTempCopies();
        CMMCContainer::SetPathMMC(QString());
        devconfigApp().CheckMmc(true, false);
        CMountTable::SetPath(QString());
        DevconfigFixture::TearDown();
    }

    // Authors 1, 2 and 4 (profiles USER2 and USER4, no third author), typists, work types, a group and
    // the device profile, as the card writers put them.
    void writeCard()
    {
        using C = CMMCContainer;
        // The index counts from zero, so 0, 1 and 3 write authors 1, 2 and 4, and skipping 2 makes
        // the gap at which reading stops. Priority 16 lies above the choices the page offers, to
        // show that a stored value survives loading.
        ASSERT_TRUE(
            C::AuthorToIni(0, makeAuthor("JM", kJuergen, "TY", "Brief", "Vertrieb", "7", 16), head, conf, false));
        ASSERT_TRUE(C::AuthorToIni(1, makeAuthor("AB", "Anna Berg", "TZ", "Bericht", "", "", 1), head, conf, false));
        ASSERT_TRUE(C::AuthorToIni(3, makeAuthor("VIS", "Visitor", "", "", "", "", 5), head, conf, false));
        // Each entry is a name, a comma and the short code that authors refer to. The first
        // author's TY therefore has to appear on the page as Tina's full name.
        ASSERT_TRUE(C::WriteSectionOfEntries("TYPISTLIST", CFiles {kTina + ",TY", "Theo Zorn,TZ"}, conf, true));
        ASSERT_TRUE(C::WriteSectionOfEntries("WORK_TYPE", CFiles {"Brief", "Bericht"}, conf, true));
        ASSERT_TRUE(C::WriteSectionOfEntries("GROUP", CFiles {"Vertrieb"}, conf, true));
        C::CAuthorData device;
        // This value serves as a marker: a new author's profile that also reads 5 must have been
        // copied from the device profile.
        device.m_mapProperties.insert("VOLUME", "5");
        device.m_mapSilent.insert("MICMUTE", "1");
        device.m_strSection = C::DEFAULT_USER;
        ASSERT_TRUE(C::DataToIni(conf, device));
        // Checks the raw bytes, since reading the file back through the same code could hide a
        // wrong encoding. A hex escape runs on through every hex digit that follows; here it ends
        // because r and l are none, but a name with a letter from a to f after the umlaut would
        // need a split literal.
        ASSERT_TRUE(testsupport::readFile(conf).contains("J\xFCrgen M\xFCller,JM"));
    }
    void insertCard()
    {
        // The path has to be set before CheckMmc, which looks for the card there.
        CMMCContainer::SetPathMMC(root);
        ASSERT_TRUE(devconfigApp().CheckMmc(true, false));
    }
    void open()
    {
        // The new page is constructed before the assignment destroys the previous one, so with a
        // page already open both exist for a moment. CreatePage does the loading whose result the
        // tests then read.
        page = std::make_unique<Page>(&devconfigApp());
        ASSERT_TRUE(page->CreatePage());
    }

    CXListCtrl& list(int i) { return page->m_Descr[size_t(i)].m_List; }
    QStringList column(int i, int c = 0)
    {
        QStringList out;
        for (int r = 0; r < list(i).GetItemCount(); ++r) out.append(list(i).GetItemText(r, c));
        return out;
    }
    // A negative result means the text is not in the list, and the tests use it to prove that an
    // entry is gone.
    int row(int i, const QString& text) { return page->m_Descr[size_t(i)].GetItem(text); }
    void select(int i, const QString& text)
    {
        // The row is looked up by text on each call because adding or deleting entries can shift
        // the indexes.
        const int r = row(i, text);
        ASSERT_GE(r, 0) << qPrintable(text);
        CKorvoListDescr::SelectRow(list(i), r);
    }
    QComboBox* combo(int id) { return qobject_cast<QComboBox*>(page->GetDlgItem(id)); }
    void choose(int id, const QString& text)
    {
        QComboBox* box = combo(id);
        const int at = box->findText(text);
        // Entry 0 is the hint, so a real choice has an index of at least 1, and findText gives -1
        // for a missing text.
        ASSERT_GT(at, 0) << qPrintable(text);
        box->setCurrentIndex(at);
        // QComboBox emits activated only for a user's choice, not for setCurrentIndex, so the
        // signal is sent by hand to make the page act.
        emit box->activated(at);
        EXPECT_EQ(box->currentIndex(), 0) << "the hint shows again";
    }
    // Qt ignores click() on a disabled button, so a button that is wrongly disabled shows up as a
    // missing effect in the expectations that follow.
    void click(int id) { qobject_cast<QAbstractButton*>(page->GetDlgItem(id))->click(); }
    void key(QWidget* target, int code)
    {
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
        // sendEvent delivers directly and returns after the handler has run, so the result can be
        // checked at once and a list needs no keyboard focus.
        QCoreApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &release);
    }
    bool enabled(int id) { return page->GetDlgItem(id)->isEnabled(); }
    // Names are taken from the profiles and not from the visible rows, and repeats are kept, so a
    // second profile for the same author can be counted.
    QStringList filedNames()
    {
        QStringList names;
        for (const auto& d : page->m_mapAuthorData) names.append(d.m_strAuthorName);
        return names;
    }
};

// For comparisons in which row order does not matter. Repeated entries collapse into one, so a
// test that cares about duplicates must count rows instead.
QSet<QString> asSet(const QStringList& list)
{
    return QSet<QString>(list.begin(), list.end());
}

// The controls that are enabled only with a loaded card. Among them 1066, 1203 and 1198 are the
// combo boxes for authors, typists and work types, 1272 gives the selected author the selected
// typist, and 1281 and 1284 delete the selected author and group.
const int kListControls[]
    = {1066, 1203, 1198, 1199, 1265, 1266, 1267, 1268, 1273, 1272, 1278, 1275, 1281, 1282, 1283, 1284};

} // namespace

TEST_F(ListsPage, WithoutACardOrItsFilesOnlyTheEmptyItemsShowAndNothingCanBeChanged)
{
    // The first round has no card at all. In the second the card is found, as insertCard asserts,
    // but one of its files is gone, and the page must report the same result.
    for (const bool card : {false, true}) {
        if (card) {
            writeCard();
            ASSERT_TRUE(QFile::remove(head));
            insertCard();
        }
        open();
        EXPECT_EQ(page->LastLoadResult(), Page::LOAD_NO_CARD);
        EXPECT_EQ(column(Page::L_AUTOR), QStringList {"[DICT]"});
        for (int i = 1; i < 4; ++i) EXPECT_EQ(column(i), QStringList {none()}) << i;
        for (int id : kListControls) EXPECT_FALSE(enabled(id)) << id;
        for (int id : {1477, 1155, 1157}) EXPECT_FALSE(enabled(id)) << id;
        // A failed load leaves no working copies behind and asks the user nothing.
        EXPECT_TRUE(devconfigApp().TempCopies().empty());
        EXPECT_TRUE(sink.prompts().isEmpty());
    }
}

TEST_F(ListsPage, ShowsTheCardsListsAndLeavesTheCardAlone)
{
    writeCard();
    // Taken before the card is inserted, so a write during detection, loading or display would
    // show as a difference at the end.
    const QByteArray before = testsupport::readFile(conf);
    insertCard();
    open();
    ASSERT_EQ(page->LastLoadResult(), Page::LOAD_OK);

    // Authors are read up to the first gap; the fourth comes in only by its list entry, without values.
    EXPECT_EQ(asSet(column(0)), (QSet<QString> {"[DICT]", kJuergen, "Anna Berg", "[VIS]"}));
    // An empty text, not the none() entry: this author's record was never read, so there are no
    // values to show.
    EXPECT_EQ(list(0).GetItemText(row(0, "[VIS]"), COL_TYPIST), "");
    EXPECT_EQ(page->m_Descr[0].GetStandardItemText(), kJuergen);
    const int jm = row(0, kJuergen);
    EXPECT_EQ(list(0).GetItemText(jm, COL_TYPIST), kTina);
    EXPECT_EQ(list(0).GetItemText(jm, 2), "Brief");
    EXPECT_EQ(list(0).GetItemText(jm, COL_GROUP), "Vertrieb");
    EXPECT_EQ(list(0).GetItemText(jm, 4), "7");
    EXPECT_EQ(list(0).GetItemText(jm, COL_PRIO), "16") << "above the user's choices, kept as stored";
    CMMCContainer::CAuthor back;
    // The way back from row to record: the displayed typist name must turn into the code TY again,
    // and priority 16 must come through unchanged.
    ASSERT_TRUE(page->UserFromUI(jm, back));
    EXPECT_EQ(back.m_strIdent, "JM");
    EXPECT_EQ(back.m_strName, kJuergen);
    EXPECT_EQ(back.m_strTypist, "TY");
    EXPECT_EQ(back.m_nPrio, 16);
    EXPECT_EQ(list(0).GetItemText(row(0, "Anna Berg"), COL_TYPIST), "Theo Zorn");

    EXPECT_EQ(asSet(column(1)), (QSet<QString> {kTina, "Theo Zorn", none()}));
    EXPECT_EQ(asSet(column(2)), (QSet<QString> {"Brief", "Bericht", none()}));
    EXPECT_EQ(asSet(column(3)), (QSet<QString> {"Vertrieb", none()}));

    QComboBox* authors = combo(1066);
    // The last two names are not on the card, so the box offers more than the card's own authors.
    for (const QString& name : {kJuergen, QString("Anna Berg"), QString("Office [Legal]"), QString("Hugo Max")})
        EXPECT_GE(authors->findText(name), 1) << qPrintable(name);
    for (const QString& name : {QString("Dummy Author"), kTina, none()})
        EXPECT_LT(authors->findText(name), 0) << qPrintable(name) << ": no dummy users, no typists";
    EXPECT_GE(combo(1203)->findText(kTina), 1);
    EXPECT_LT(combo(1203)->findText("Hugo Max"), 0);
    EXPECT_GE(combo(1203)->findText(none()), 1);
    EXPECT_GE(combo(1198)->findText("Gutachten"), 1);
    EXPECT_EQ(combo(1066)->currentIndex(), 0);

    // The first author has no numbered profile; the numbers 2 and 4 match the authors' positions
    // on the card.
    EXPECT_EQ(page->m_mapAuthorData.keys(), (QStringList {"DEFAULT_USER", "USER2", "USER4"}));
    EXPECT_EQ(page->m_Typists.m_First.m_strIdent, "TY");
    EXPECT_EQ(page->GetAuthorID(), "JM");
    EXPECT_EQ(page->GetAuthorName(), kJuergen);
    EXPECT_EQ(page->GetSchreibkraftID(), "") << "sub-lists have no standard entry";

    for (int id : kListControls) EXPECT_TRUE(enabled(id)) << id;
    for (int id : {1477, 1155, 1157}) EXPECT_TRUE(enabled(id)) << id;
    EXPECT_EQ(devconfigApp().TempCopies().size(), 2u);
    EXPECT_EQ(testsupport::readFile(conf), before) << "nothing reaches the card before a send";
}

TEST_F(ListsPage, ACardWithoutAuthorsShowsThePlaceholderAsStandard)
{
    // Only a group is written, which is enough for the load to succeed with no author found. The
    // placeholder in row 0 then has to serve as the standard entry.
    ASSERT_TRUE(CMMCContainer::WriteSectionOfEntries("GROUP", CFiles {"Vertrieb"}, conf, true));
    insertCard();
    open();
    ASSERT_EQ(page->LastLoadResult(), Page::LOAD_OK);
    EXPECT_EQ(column(0), QStringList {"[DICT]"});
    EXPECT_EQ(page->m_Descr[0].GetStandardItem(), 0);
}

TEST_F(ListsPage, NewAuthorsGetAProfileOfTheirOwnAboveEveryTakenNumber)
{
    writeCard();
    insertCard();
    open();
    const int rows = list(0).GetItemCount();
    choose(1066, kJuergen);
    EXPECT_EQ(list(0).GetItemCount(), rows) << "an author already listed changes nothing";
    // Three profiles: the device's, USER2 and USER4. Numbering by count would give the next one 4
    // and overwrite the Visitor's, which is why the highest taken number decides.
    EXPECT_EQ(page->m_mapAuthorData.size(), 3);

    // The card holds USER2 and USER4: the new author's profile is USER5, and USER4 keeps its author.
    choose(1066, "Office [Legal]");
    const int office = row(0, "Office [Legal]");
    ASSERT_GE(office, 0) << "a name with brackets is taken whole";
    EXPECT_EQ(list(0).GetItemText(office, COL_TYPIST), none());
    EXPECT_EQ(list(0).GetItemText(office, COL_PRIO), "2");
    CMMCContainer::CAuthor back;
    ASSERT_TRUE(page->UserFromUI(office, back));
    EXPECT_EQ(back.m_strIdent, "OL");
    EXPECT_EQ(page->m_mapAuthorData.keys(), (QStringList {"DEFAULT_USER", "USER2", "USER4", "USER5"}));
    EXPECT_EQ(page->m_mapAuthorData["USER4"].m_strAuthorName, "Visitor");
    const CMMCContainer::CAuthorData& added = page->m_mapAuthorData["USER5"];
    EXPECT_EQ(added.m_strAuthorName, "Office [Legal]");
    EXPECT_EQ(added.m_strSection, "USER5");
    EXPECT_EQ(added.m_mapProperties.value("VOLUME"), "5") << "copied from the device profile";
}

TEST_F(ListsPage, AnAuthorRemovedAndAddedAgainKeepsOneProfile)
{
    writeCard();
    insertCard();
    open();
    // Anna Berg comes from the card with a profile, Hugo Max is added here first. Two rounds each
    // show that re-adding finds the earlier profile instead of filing another.
    for (const QString& name : {QString("Anna Berg"), QString("Hugo Max")}) {
        if (row(0, name) < 0) choose(1066, name);
        for (int round = 0; round < 2; ++round) {
            select(0, name);
            click(1281);
            EXPECT_LT(row(0, name), 0) << qPrintable(name);
            choose(1066, name);
            EXPECT_GE(row(0, name), 0) << qPrintable(name);
        }
        EXPECT_EQ(filedNames().count(name), 1) << qPrintable(name);
    }
    // The card's three profiles plus one for Hugo Max.
    EXPECT_EQ(page->m_mapAuthorData.size(), 4);
}

TEST_F(ListsPage, SubListsSetAndClearTheAuthorsValues)
{
    writeCard();
    insertCard();
    open();
    select(0, kJuergen);
    select(1, "Theo Zorn");
    // The button works on both selections together, the author in list 0 and the typist in list 1,
    // so both have to be made first. Anna Berg had this typist already and must stay as she was.
    click(1272);
    EXPECT_EQ(list(0).GetItemText(row(0, kJuergen), COL_TYPIST), "Theo Zorn");
    EXPECT_EQ(list(0).GetItemText(row(0, "Anna Berg"), COL_TYPIST), "Theo Zorn");

    select(3, "Vertrieb");
    // Deleting a group also clears it in the author rows that used it, so no author is left with a
    // value the list no longer has.
    click(1284);
    EXPECT_EQ(list(0).GetItemText(row(0, kJuergen), COL_GROUP), none());
    EXPECT_EQ(column(3), QStringList {none()});

    choose(1198, "Gutachten");
    EXPECT_GE(row(2, "Gutachten"), 0) << "adding to a sub-list only offers the value";
    EXPECT_EQ(list(0).GetItemText(row(0, kJuergen), 2), "Brief");
}

TEST_F(ListsPage, KeysOnTheListsAndTheClosedComboBoxes)
{
    writeCard();
    insertCard();
    open();
    // A popup counts as visible only when its window is shown, so the later checks on the combo
    // box need this.
    page->show();

    // Delete on the placeholder resets its columns instead of removing it.
    const int placeholder = row(0, "[DICT]");
    CKorvoListDescr::SelectRow(list(0), placeholder);
    select(1, "Theo Zorn");
    click(1272);
    ASSERT_EQ(list(0).GetItemText(row(0, "[DICT]"), COL_TYPIST), "Theo Zorn");
    select(0, "[DICT]");
    key(&list(0), Qt::Key_Delete);
    ASSERT_GE(row(0, "[DICT]"), 0);
    EXPECT_EQ(list(0).GetItemText(row(0, "[DICT]"), COL_TYPIST), none());

    select(0, "Anna Berg");
    // Return makes the selected author the standard entry. Deleting that same author next tests
    // that the page is not left without one.
    key(&list(0), Qt::Key_Return);
    EXPECT_EQ(page->m_Descr[0].GetStandardItemText(), "Anna Berg");
    select(0, "Anna Berg");
    key(&list(0), Qt::Key_Delete);
    EXPECT_LT(row(0, "Anna Berg"), 0);
    EXPECT_EQ(page->m_Descr[0].GetStandardItem(), 0) << "the first row takes the deleted standard's place";

    QComboBox* box = combo(1066);
    box->setFocus();
    key(box, Qt::Key_H);
    // A closed QComboBox would by default jump to its last entry on End. Here the index must stay
    // on the hint, as only an entry picked from the opened list counts as a choice.
    key(box, Qt::Key_End);
    EXPECT_EQ(box->currentIndex(), 0);
    EXPECT_FALSE(box->view()->isVisible());
    key(box, Qt::Key_Down);
    EXPECT_TRUE(box->view()->isVisible());
    box->hidePopup();
    EXPECT_EQ(box->currentIndex(), 0);
}

TEST_F(ListsPage, ClosingThePageLeavesTheRunningContainerAndItsCopies)
{
    writeCard();
    insertCard();
    open();
    // A copy of the list, so that it still holds the old paths if the application changes its own.
    const CFiles copies = devconfigApp().TempCopies();
    ASSERT_EQ(copies.size(), 2u);
    const int exits = devconfigApp().exitCalls;
    page.reset();
    EXPECT_EQ(devconfigApp().exitCalls, exits);
    // With the arguments false, false the answer comes without the path being set again, so the
    // card known before the page closed must still be known.
    EXPECT_TRUE(devconfigApp().CheckMmc(false, false)) << "the card is still reported";
    EXPECT_EQ(devconfigApp().TempCopies(), copies);
    for (const QString& copy : copies) EXPECT_TRUE(QFile::exists(copy)) << qPrintable(copy);

    // A second page on the same card works on the same copies.
    open();
    EXPECT_EQ(page->LastLoadResult(), Page::LOAD_OK);
    EXPECT_EQ(devconfigApp().TempCopies(), copies);
    EXPECT_EQ(page->m_Descr[0].GetStandardItemText(), kJuergen);
}
