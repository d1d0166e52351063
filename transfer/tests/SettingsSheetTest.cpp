// The settings sheet offscreen: its page tree, the user's own folders added, renamed and removed, the
// context menu, and a run that is confirmed or cancelled.
#include "SettingsTestSupport.h"
#include "transfer/settings/CEigenschaften.h"
#include "controls/MenuTemplate.h"
#include "controls/ResUtils.h"
#include "transfer/settings/CSettingsSheet.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QTreeWidget>

namespace {
// The tests build the settings sheet over a CVessikonData, call the handlers that the tree and the
// menu would reach, and check tree labels and stored entries together. Changes reach the data at
// once, before OK, so cancelling works only if the caller hands over a copy, as the test of
// RunSettingsSheet does. The tree is sorted, so items are found by label and not by position. The
// resource test stands apart and checks the language modules the sheet draws on.
QStringList texts(const QTreeWidgetItem* parent)
{
    QStringList list;
    for (int i = 0; i < parent->childCount(); ++i) list << parent->child(i)->text(0);
    return list;
}

// Looks at direct children only and returns null if none has exactly this text, which the tests
// also use to show that a folder is gone.
QTreeWidgetItem* child(const QTreeWidgetItem* parent, const QString& text)
{
    for (int i = 0; i < parent->childCount(); ++i) {
        if (parent->child(i)->text(0) == text) return parent->child(i);
    }
    return nullptr;
}

// The item's rectangle is in viewport coordinates, so the viewport has to do the mapping, not the
// tree. The item must be visible: under a collapsed parent it has no usable rectangle.
QPoint globalPoint(QTreeWidget* tree, QTreeWidgetItem* item)
{
    return tree->viewport()->mapToGlobal(tree->visualItemRect(item).center());
}
} // namespace

class SettingsSheetTest : public SettingsTest
{
protected:
    // Being a member of the fixture, it outlives the sheets in the test bodies, which are given
    // its address.
    CVessikonData data;

    void SetUp() override
    {
        SettingsTest::SetUp();
        // The blanks around Letters must not show up in the tree, and the missing SUBFOLDER_B
        // leaves a gap between two named subfolders.
        ASSERT_TRUE(testsupport::writeFile(selectIni, "[KORVO7]\r\nSUBFOLDER_A= Letters \r\nSUBFOLDER_C=Memos\r\n"));
        data.Load(&settings);
        // The user's folders start at index 13. These two are stored in the reverse of their
        // sorted order, so the tree cannot pass by simply following the indices. The count of 15
        // covers 0 to 14.
        data.SetFolderName(13, QStringLiteral("smith"));
        data.SetFolderName(14, QStringLiteral("Adams"));
        data.SetDirCount(15);
    }

    // Each page is checked against its tree item: the item data is the page's index.
    static void expectItemsMatchPages(CSettingsSheet& sheet)
    {
        QTreeWidget* tree = sheet.GetPageTreeControl();
        // A std::function because the lambda calls itself through the captured name, which a plain
        // auto variable would not allow.
        std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* item) {
            const int page = item->data(0, TreePropSheet::CTreePropSheet::kPageRole).toInt();
            // Pages of another type give a null cast and are passed over, as are entries below 13,
            // which are not the user's folders.
            if (auto* entry = qobject_cast<CEigenschaften*>(sheet.GetPage(page)); entry && entry->GetIndex() >= 13) {
                EXPECT_EQ(entry->Data()->GetFolderName(entry->GetIndex()), item->text(0));
            }
            for (int i = 0; i < item->childCount(); ++i) walk(item->child(i));
        };
        for (int i = 0; i < tree->topLevelItemCount(); ++i) walk(tree->topLevelItem(i));
    }
};

TEST_F(SettingsSheetTest, TreeHoldsEveryPageInOrder)
{
    CSettingsSheet sheet(&data, QStringLiteral("Settings"));
    ASSERT_TRUE(sheet.Create());
    QTreeWidget* tree = sheet.GetPageTreeControl();
    ASSERT_TRUE(tree);
    QStringList top;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) top << tree->topLevelItem(i)->text(0);
    EXPECT_EQ(top, (QStringList {"General", "Copies", "Mail", "DSS", "Other recorders"}));
    QTreeWidgetItem* card = sheet.CardNode();
    ASSERT_TRUE(card);
    // The recorder's subfolders first, then A to F, then the user's folders, each group sorted.
    EXPECT_EQ(texts(card), (QStringList {"Letters", "Memos", "A", "B", "C", "D", "E", "F", "Adams", "smith"}));
    EXPECT_EQ(sheet.GlobalPages(), 3);
    // Three global pages and the two named recorder subfolders, Letters and Memos, come first: 3 +
    // 2 = 5. Without those two it is 3.
    EXPECT_EQ(sheet.FirstSourcePage(), 5);
    EXPECT_EQ(sheet.FirstUserPage(), 12);
    EXPECT_EQ(data.GetSrcActive(8), 0) << "a recorder subfolder without a name is off";
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    ASSERT_EQ(sheet.GetTreeDefaultImages().size(), 2);
    EXPECT_FALSE(sheet.GetTreeDefaultImages()[0].isNull());
    EXPECT_FALSE(sheet.GetPage(0)->GetIcon().isNull());
    expectItemsMatchPages(sheet);
    sheet.PressButton(CPropertySheet::PSBTN_CANCEL);
}

