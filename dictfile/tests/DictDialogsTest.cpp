// The dictation dialogs driven as a user would: the file-name edit, the folder browser on a fixture
// tree with a simulated mount table, the plug-in copy, the start-up question, the folder properties and
// the protocol list.
#include "dictfile/dialogs/CDProtocolList.h"
#include "dictfile/dialogs/CDlgDVEigenschaften.h"
#include "dictfile/dialogs/CDlgGetPath.h"
#include "dictfile/dialogs/CDlgPlugin.h"
#include "dictfile/dialogs/CDlgStartUp.h"
#include "dictfile/dialogs/CEditDssFileName.h"
#include "dictfile/dialogs/IProtocolList.h"
#include "dictfile/DssServices.h"

#include "controls/CListCtrl2.h"
#include "controls/CProgressDlg.h"
#include "controls/SubclassDlgItem.h"
#include "platform/GuiBridge.h"
#include "platform/MessageCodes.h"
#include "platform/MountTable.h"
#include "platform/ResourceModule.h"
#include "testsupport/TestSupport.h"
#include "dictfile/tests/DialogTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using dlgtest::onNextDialog;

// Lets choosers show (the tests drive them) and records every other prompt, answering OK.
class ShowingSink
{
public:
    // Holds the prompts in the order they came. Choosers are not among them, so an empty list
    // means that no warning or question was raised.
    QList<platform::Prompt> messages;

private:
    // ShowToUser lets the real dialog appear, where the timer of onNextDialog finds it as the
    // active modal widget. Any other prompt is stored and answered with IDOK without a window, so
    // a warning cannot stall a test that has nobody to click it away.
    int answer(const platform::Prompt& p)
    {
        if (p.kind == QLatin1String("chooser")) return platform::PromptSink::ShowToUser;
        messages << p;
        return platform::IDOK;
    }
    // The lambda holds this and the guard holds the sink's address, so the object must stay where
    // it was built. The member order matters too: the guard is declared last and therefore
    // destroyed first, while the sink it points to still exists.
    platform::FunctionSink m_sink {[this](const platform::Prompt& p) { return answer(p); }};
    platform::SinkGuard m_guard {&m_sink};
};

// Controls carry their numeric id as object name, so id 1045 is looked up as "1045", at any depth
// below w. The result is null if no such child has type T; most callers use it unchecked, so an id
// must exist with the type asked for.
template<class T = QWidget> T* control(QWidget* w, int id)
{
    return w->findChild<T*>(QString::number(id));
}

