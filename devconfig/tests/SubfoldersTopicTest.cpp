// The recorder subfolder names on the three hosts: the rows and their order, which names can be added,
// the commit into the global record, and a program that never saves the record showing them read-only.
#include "controls/CPropertySheet.h"
#include "controls/FrameView.h"
#include "devconfig/CKorvoSubfoldersUIBase.h"
#include "devconfig/SubfolderRows.h"
#include "devconfig/tests/DevconfigFixture.h"
#include "platform/IniFile.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QTreeWidget>

#include <functional>
#include <memory>

namespace subfolders_topic_test {

// The three hosts use the same control ids, which lets one set of helpers drive them all.
enum : int { IDC_NAME = 2803, IDC_LIST = 986, IDC_ADD = 2802, IDC_DELETE = 2801 };

// One opened host of the topic, driven as a user drives it.
struct Host
{
    // Returns the widget in which the control ids are looked up, whichever host it belongs to.
    std::function<QWidget*()> topic;
    std::function<void()> commit;
    // Owns what the other two functions may hold only as bare pointers. Copies of a Host share it,
    // and the widgets stay valid until the last copy is gone.
    std::shared_ptr<void> keep;

    // The result is null if the id is missing or the control is not a W; the helpers below use it
    // unchecked, so the type must match.
    template<class W = QWidget> W* control(int id) const { return qobject_cast<W*>(GetDlgItem(topic(), id)); }
    QStringList rows() const
    {
        QStringList out;
        auto* list = control<QTreeWidget>(IDC_LIST);
        for (int i = 0; i < list->topLevelItemCount(); ++i) out << list->topLevelItem(i)->text(0);
        return out;
    }
    void select(int row) const
    {
        auto* list = control<QTreeWidget>(IDC_LIST);
        // Cleared first so that exactly one row is selected, since the delete button depends on
        // the selection.
        list->clearSelection();
        list->topLevelItem(row)->setSelected(true);
    }
    // setText emits textChanged just as typing does, so the add button is brought up to date
    // before this returns.
    void type(const QString& text) const { control<QLineEdit>(IDC_NAME)->setText(text); }
    bool enabled(int id) const { return control(id)->isEnabled(); }
    void click(int id) const { control<QAbstractButton>(id)->click(); }
};

Host openPage()
{
    auto sheet = std::make_shared<CPropertySheet>(QStringLiteral("Settings"));
    auto* page = new CKorvoSubfoldersPropPage;
    sheet->AddPage(page);
    sheet->Create();
    // A shared_ptr runs its deleter even when it holds a null pointer, so this one serves purely
    // as a cleanup action. The captured sheet keeps the sheet alive until the page has been
    // deleted.
    auto keep = std::shared_ptr<void>(nullptr, [sheet, page](void*) { delete page; });
    return {[page] { return page; }, [sheet] { sheet->PressButton(CPropertySheet::PSBTN_APPLYNOW); }, keep};
}
Host openDialog()
{
    auto dialog = std::make_shared<CKorvoSubfoldersDialog>();
    // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void.
    EXPECT_TRUE(dialog->Create());
    dialog->show();
    return {[dialog] { return dialog.get(); },
        [dialog] { qobject_cast<QAbstractButton*>(GetDlgItem(dialog.get(), DlgId::IDOK))->click(); }, dialog};
}
Host openView()
{
    auto frame = std::make_shared<CFrameWnd>();
    CCreateContext context;
    context.m_pNewViewClass = RUNTIME_CLASS(CKorvoSubfoldersView);
    QWidget* view = frame->CreateView(&context);
    EXPECT_TRUE(view);
    frame->show();
    // The view is held as a bare pointer, so the frame is what has to be kept.
    return {[view] { return view; }, [view] { qobject_cast<QAbstractButton*>(GetDlgItem(view, DlgId::IDOK))->click(); },
        frame};
}

const struct
{
    const char* name;
    Host (*open)();
} kHosts[] = {{"page", openPage}, {"dialog", openDialog}, {"view", openView}};

const QStringList kLetters {"A", "B", "C", "D", "E", "F"};

// Data runs from the group file into the application's global record, from there into the rows of
// a host, and back into the record on commit. A host must therefore be opened after names() has
// filled the record.
struct Subfolders : DevconfigFixture
{
    QString selectIni() const { return devconfigApp().GetSelectPath(); }
    CGGlobalData::CSubfolders& set() { return devconfigApp().GetGlobalData().GetSubfolders(); }
    // The names as the group file holds them, read into the record.
    void names(const QStringList& list)
    {
        QStringList lines;
        // The key's letter follows the position: the first name goes to SUBFOLDER_A, the 26th to
        // SUBFOLDER_Z, so a list must not be longer than 26.
        for (int i = 0; i < list.size(); ++i)
            lines << QStringLiteral("SUBFOLDER_%1=%2").arg(QChar(u'A' + i)).arg(list[i]);
        ASSERT_TRUE(platform::IniFile(selectIni()).writeSection(QStringLiteral("KORVO7"), lines));
        set().Read(selectIni());
    }
    QStringList recordNames()
    {
        QStringList out;
        for (const QString& n : set().GetAll()) out << n;
        return out;
    }
    void TearDown() override
    {
        // The flag and the record belong to the application object, not to this fixture, so they
        // are put back here for the tests that follow.
        devconfigApp().configReadOnly = false;
        set().Clear();
        DevconfigFixture::TearDown();
    }
};

TEST(SubfolderRows, LettersAndOrder)
{
    const struct
    {
        // Only a single letter from A to F, in either case, is a fixed row. G is an ordinary name,
        // and an accented A does not count as A.
        const char* row;
        bool fixed;
    } kinds[] = {{"A", true}, {"f", true}, {"G", false}, {"Z", false}, {"AB", false}, {"", false}, {"\u00c4", false}};
    for (const auto& k : kinds) EXPECT_EQ(devconfig::IsFixedSubfolder(QString::fromUtf8(k.row)), k.fixed) << k.row;
    QStringList rows {"C", "gamma", "A", "beta", "F", "Alpha", "B", "E", "D", "G"};
    std::stable_sort(rows.begin(), rows.end(), devconfig::SubfolderRowLess);
    // Ordinary names come first, ordered without regard to case, then the fixed letters. G
    // therefore stands between beta and gamma, not after F.
    EXPECT_EQ(rows, QStringList({"Alpha", "beta", "G", "gamma", "A", "B", "C", "D", "E", "F"}));
}

TEST_F(Subfolders, RowsOnEveryHost)
{
    for (const auto& h : kHosts) {
        names({});
        {
            // The inner block closes this host before the record is filled with other names.
            Host o = h.open();
            EXPECT_EQ(o.rows(), kLetters) << h.name;
            for (int row : {0, 5}) {
                o.select(row);
                EXPECT_FALSE(o.enabled(IDC_DELETE)) << h.name;
            }
        }
        // A name the record holds that is no file name is not shown.
        names({"beta", "Alpha", "gamma", "bad:name"});
        Host o = h.open();
        EXPECT_EQ(o.rows(), QStringList({"Alpha", "beta", "gamma"}) + kLetters) << h.name;
        o.select(1);
        EXPECT_TRUE(o.enabled(IDC_DELETE)) << h.name;
        // Three valid names take rows 0 to 2, so row 3 is the fixed letter A, which cannot be
        // deleted.
        o.select(3);
        EXPECT_FALSE(o.enabled(IDC_DELETE)) << h.name;
    }
}

TEST_F(Subfolders, WhichNamesCanBeAdded)
{
    names({"Alpha"});
    Host o = openDialog();
    const struct
    {
        const char* typed;
        bool addable;
    } cases[] = {
        {"b", false},
        {"B", false},
        {"alpha", false},
        {"G", true},
        {"Z", true},
        {"Letters", true},
        {"a:b", false},
        {"a\\b", false},
        {"", false},
    };
    for (const auto& c : cases) {
        o.type(QString::fromUtf8(c.typed));
        EXPECT_EQ(o.enabled(IDC_ADD), c.addable) << c.typed;
    }
    // Added in order, the field emptied.
    o.type("Memo");
    o.click(IDC_ADD);
    EXPECT_EQ(o.rows(), QStringList({"Alpha", "Memo"}) + kLetters);
    EXPECT_EQ(o.control<QLineEdit>(IDC_NAME)->text(), "");
    // With 26 names nothing more can be added.
    QStringList many;
    for (int i = 0; i < 26; ++i) many << QStringLiteral("N%1").arg(i, 2, 10, QChar(u'0'));
    names(many);
    Host full = openDialog();
    // 26 names, N00 to N25, plus the six fixed letters, which do not count towards the limit.
    EXPECT_EQ(full.rows().size(), 32);
    full.type("Another");
    EXPECT_FALSE(full.enabled(IDC_ADD));
}

TEST_F(Subfolders, CommitReplacesTheRecordsNamesAndItsWriteKeepsOtherWorkstations)
{
    // These fill SUBFOLDER_A to SUBFOLDER_C, which leaves D free for the other workstation below.
    names({"beta", "Alpha", "bad:name"});
    Host o = openDialog();
    o.type("Zeta");
    o.click(IDC_ADD);
    o.select(1); // beta
    o.click(IDC_DELETE);
    EXPECT_EQ(o.rows(), QStringList({"Alpha", "Zeta"}) + kLetters);
    o.commit();
    // The invalid name was never shown as a row, so the commit drops it along with beta.
    EXPECT_EQ(recordNames(), QStringList({"Alpha", "Zeta"}));
    // Meanwhile another workstation added a name.
    platform::IniFile(selectIni()).setValue("KORVO7", "SUBFOLDER_D", "Post");
    ASSERT_EQ(devconfigApp().GetGlobalData().Write(selectIni()), 1);
    CGGlobalData::CSubfolders reread;
    reread.Read(selectIni());
    // A fresh object shows what the file holds. The write removed beta and kept Post, which this
    // record had never seen, so it does more than replace the section with its own names.
    EXPECT_EQ(reread.GetAll(), (CFiles {"Alpha", "Post", "Zeta"}));
}

TEST_F(Subfolders, ReadOnlyShowsAndChangesNothing)
{
    // Round 0 sets the flag on the dialog itself, round 1 makes the application's configuration
    // read-only. Both must have the same effect.
    for (int how = 0; how < 2; ++how) {
        names({"Alpha"});
        devconfigApp().configReadOnly = how == 1;
        auto dialog = std::make_shared<CKorvoSubfoldersDialog>();
        // Set before Create, so that the controls are already built read-only.
        dialog->m_bReadOnly = how == 0;
        ASSERT_TRUE(dialog->Create());
        dialog->show();
        Host o {[dialog] { return dialog.get(); },
            [dialog] { qobject_cast<QAbstractButton*>(GetDlgItem(dialog.get(), DlgId::IDOK))->click(); }, dialog};
        // Memo would be a valid new name and row 0 is a deletable one, so the buttons can be
        // disabled only because of the read-only state.
        o.type("Memo");
        o.select(0);
        EXPECT_FALSE(o.enabled(IDC_NAME)) << how;
        EXPECT_FALSE(o.enabled(IDC_ADD)) << how;
        EXPECT_FALSE(o.enabled(IDC_DELETE)) << how;
        set().Add("Added elsewhere in memory");
        // The rows on screen lack the name just added to the record. Had OK written them back,
        // that name would be lost.
        o.commit();
        EXPECT_EQ(recordNames(), QStringList({"Added elsewhere in memory", "Alpha"})) << how;
    }
}

} // namespace subfolders_topic_test