TEST_F(SettingsSheetTest, WithoutTheGroupDefinitionFileNoRecorderPages)
{
    // Has to happen before Create, which builds the pages, and after SetUp, which writes the file.
    QFile::remove(selectIni);
    CSettingsSheet sheet(&data, QStringLiteral("Settings"));
    ASSERT_TRUE(sheet.Create());
    EXPECT_EQ(texts(sheet.CardNode()), (QStringList {"A", "B", "C", "D", "E", "F", "Adams", "smith"}));
    EXPECT_EQ(sheet.FirstSourcePage(), 3);
    sheet.PressButton(CPropertySheet::PSBTN_CANCEL);
}

TEST_F(SettingsSheetTest, FoldersAreAddedRenamedAndRemoved)
{
    CSettingsSheet sheet(&data, QStringLiteral("Settings"));
    ASSERT_TRUE(sheet.Create());
    QTreeWidget* tree = sheet.GetPageTreeControl();
    QTreeWidgetItem* card = sheet.CardNode();

    // The commands act on the context item, which a right click would set, so it is set by hand
    // before each one.
    sheet.SetContextItem(card);
    sheet.OnAddFolder();
    // Adding from one of the user's folders still puts the new one directly under the card, beside
    // Adams and not below it.
    sheet.SetContextItem(child(card, "Adams"));
    sheet.OnAddFolder();
    // Closes a label editor that may be open on the new, current item, so the proposed name stays.
    tree->closePersistentEditor(tree->currentItem());
    EXPECT_EQ(data.GetFolderName(15), QStringLiteral("New folder"));
    EXPECT_EQ(data.GetFolderName(16), QStringLiteral("New folder (1)"));
    // The count is the highest used index plus one: 13 and 14 were there, 15 and 16 are new.
    EXPECT_EQ(data.GetDirCount(), 17);
    EXPECT_EQ(data.GetSrcActive(16), 1);
    ASSERT_TRUE(child(card, "New folder (1)"));
    EXPECT_EQ(tree->currentItem(), child(card, "New folder (1)"));
    EXPECT_EQ(qobject_cast<CEigenschaften*>(sheet.GetActivePage())->GetIndex(), 16);
    expectItemsMatchPages(sheet);

    // Labels: only the user's folders, never another's name (its own in another case included), never a
    // name that climbs or holds a separator.
    QTreeWidgetItem* smith = child(card, "smith");
    EXPECT_FALSE(sheet.OnBeginLabelEdit(child(card, "Letters")));
    EXPECT_FALSE(sheet.OnBeginLabelEdit(child(card, "A")));
    EXPECT_TRUE(sheet.OnBeginLabelEdit(smith));
    struct Case
    {
        QString name;
        // The expected message numbers; an empty name is refused without any.
        QList<int> messages;
    };
    const Case refused[]
        = {{"SMITH", {11098}}, {"adams", {11098}}, {"..", {11086}}, {".", {11086}}, {"a/b", {11086}}, {"", {}}};
    for (const Case& c : refused) {
        // Prompts pile up in the sink, so each row starts with an empty one.
        sink.clear();
        EXPECT_FALSE(sheet.OnEndLabelEdit(smith, c.name)) << qPrintable(c.name);
        EXPECT_EQ(messages(), c.messages) << qPrintable(c.name);
        EXPECT_EQ(smith->text(0), QStringLiteral("smith"));
    }
    EXPECT_EQ(data.GetFolderName(13), QStringLiteral("smith"));
    EXPECT_TRUE(sheet.OnEndLabelEdit(smith, QStringLiteral("Baker")));
    EXPECT_EQ(data.GetFolderName(13), QStringLiteral("Baker"));
    // The first eight children are the two recorder subfolders and A to F. The renamed folder has
    // moved to its sorted place.
    EXPECT_EQ(texts(card).mid(8), (QStringList {"Adams", "Baker", "New folder", "New folder (1)"}));
    expectItemsMatchPages(sheet);

    // Removing a folder below the highest leaves NDIRS; the highest lowers it.
    const int pages = sheet.GetPageCount();
    sheet.SetContextItem(child(card, "Adams"));
    sheet.OnRemoveFolder();
    EXPECT_EQ(sheet.GetPageCount(), pages - 1);
    EXPECT_FALSE(child(card, "Adams"));
    EXPECT_TRUE(data.GetFolderName(14).isEmpty()) << "the page took its entry along";
    // Index 16 is still in use, so the count stays at 17 and the emptied entry 14 remains as a
    // gap.
    EXPECT_EQ(data.GetDirCount(), 17);
    // Removing a page moves the later ones down by one, so the page index kept in each tree item
    // has to follow.
    expectItemsMatchPages(sheet);
    sheet.SetContextItem(child(card, "New folder (1)"));
    sheet.OnRemoveFolder();
    // With 16 gone, 15 is the highest used index, which gives 16.
    EXPECT_EQ(data.GetDirCount(), 16);
    EXPECT_EQ(tree->currentItem(), child(card, "New folder")) << "the previous sibling";
    expectItemsMatchPages(sheet);
    // The card's own folders cannot be removed.
    sheet.SetContextItem(child(card, "B"));
    // Calls the command directly, past the disabled menu item, so the handler itself has to
    // refuse.
    sheet.OnRemoveFolder();
    EXPECT_TRUE(child(card, "B"));
    sheet.PressButton(CPropertySheet::PSBTN_CANCEL);
}