// Handling one event can post others, as a focus change does, hence several rounds instead of one.
// It does not wait for time to pass: a timer that is not yet due stays pending.
void pump()
{
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

class DictDialogsUi : public dlgtest::ResourceSuite
{
protected:
    // These settings belong to no object and would outlast the test. Left in place, they would
    // point the next test at a table inside this test's temporary folder. Resetting them is
    // harmless for tests that simulated no mounts.
    void TearDown() override
    {
        platform::MountTable::SetPath({});
        platform::MountTable::SetUserMediaFolders({});
    }

    // Missing parents are created as well, and an existing folder is no error. The returned path
    // is the full one, which the dialogs need.
    QString mkdir(const QString& rel)
    {
        const QString p = m_dir.file(rel);
        QDir().mkpath(p);
        return p;
    }
    // Parent folders are made first because writing a file does not create them. The default
    // content "x" is relied on: the plug-in dialog test reads it back to tell the first copy from
    // a newer one.
    QString touch(const QString& rel, const QByteArray& data = "x")
    {
        const QString p = m_dir.file(rel);
        QDir().mkpath(QFileInfo(p).path());
        testsupport::writeFile(p, data);
        return p;
    }
    // The order of the fields counts, since simulateMounts unpacks them by position and passes
    // them on to mountLine.
    struct Mount
    {
        int id;
        const char* dev;
        const char* point;
        const char* type;
        const char* source;
    };
    // These mount points exist only as lines in the table; no folder is created for them. The ids
    // go on from the five mounts that simulateMounts writes itself.
    static constexpr Mount foreignMounts[] = {
        {6, "7:3", "/tmp/other-process/image", "vfat", "/dev/loop3"},
        {7, "7:4", "/srv/images/disk", "ext4", "/dev/loop4"},
        {8, "8:49", "/media/someone-else/STICK", "vfat", "/dev/sdd1"},
        {9, "0:52", "/tmp/other-process/share", "cifs", "//fs9/private"},
    };
    // Builds a line in the format of Linux's mountinfo: id, parent, device, root, mount point,
    // options, a lone dash, type, source, super options. Spaces separate the fields, so one inside
    // the mount point is written as \040. Id 3 on "/t/my card" with device 8:17 gives "3 1 8:17 /
    // /t/my\040card rw - vfat /dev/sdb1 rw".
    static QByteArray mountLine(int id, const char* dev, const QString& point, const char* type, const char* source)
    {
        QByteArray escaped = point.toUtf8();
        escaped.replace(" ", "\\040");
        return QByteArray::number(id) + " 1 " + dev + " / " + escaped + " rw - " + type + ' ' + source + " rw\n";
    }
    // The fixture tree and a mount table: the card is a block-device mount, two network mounts (the test's
    // folder stands as the user's media folder). Mounts that are not the user's: another process's loop
    // images and share, another user's stick.
    void simulateMounts()
    {
        // Nothing is really mounted: ordinary folders stand where the table claims mounts, so that
        // the browser has something to list there.
        mkdir("card/Dict/Sub/Deep");
        mkdir("card/Other");
        mkdir("net/office");
        mkdir("net/export");
        QByteArray table = mountLine(1, "8:1", "/", "ext4", "/dev/sda1");
        table += mountLine(2, "0:5", "/proc", "proc", "proc");
        table += mountLine(3, "8:17", m_dir.file("card"), "vfat", "/dev/sdb1");
        table += mountLine(4, "0:50", m_dir.file("net/office"), "cifs", "//fs1/office");
        // The two network sources use different notations, "//fs1/office" for cifs and
        // "fs2:/export" for nfs4. Both must yield a server name, which is why the servers test
        // expects two entries below the network item.
        table += mountLine(5, "0:51", m_dir.file("net/export"), "nfs4", "fs2:/export");
        for (const auto& [id, dev, point, type, source] : foreignMounts)
            table += mountLine(id, dev, QString::fromLatin1(point), type, source);
        touch("mountinfo", table);
        // The table file is complete before the path is set, and both calls have to precede
        // OnInitDialog, which builds the tree from the mounts.
        platform::MountTable::SetPath(m_dir.file("mountinfo"));
        platform::MountTable::SetUserMediaFolders({m_dir.path()});
    }
    // Looks at direct children only and wants the exact text. The tests expand network items
    // before searching them.
    static QTreeWidgetItem* child(QTreeWidgetItem* item, const QString& text)
    {
        for (int i = 0; i < item->childCount(); ++i)
            if (item->child(i)->text(0) == text) return item->child(i);
        return nullptr;
    }
    // Part of the text is enough here, unlike in child. That makes the checks for absence
    // stricter, but a short text such as "/" would match the first item containing a slash.
    static QTreeWidgetItem* top(QTreeWidget* tree, const QString& text)
    {
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            if (tree->topLevelItem(i)->text(0).contains(text)) return tree->topLevelItem(i);
        return nullptr;
    }

    // googletest builds a new fixture object for each test, so the same relative names can be used
    // again without meeting files of an earlier test.
    testsupport::TempDir m_dir;
    ShowingSink m_sink;
};

// ---- file-name edit ----

TEST_F(DictDialogsUi, FileNameEditJoinsFolderAndAddsTheExtension)
{
    const QString memo = touch("dict/memo.dss");
    CEditDssFileName edit;
    // The edit shows the bare name and keeps the folder apart; GetFile joins the two again.
    edit.SetFile(memo);
    EXPECT_EQ(edit.text(), "memo.dss");
    EXPECT_EQ(edit.GetFile(), memo);
    struct
    {
        const char* typed;
        const char* file;
    } cases[] = {{"memo2", "memo2.dss"}, {"memo2.ds2", "memo2.ds2"}, {"MEMO3.DS2", "MEMO3.DS2"}};
    // A name without extension gets .dss, while a given .ds2 stays, in whatever case it was typed.
    // "memo2" thus becomes dict/memo2.dss, in the folder of the file set before.
    for (const auto& c : cases) {
        edit.setText(c.typed);
        EXPECT_EQ(edit.GetFile(), m_dir.file("dict/") + c.file) << c.typed;
    }
    // An empty edit passes Validate and yet yields an empty path, not the bare folder. A result of
    // 1 is therefore no proof that there is a file name.
    edit.setText(QString());
    EXPECT_EQ(edit.GetFile(), QString());
    EXPECT_EQ(edit.Validate(true), 1);

    // In a dialog's template it takes the template edit's place.
    QDialog dialog;
    auto* templateEdit = new QLineEdit(&dialog);
    templateEdit->setObjectName("1200");
    // Created without a parent; once it has replaced the template edit it is found below the
    // dialog, so the dialog deletes it and the test must not.
    auto* own = new CEditDssFileName;
    own->SetFile(memo);
    ASSERT_TRUE(SubclassDlgItem(own, 1200, &dialog));
    EXPECT_EQ(control<CEditDssFileName>(&dialog, 1200), own);
    EXPECT_EQ(own->text(), "memo.dss");
    // A plain QLineEdit allows 32767 characters, so this limit does not come from the template
    // edit.
    EXPECT_EQ(own->maxLength(), 256);
    EXPECT_TRUE(own->isReadOnly());
}

TEST_F(DictDialogsUi, FileNameEditRefusesTakenAndForeignNames)
{
    touch("dict/memo.dss");
    touch("dict/taken.ds2");
    CEditDssFileName edit;
    edit.SetFile(m_dir.file("dict/memo.dss"));
    // The edit starts read-only, as the test before shows, and CanEdit(1) opens it for typing.
    edit.CanEdit(1);
    edit.setText("taken"); // its .ds2 twin exists
    EXPECT_EQ(edit.Validate(true), 0);
    // A refused name is replaced by a free one with a counter before the extension. Validate still
    // returns 0 for that call, so the user sees the new name first; the second call accepts it.
    EXPECT_EQ(edit.text(), "taken#0.dss");
    EXPECT_EQ(edit.Validate(true), 1);
    edit.setText("MEMO.dss"); // the file itself
    EXPECT_EQ(edit.Validate(true), 1);

    // Each of these names contains a slash. "a/b.dss" would even stay below the folder and is
    // refused all the same. GetFile returns nothing for them either, so a caller that skips
    // Validate gets no path from them.
    for (const char* bad : {"../x", "a/b.dss", "sub/../../memo"}) {
        edit.setText(bad);
        EXPECT_EQ(edit.Validate(true), 0) << bad;
        EXPECT_EQ(edit.GetFile(), QString()) << bad;
    }
}

TEST_F(DictDialogsUi, FileNameEditChecksWhenTheFocusLeavesExceptForCancel)
{
    touch("dict/memo.dss");
    touch("dict/taken.dss");
    QDialog dialog;
    auto* edit = new CEditDssFileName(&dialog);
    auto* other = new QLineEdit(&dialog);
    auto* cancel = new QPushButton("Cancel", &dialog);
    // The object name carries the control id, as in the real dialogs; the other line edit has
    // none.
    cancel->setObjectName("2");
    edit->SetFile(m_dir.file("dict/memo.dss"));
    edit->CanEdit(1);
    dialog.show();
    // Keyboard focus is only given within an active window. Without activation and the pump, the
    // focus changes below would not happen, hence the assertion before the real checks.
    dialog.activateWindow();
    pump();
    edit->setFocus();
    pump();
    ASSERT_TRUE(edit->hasFocus());

    edit->setText("taken");
    cancel->setFocus();
    pump();
    EXPECT_EQ(edit->text(), "taken"); // Cancel skips the check
    // The unchecked text is still there, so going back and leaving for the other edit runs the
    // check on the same "taken".
    edit->setFocus();
    pump();
    other->setFocus();
    pump();
    EXPECT_EQ(edit->text(), "taken#0.dss");
    // After a failed check the focus comes back and the substitute is selected, ready to be typed
    // over.
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_EQ(edit->selectedText(), "taken#0.dss");

    edit->Reset();
    EXPECT_TRUE(edit->isReadOnly());
    EXPECT_EQ(edit->focusPolicy() & Qt::TabFocus, 0);
    // CanEdit(1) returns 0 here although it has just made the edit writable, so its result must
    // not be read as the new state.
    EXPECT_EQ(edit->CanEdit(1), 0);
    EXPECT_FALSE(edit->isReadOnly());
}

// ---- folder browser ----

TEST_F(DictDialogsUi, FolderBrowserExpandsToTheDeepestExistingFolder)
{
    simulateMounts();
    CDlgGetPath dialog(QStringLiteral("Pick a folder"), nullptr);
    // Neither Gone nor More exists, so the selection has to stop at Sub, the last part of the path
    // that does.
    dialog.SetPath(m_dir.file("card/Dict/Sub/Gone/More"));
    // Called directly instead of through DoModal, so the controls can be examined without a modal
    // loop.
    ASSERT_TRUE(dialog.OnInitDialog(true));
    QTreeWidget* tree = dialog.tree();
    EXPECT_EQ(control<QLabel>(&dialog, 1090)->text(), "Pick a folder");
    // The dialog is not shown, and isVisible would be false for all its children. isHidden tells
    // whether this control was hidden itself.
    EXPECT_TRUE(control(&dialog, 1407)->isHidden());
    EXPECT_EQ(tree->topLevelItem(0)->text(0), "/");
    ASSERT_TRUE(top(tree, m_dir.file("card")));
    EXPECT_FALSE(top(tree, "/proc"));
    for (const Mount& m : foreignMounts) EXPECT_FALSE(top(tree, QString::fromLatin1(m.point))) << m.point;
    EXPECT_EQ(tree->topLevelItem(tree->topLevelItemCount() - 1), dialog.networkItem());
    ASSERT_TRUE(tree->currentItem());
    EXPECT_EQ(tree->currentItem()->text(0), "Sub");
    EXPECT_EQ(control<QLineEdit>(&dialog, 1045)->text(), m_dir.file("card/Dict/Sub/"));
    EXPECT_TRUE(control(&dialog, 1)->isEnabled());
    // Sub was opened: its one child shows, and the empty Deep loses its expand button once opened.
    QTreeWidgetItem* deep = child(tree->currentItem(), "Deep");
    ASSERT_TRUE(deep);
    deep->setExpanded(true);
    EXPECT_EQ(deep->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicatorWhenChildless);
    // Expanding an item also makes it the current one, which is why the path below ends in Deep.
    EXPECT_EQ(tree->currentItem(), deep);

    dialog.reject();
    // GetPath follows the selection even after reject. A caller has to look at the dialog's result
    // to know whether the path was confirmed.
    EXPECT_EQ(dialog.GetPath(), m_dir.file("card/Dict/Sub/Deep/"));
}

TEST_F(DictDialogsUi, FolderBrowserRootIsKeptOnItsMountAndForgottenOnAnother)
{
    simulateMounts();
    {
        CDlgGetPath dialog(QString(), nullptr);
        // Root and start path lie on the same simulated mount, so the root becomes the only
        // top-level item, with neither "/" nor the network beside it.
        dialog.SetRootPath(m_dir.file("card/Dict"));
        dialog.SetPath(m_dir.file("card/Dict/Sub"));
        ASSERT_TRUE(dialog.OnInitDialog(true));
        ASSERT_EQ(dialog.tree()->topLevelItemCount(), 1);
        EXPECT_EQ(dialog.tree()->topLevelItem(0)->text(0), m_dir.file("card/Dict"));
        EXPECT_EQ(dialog.tree()->currentItem()->text(0), "Sub");
        dialog.accept();
        // The relative path is what remains after the root, without the trailing slash that the
        // full path has: card/Dict/Sub/ below card/Dict gives "Sub".
        EXPECT_EQ(dialog.GetRelativePath(), "Sub");
    }
    CDlgGetPath dialog(QString(), nullptr);
    dialog.SetRootPath(m_dir.file("card/Dict"));
    // The start path is on the office share and cannot be reached below the card's root. The root
    // gives way, and the full tree with its several top-level items returns.
    dialog.SetPath(m_dir.file("net/office"));
    ASSERT_TRUE(dialog.OnInitDialog(true));
    EXPECT_TRUE(dialog.rootPath().isEmpty());
    EXPECT_GT(dialog.tree()->topLevelItemCount(), 2);
    EXPECT_EQ(control<QLineEdit>(&dialog, 1045)->text(), m_dir.file("net/office/"));
}

TEST_F(DictDialogsUi, FolderBrowserServersCannotBeTakenSharesAreTheirMountPoints)
{
    simulateMounts();
    CDlgGetPath dialog(true, QString(), nullptr);
    ASSERT_TRUE(dialog.OnInitDialog(true));
    EXPECT_FALSE(control(&dialog, 1)->isEnabled()); // no start path
    QTreeWidgetItem* network = dialog.networkItem();
    // Servers are looked for after the network item has been expanded, and likewise the shares
    // after their server.
    network->setExpanded(true);
    ASSERT_EQ(network->childCount(), 2);
    QTreeWidgetItem* server = child(network, "fs1");
    ASSERT_TRUE(server);
    // A server stands for no local folder, so the path edit goes empty and neither accepting nor
    // creating a subfolder is possible.
    dialog.tree()->setCurrentItem(server);
    EXPECT_FALSE(control(&dialog, 1)->isEnabled());
    EXPECT_FALSE(control(&dialog, 1407)->isEnabled());
    EXPECT_TRUE(control<QLineEdit>(&dialog, 1045)->text().isEmpty());
    server->setExpanded(true);
    QTreeWidgetItem* share = child(server, "office");
    ASSERT_TRUE(share);
    dialog.tree()->setCurrentItem(share);
    EXPECT_TRUE(control(&dialog, 1)->isEnabled());
    EXPECT_TRUE(control(&dialog, 1407)->isEnabled());
    // The share //fs1/office is shown by the local folder it is mounted on, not by its network
    // name.
    EXPECT_EQ(control<QLineEdit>(&dialog, 1045)->text(), m_dir.file("net/office/"));
    EXPECT_EQ(dialog.GetItemPath(network), CDlgGetPath::NetworkNeighborhood());
}

// The network item speaks the program's language; the path it stands for stays the same in every one.
TEST_F(DictDialogsUi, FolderBrowserNamesTheNetworkInTheModulesLanguage)
{
    simulateMounts();
    const struct
    {
        const char* module;
        const char* text;
    } cases[] = {{"Resource.rcc", "Network Neighborhood"}, {"Resource_DE.rcc", "Netzwerkumgebung"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.module);
        const auto module = platform::ResourceModule::open(testsupport::binaryDir() + '/' + c.module);
        ASSERT_TRUE(module);
        // setCurrent receives a bare pointer. The dialog is declared after the module and so is
        // destroyed before it in each round.
        platform::ResourceModule::setCurrent(module.get());
        CDlgGetPath dialog(QString(), nullptr);
        ASSERT_TRUE(dialog.OnInitDialog(true));
        ASSERT_TRUE(dialog.networkItem());
        EXPECT_EQ(dialog.networkItem()->text(0), QString::fromUtf8(c.text));
        // The path is compared with a literal, independent of the module, so a translated item
        // text cannot slip into it.
        EXPECT_EQ(dialog.GetItemPath(dialog.networkItem()), QStringLiteral("Network Neighborhood"));
    }
    // The module of the last round ended with the loop, and the later tests of the suite expect
    // the shared one to be current.
    platform::ResourceModule::setCurrent(s_module.get());
}

TEST_F(DictDialogsUi, FolderBrowserF5RebuildsAndKeepsTheSelection)
{
    simulateMounts();
    CDlgGetPath dialog(QString(), nullptr);
    dialog.SetPath(m_dir.file("card/Dict"));
    ASSERT_TRUE(dialog.OnInitDialog(true));
    // Dict is the current item, so its parent is the card and Other is its sibling.
    QTreeWidgetItem* other = child(dialog.tree()->currentItem()->parent(), "Other");
    ASSERT_TRUE(other);
    dialog.tree()->setCurrentItem(other);
    // Made only after the tree was built, so finding it later proves that the disk was read again.
    mkdir("card/Other/Fresh");
    // Press and release are both sent, as a real keystroke would do, and the pump lets queued work
    // finish.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_F5, Qt::NoModifier);
    QApplication::sendEvent(dialog.tree(), &press);
    QApplication::sendEvent(dialog.tree(), &release);
    pump();
    QTreeWidgetItem* current = dialog.tree()->currentItem();
    ASSERT_TRUE(current);
    // After the rebuild the old pointer serves for this comparison only; the item behind it may be
    // gone.
    EXPECT_NE(current, other); // rebuilt
    EXPECT_EQ(dialog.GetItemPath(current), m_dir.file("card/Other/"));
    EXPECT_TRUE(child(current, "Fresh"));
}

TEST_F(DictDialogsUi, FolderBrowserCreatesOneSubFolderAndRefusesPaths)
{
    simulateMounts();
    CDlgGetPath dialog(true, QString(), nullptr);
    dialog.SetPath(m_dir.file("card/Dict"));
    ASSERT_TRUE(dialog.OnInitDialog(true));
    EXPECT_FALSE(control(&dialog, 1407)->isHidden());

    // Must be called before OnCreateNewSubFolder, which blocks in its name dialog; the timer fires
    // inside that dialog's event loop. The name is captured by value because the action runs after
    // typeName has returned.
    auto typeName = [](const QString& name) {
        onNextDialog([name](QWidget* d) {
            d->findChild<QLineEdit*>("980")->setText(name);
            d->findChild<QAbstractButton*>("1")->click();
        });
    };
    typeName("New");
    dialog.OnCreateNewSubFolder();
    EXPECT_TRUE(QFileInfo(m_dir.file("card/Dict/New")).isDir());
    EXPECT_TRUE(m_sink.messages.isEmpty());
    QTreeWidgetItem* current = dialog.tree()->currentItem();
    ASSERT_TRUE(current);
    // The selection stays on the parent folder, and the new one merely appears below it.
    EXPECT_EQ(dialog.GetItemPath(current), m_dir.file("card/Dict/"));
    EXPECT_TRUE(child(current, "New"));

    // A path, the parent folder and a name of 256 characters, one more than the 255 bytes that
    // common Linux file systems allow. Each must end in exactly one warning, so the list is
    // cleared in each round.
    for (const QString& bad : {QStringLiteral("a/b"), QStringLiteral(".."), QString(256, u'n')}) {
        m_sink.messages.clear();
        typeName(bad);
        dialog.OnCreateNewSubFolder();
        ASSERT_EQ(m_sink.messages.size(), 1) << bad.left(10).toStdString();
        EXPECT_EQ(m_sink.messages[0].kind, "warning");
        EXPECT_TRUE(m_sink.messages[0].text.contains("could not be created"));
    }
    // Refusing "a/b" must not leave its first part behind as a folder.
    EXPECT_FALSE(QFileInfo::exists(m_dir.file("card/Dict/a")));
}

// ---- plug-in copy ----

TEST_F(DictDialogsUi, PluginCopyGoesIntoTheCardsSystemFolderInAnyCase)
{
    mkdir("card/SYSTEM");
    const QString upper = touch("src/RECORDER.DPL", "plug-in");
    const QString other = touch("src/notes.txt");
    // Two refusals: a source that is not a .dpl file, and an empty card path.
    EXPECT_FALSE(CDlgPlugin::CopyPlugin(other, m_dir.file("card"), false));
    EXPECT_FALSE(CDlgPlugin::CopyPlugin(upper, QString(), false));

    EXPECT_TRUE(CDlgPlugin::CopyPlugin(upper, m_dir.file("card"), true));
    EXPECT_EQ(testsupport::readFile(m_dir.file("card/SYSTEM/RECORDER.DPL")), "plug-in");
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* progress = qobject_cast<CProgressDlg*>(w)) progress->PostProgressMessage(1, 0);
    pump();

    // The card container decides where the folder is.
    mkdir("card/elsewhere");
    // Only kind 3 is sent to the other folder; any other kind would give the card's root. The copy
    // arriving in elsewhere therefore shows which kind CopyPlugin asks for.
    struct Card : IDssCardContainer
    {
        bool IsOnMMC(const QString&) const override { return true; }
        QString GetCardFolder(const QString& drive, int kind) const override
        {
            return kind == 3 ? drive + "/elsewhere" : drive;
        }
    } card;
    platform::ServiceGuard<IDssCardContainer> installed(&card);
    // SYSTEM already holds a plug-in of this name, and an existing one is not overwritten. That
    // this copy succeeds shows that the container's answer replaces the search for the folder.
    EXPECT_TRUE(CDlgPlugin::CopyPlugin(upper, m_dir.file("card"), false));
    EXPECT_TRUE(QFileInfo::exists(m_dir.file("card/elsewhere/RECORDER.DPL")));
}