TEST_F(SettingsSheetTest, ContextMenuOnlyUnderTheCard)
{
    CSettingsSheet sheet(&data, QStringLiteral("Settings"));
    ASSERT_TRUE(sheet.Create());
    QTreeWidget* tree = sheet.GetPageTreeControl();
    QTreeWidgetItem* card = sheet.CardNode();
    // The children need to be visible for globalPoint to find them.
    card->setExpanded(true);

    sheet.OnContextMenu(globalPoint(tree, tree->topLevelItem(0)));
    EXPECT_FALSE(sheet.ContextMenu()) << "no menu on the general page";
    EXPECT_FALSE(sheet.ContextItem());

    // Returns the enabled state of each command, adding first and removing second, or an empty
    // list without a menu. The popup is hidden again so that the next call can open its own.
    const auto menuItems = [&](QTreeWidgetItem* item) {
        sheet.OnContextMenu(globalPoint(tree, item));
        EXPECT_EQ(sheet.ContextItem(), item);
        QList<bool> on;
        if (QMenu* bar = sheet.ContextMenu()) {
            for (QAction* a : bar->actions().first()->menu()->actions()) on << a->isEnabled();
            bar->actions().first()->menu()->hide();
        }
        return on;
    };
    EXPECT_EQ(menuItems(child(card, "Letters")), (QList<bool> {true, false}));
    EXPECT_EQ(menuItems(card), (QList<bool> {true, false}));
    // Has to be the last of the three: the context item it leaves behind is the one the triggered
    // remove command deletes.
    EXPECT_EQ(menuItems(child(card, "smith")), (QList<bool> {true, true}));
    // The menu's commands reach the sheet.
    sheet.ContextMenu()->actions().first()->menu()->actions().at(1)->trigger();
    EXPECT_FALSE(child(card, "smith"));
    sheet.PressButton(CPropertySheet::PSBTN_CANCEL);
}

// The main window's settings command: the sheet on a copy, taken back and saved only on OK.
TEST_F(SettingsSheetTest, CancelDropsEveryChangeAndOkSavesThem)
{
    // Only the sheet itself is really shown; any other prompt is answered with OK, so none can
    // stop the run.
    platform::FunctionSink showSheet([](const platform::Prompt& p) {
        return p.source == QLatin1String("CSettingsSheet") ? platform::PromptSink::ShowToUser : int(platform::IDOK);
    });
    platform::SinkGuard guard(&showSheet);
    const auto run = [&](bool confirm) {
        // Queued before RunSettingsSheet is entered, because that call returns only once the sheet
        // is closed. The event loop running meanwhile carries out the steps.
        QTimer::singleShot(0, [confirm] {
            // The sheet is created inside RunSettingsSheet, so it has to be looked up among the
            // top-level windows.
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* sheet = qobject_cast<CSettingsSheet*>(w);
                if (!sheet || !sheet->isVisible()) continue;
                sheet->SetContextItem(sheet->CardNode());
                sheet->OnAddFolder();
                sheet->GetPageTreeControl()->closePersistentEditor(sheet->GetPageTreeControl()->currentItem());
                sheet->PressButton(confirm ? CPropertySheet::PSBTN_OK : CPropertySheet::PSBTN_CANCEL);
            }
        });
        // The sheet writes into the data it is given straight away, so Cancel means dropping this
        // copy. On OK it replaces the original before saving.
        CVessikonData copy(data);
        if (!RunSettingsSheet(nullptr, copy, QStringLiteral("Settings"))) return false;
        data = copy;
        return data.Save(&settings);
    };
    // Saved once up front, so that the file compared after Cancel was written by the same routine.
    ASSERT_TRUE(data.Save(&settings));
    const QByteArray before = testsupport::readFile(settings);
    EXPECT_FALSE(run(false));
    EXPECT_TRUE(data.GetFolderName(15).isEmpty());
    EXPECT_EQ(testsupport::readFile(settings), before);

    EXPECT_TRUE(run(true));
    EXPECT_EQ(data.GetFolderName(15), QStringLiteral("New folder"));
    EXPECT_EQ(data.GetFolderName(13), QStringLiteral("smith")) << "the pages going did not reset the taken copy";
    EXPECT_EQ(data.GetDirCount(), 16);
    // Loaded afresh from the file, to show that the changes were written and not just held in
    // memory.
    CVessikonData saved;
    saved.Load(&settings);
    EXPECT_EQ(saved.GetFolderName(15), QStringLiteral("New folder"));
    EXPECT_EQ(saved.GetFolderName(13), QStringLiteral("smith"));
}