TEST_F(DictDialogsUi, PluginDialogBrowsesAndCopiesOnOK)
{
    mkdir("card/SYSTEM");
    const QString plugin = touch("src/Model.Dpl");
    CDlgPlugin dialog(QString(), m_dir.file("card"), false);
    ASSERT_TRUE(dialog.OnInitDialog());
    EXPECT_FALSE(control(&dialog, 1)->isEnabled());
    // Registered before OnBrowse, which does not return until the file dialog is closed.
    onNextDialog([plugin](QWidget* d) {
        auto* files = qobject_cast<QFileDialog*>(d);
        ASSERT_TRUE(files);
        files->selectFile(plugin);
        // Invoked by name because accept is protected in QFileDialog.
        QMetaObject::invokeMethod(files, "accept");
    });
    dialog.OnBrowse();
    EXPECT_EQ(dialog.path(), plugin);
    EXPECT_TRUE(control(&dialog, 1)->isEnabled());
    EXPECT_EQ(control<QLineEdit>(&dialog, 7415)->text(), plugin);

    control<QLineEdit>(&dialog, 7415)->setText(m_dir.file("src/missing.dpl"));
    dialog.OnOK();
    // 0 is the result a QDialog starts with, so it shows that the missing file did not end the
    // dialog.
    EXPECT_EQ(dialog.result(), 0); // stays open
    control<QLineEdit>(&dialog, 7415)->setText(plugin);
    dialog.OnOK();
    EXPECT_EQ(dialog.result(), platform::IDOK);
    EXPECT_TRUE(QFileInfo::exists(m_dir.file("card/SYSTEM/Model.Dpl")));

    // The plug-in on the card is never overwritten: the copy fails and the dialog stays.
    testsupport::writeFile(plugin, "newer");
    // A plug-in given at construction enables OK at once, without browsing.
    CDlgPlugin again(plugin, m_dir.file("card"), false);
    ASSERT_TRUE(again.OnInitDialog());
    EXPECT_TRUE(control(&again, 1)->isEnabled());
    again.OnOK();
    EXPECT_EQ(again.result(), 0);
    // "x" is the content from the first copy; "newer" would mean that the file had been replaced.
    EXPECT_EQ(testsupport::readFile(m_dir.file("card/SYSTEM/Model.Dpl")), "x");
}

TEST_F(DictDialogsUi, DialogsRunThroughTheBridgeWithoutBlocking)
{
    simulateMounts();
    platform::RecordingSink answers;
    // Takes over from the fixture's sink while in scope. The recording sink shows no dialog, so
    // DoModal returns at once with IDCANCEL.
    platform::SinkGuard guard(&answers);
    CDlgGetPath browser(QString(), nullptr);
    browser.SetPath(m_dir.file("card"));
    EXPECT_EQ(browser.DoModal(), platform::IDCANCEL);
    // The path comes back as it was set, without the trailing slash that a selection in the tree
    // would add.
    EXPECT_EQ(browser.GetPath(), m_dir.file("card"));
    CDlgStartUp startUp("X", 0, nullptr);
    startUp.DoModal();
    EXPECT_EQ(answers.prompts().size(), 2);
}

// ---- start-up question ----

TEST_F(DictDialogsUi, StartUpQuestionNeedsAChoiceAndCannotBeCancelled)
{
    // With -1 no answer is selected beforehand, so OK has to stay disabled until the user picks
    // one.
    CDlgStartUp dialog("Vessikon", -1, nullptr);
    ASSERT_TRUE(dialog.OnInitDialog(true));
    EXPECT_TRUE(dialog.windowTitle().contains("Vessikon"));
    dialog.show();
    EXPECT_FALSE(control(&dialog, 1)->isEnabled());
    // Escape, control 2 and closing the window are the three ways out tried here, and the dialog
    // has to outlast all of them.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &escape);
    control<QAbstractButton>(&dialog, 2)->click();
    dialog.close();
    pump();
    EXPECT_TRUE(dialog.isVisible());
    // These two clicks together supply the choice and the check mark read at the end, and OK
    // becomes available.
    control<QAbstractButton>(&dialog, 1066)->click();
    control<QAbstractButton>(&dialog, 2715)->click();
    EXPECT_TRUE(control(&dialog, 1)->isEnabled());
    control<QAbstractButton>(&dialog, 1)->click();
    EXPECT_EQ(dialog.result(), platform::IDOK);
    EXPECT_EQ(dialog.m_nChoice, 1);
    EXPECT_EQ(dialog.m_bCheck, 1);
}