TEST_F(SettingsSheetTest, LabelsAreEditedInTheTree)
{
    CSettingsSheet sheet(&data, QStringLiteral("Settings"));
    ASSERT_TRUE(sheet.Create());
    QTreeWidget* tree = sheet.GetPageTreeControl();
    QTreeWidgetItem* card = sheet.CardNode();
    // Returns false if the tree opens no editor for the item; a null text confirms the label
    // unchanged.
    const auto editTo = [&](QTreeWidgetItem* item, const QString* text) {
        tree->setCurrentItem(item);
        tree->editItem(item);
        auto* editor = tree->viewport()->findChild<QLineEdit*>();
        if (!editor) return false;
        if (text) editor->setText(*text);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(editor, &enter);
        // The item delegate queues the commit after the Return key, so the new label arrives only
        // when posted events are delivered.
        QCoreApplication::sendPostedEvents();
        // A general sendPostedEvents leaves deferred deletions waiting, so they are asked for by
        // type. Otherwise the next call could find the old line edit.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the closed editor
        return true;
    };
    EXPECT_FALSE(editTo(child(card, "B"), nullptr)) << "the card's folders keep their names";
    ASSERT_TRUE(editTo(child(card, "smith"), nullptr));
    // The folder's own name counts as taken, so a check of the unchanged label would bring up
    // message 11098.
    EXPECT_TRUE(sink.prompts().isEmpty()) << "an unchanged label is no new name";
    const QString zed = QStringLiteral("Zed");
    ASSERT_TRUE(editTo(child(card, "smith"), &zed));
    EXPECT_EQ(data.GetFolderName(13), zed);
    EXPECT_EQ(texts(card).last(), zed);
    sheet.PressButton(CPropertySheet::PSBTN_CANCEL);
}

// Both language modules carry the sheet's resources; the card's node reads "DSS" in each.
TEST(SettingsSheetResources, EveryLanguageHasThem)
{
    for (const char* name : {"/Resource.rcc", "/Resource_DE.rcc"}) {
        SCOPED_TRACE(name);
        const auto module = platform::ResourceModule::open(testsupport::binaryDir() + name);
        ASSERT_TRUE(module);
        EXPECT_EQ(ResUtils::LoadString(module.get(), 10240), QStringLiteral("DSS"));
        EXPECT_EQ(ResUtils::LoadString(module.get(), 10246), QStringLiteral("DSS::F"));
        // 4053 is the context menu; the other numbers are dialog templates.
        for (unsigned id : {3100u, 3101u, 4040u, 4045u, 4046u, 4053u})
            EXPECT_FALSE((id == 4053 ? module->menu(id) : module->dialogTemplate(id)).isEmpty()) << id;
        for (unsigned id : {10058u, 11086u, 11098u, 11131u, 11506u, 11510u, 14015u, 14017u})
            EXPECT_FALSE(ResUtils::LoadString(module.get(), id).isEmpty()) << id;
        std::unique_ptr<QMenu> menu(ParseMenuTemplate(module->menu(4053)));
        // Checked with ASSERT because the next line follows the same chain of pointers.
        ASSERT_TRUE(menu && !menu->actions().isEmpty() && menu->actions().first()->menu());
        const QList<QAction*> items = menu->actions().first()->menu()->actions();
        ASSERT_EQ(items.size(), 2);
        // The command number travels in the action's data, and removing has to stay second, where
        // the context menu test triggers it.
        EXPECT_EQ(items[1]->data().toInt(), CSettingsSheet::ID_REMOVE_FOLDER);
    }
}