// ---- folder properties ----

TEST(DictFolderProperties, FormatBytes)
{
    // 1024 still counts as plain bytes. 1536 / 1024 gives 1.5, padded to four characters, hence
    // the leading space. From 1048576 on there are two decimals and no larger unit: 5 GiB is
    // 5368709120 / 1048576 = 5120.00 MB. The ull suffix keeps that shift from overflowing an int.
    struct
    {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 Byte"},
        {1024, "1024 Byte"},
        {1536, " 1.5 KB (1536 Byte)"},
        {1048576, "1.00 MB (1048576 Byte)"},
        {5ull << 30, "5120.00 MB (5368709120 Byte)"},
    };
    for (const auto& c : cases) EXPECT_EQ(CDlgDVEigenschaften::FormatBytes(c.bytes), c.text) << c.bytes;
}

TEST_F(DictDialogsUi, FolderPropertiesCountWhatLiesDirectlyInTheFolder)
{
    touch("folder/a.dss", QByteArray(1000, 'a'));
    touch("folder/b.dss", QByteArray(500, 'b'));
    touch("folder/c.txt", QByteArray(36, 'c'));
    touch("folder/sub1/inner.dss", QByteArray(9999, 'i'));
    mkdir("folder/sub2");
    // 1000 + 500 + 36 gives 1536 bytes. The 9999 bytes in sub1 would show at once if the count
    // went deeper.
    const auto c = CDlgDVEigenschaften::CountFolder(m_dir.file("folder"));
    EXPECT_EQ(c.files, 3u);
    EXPECT_EQ(c.folders, 2u);
    EXPECT_EQ(c.bytes, 1536u);

    CDlgDVEigenschaften page(CDProtocolList::IDI_OK, "Inbox", m_dir.file("folder"));
    ASSERT_TRUE(page.CreatePage());
    EXPECT_EQ(control<QLabel>(&page, 1080)->text(), "Inbox");
    EXPECT_EQ(control<QLabel>(&page, 1081)->text(), "3 files, 2 folders");
    EXPECT_EQ(control<QLabel>(&page, 1079)->text(), " 1.5 KB (1536 Byte)");
    EXPECT_EQ(control<QLabel>(&page, 1077)->text(), m_dir.file("folder"));
    EXPECT_FALSE(control<QLabel>(&page, 1078)->pixmap().isNull());

    // A missing folder is no error: the page is still created and shows zeros.
    CDlgDVEigenschaften none(CDProtocolList::IDI_OK, "Gone", m_dir.file("missing"));
    ASSERT_TRUE(none.CreatePage());
    EXPECT_EQ(control<QLabel>(&none, 1081)->text(), "0 files, 0 folders");
    EXPECT_EQ(control<QLabel>(&none, 1079)->text(), "0 Byte");
}

// ---- protocol list ----

class FakeProtocol : public IProtocolList
{
public:
    // Counts the calls, so the test can tell a refill from rows that were simply left standing.
    int fills = 0;
    void fillListCtrl(CListBase2<QTreeWidget>& list, int) override
    {
        ++fills;
        // The list is filled again on refresh: old rows have to go first, and the columns are
        // added only while there are none, or both would pile up.
        list.DeleteAllItems();
        if (list.GetColumnCount() == 0) {
            list.InsertColumn(QString(), 0, 20);
            list.InsertColumn("File");
            list.InsertColumn("Status");
        }
        const char* rows[][2] = {{"a.dss", "ok"}, {"b.dss", "failed"}};
        int row = 0;
        for (const auto& r : rows) {
            // The last argument is the image index, 0 for "ok" and 1 for anything else. It has to
            // match the order of the dialog's images, success first. Column 0 carries only the
            // icon; the texts start at column 1.
            list.InsertItem(row, QString(), QString(r[1]) == "ok" ? 0 : 1);
            list.SetItemText(row, 1, r[0]);
            list.SetItemText(row, 2, r[1]);
            ++row;
        }
    }
};

TEST_F(DictDialogsUi, ProtocolListFillsThroughTheListWithImagesByStatus)
{
    // Declared before the dialog, which keeps using it through the pointer, so that it is
    // destroyed after it.
    FakeProtocol protocol;
    CDProtocolList dialog(&protocol, nullptr);
    ASSERT_TRUE(dialog.OnInitDialog());
    CListCtrl2* list = dialog.list();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->objectName(), "986");
    ASSERT_EQ(list->GetItemCount(), 2);
    const QIcon ok(s_module->iconPath(CDProtocolList::IDI_OK));
    const QIcon failed(s_module->iconPath(CDProtocolList::IDI_FAILED));
    // QIcon has no comparison of its own, so both icons are rendered at 16 pixels and their images
    // compared.
    EXPECT_EQ(list->topLevelItem(0)->icon(0).pixmap(16).toImage(), ok.pixmap(16).toImage());
    EXPECT_EQ(list->topLevelItem(1)->icon(0).pixmap(16).toImage(), failed.pixmap(16).toImage());
    // The list fills the dialog, also after a resize.
    dialog.show();
    dialog.resize(520, 330);
    pump();
    // The list's corner is mapped into the dialog's coordinates; equality with the dialog's
    // rectangle leaves no room for a margin.
    EXPECT_EQ(QRect(list->mapTo(&dialog, QPoint(0, 0)), list->size()), dialog.rect());
    dialog.refresh();
    // One fill from OnInitDialog and one from refresh; showing and resizing add none.
    EXPECT_EQ(protocol.fills, 2);
    EXPECT_EQ(list->GetItemCount(), 2);
}

} // namespace
