// The groups, work types and categories over a real group definition file: what the topic shows and does
// on its three hosts, and that its commit writes only its own changes, nothing when nothing changed, and
// says so when the file cannot be written.
#include "settings/tests/TopicFixture.h"

#include "base/UtilsStrings.h"
#include "controls/CFileDialogEx.h"
#include "platform/IniFile.h"
#include "platform/SharedTextFile.h"
#include "settings/CGroupWorktypeCategoryCfgUIBase.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QThread>

#include <sys/stat.h>

using settingstest::Opened;
using settingstest::TopicFixture;

namespace group_lists_topic_test {

// The control ids are written out as numbers here, so renumbering a control in the form needs the
// same change in these enums.
enum : int { IDC_GROUPS = 1154, IDC_TYPES = 1173, IDC_CATEGORIES = 1222 };
enum : int { IDC_GROUP_EDIT = 1156, IDC_TYPE_EDIT = 1161, IDC_CATEGORY_EDIT = 1223 };
enum : int { IDC_GROUP_ADD = 1478, IDC_TYPE_ADD = 1480, IDC_CATEGORY_ADD = 1482 };
enum : int { IDC_GROUP_DELETE = 1484, IDC_TYPE_DELETE = 1485, IDC_CATEGORY_DELETE = 1486 };
enum : int { IDC_TEMPLATE = 1162, IDC_BROWSE = 506, IDC_CLEAR = 504 };
enum : int { IDC_CAPTION = 1224, IDC_APPLY_CAPTION = 1487, IDC_CAPTION_LABEL = 2785, IDC_CAPTION_NOTE = 2786 };

using Opener = std::unique_ptr<Opened> (*)();
const struct
{
    const char* host;
    // A plain function pointer is enough because the lambdas capture nothing; the unary plus in
    // the table makes that conversion explicit.
    Opener open;
} kHosts[] = {
    {"page", +[] { return settingstest::openPage<CGroupWorktypeCategoryCfgPropPage>(); }},
    {"dialog", +[] { return settingstest::openDialog<CGroupWorktypeCategoryCfgDialog>(); }},
    {"view", +[] { return settingstest::openView<CGroupWorktypeCategoryCfgView>(); }},
};

// A file that is replaced by a newly written one normally gets another inode number even when the
// bytes are equal, so comparing the number before and after a commit reveals a rewrite that a
// comparison of contents would miss.
ino_t inodeOf(const QString& path)
{
    struct stat st
    { };
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_ino;
}

// Gives each test a fresh group definition file and answers the file chooser from a member instead
// of a user. A test sets chosenTemplate before it clicks browse, then checks the form and, through
// fileValue and fileList, what has reached the file.
class GroupLists : public TopicFixture
{
protected:
    // Holds one case of each kind: a list with several entries, one with a single entry and an
    // empty one, a work type with a template and two without. The comments and the [CLIENT]
    // section are what a commit has to carry over byte for byte, CRLF line ends included.
    const QByteArray original = "; written by the office's administrators\r\n"
                                "[WORK_TYPE]\r\nLetter\r\nMemo\r\nReport\r\n"
                                "[GROUP]\r\nSales\r\n"
                                "[CATEGORY]\r\n"
                                "[DOCTEMPLATES]\r\nLetter=/t/letter.dot\r\n"
                                "[CLIENT]\r\n; a client program's own section\r\nmode=2\r\n"
                                "[KORVO7]\r\nCATEGORY=Case\r\n";
    QString selectIni = dir.file(QStringLiteral("Select.ini"));
    // Takes the place of the modal chooser as long as the fixture lives. The lambda uses members
    // declared further down, so it must not run before the fixture is fully constructed; the tests
    // reach it only through the browse button.
    platform::ServiceGuard<CFileDialogEx::Runner> chooser
        = platform::ServiceGuard<CFileDialogEx::Runner>::value([this](CFileDialogEx& dialog) {
              ++chooserRuns;
              // Read before selectFile below changes the selection, so it holds what the dialog
              // was opened with, or an empty string if nothing was selected.
              chooserStart = dialog.selectedFiles().value(0);
              // An empty chosenTemplate plays the user who cancels; any other value is selected in
              // the dialog and confirmed.
              if (chosenTemplate.isEmpty()) return int(platform::IDCANCEL);
              dialog.selectFile(chosenTemplate);
              return int(platform::IDOK);
          });
    QString chosenTemplate;
    QString chooserStart;
    int chooserRuns = 0;

    // The file is written before the container learns its path, so whatever reads through the
    // container finds it in place. If the assertion fails, gtest skips the test body.
    void SetUp() override
    {
        TopicFixture::SetUp();
        ASSERT_TRUE(testsupport::writeFile(selectIni, original));
        container.SetSelectPath(selectIni);
    }
    static QStringList entries(const Opened& o, int id)
    {
        QStringList out;
        auto* list = o.control<QListWidget>(id);
        for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
        return out;
    }
    // Gives the row of the first selected item, or -1 without a selection. It does not use the
    // current row, since a list widget can have a current row while nothing is selected.
    static int selected(const Opened& o, int id)
    {
        const auto items = o.control<QListWidget>(id)->selectedItems();
        return items.isEmpty() ? -1 : o.control<QListWidget>(id)->row(items.first());
    }
    // Setting the current row also emits the list's change signals, so the edit field and the
    // template follow as they would after a click.
    static void select(const Opened& o, int id, int row) { o.control<QListWidget>(id)->setCurrentRow(row); }
    static QString label(const Opened& o, int id) { return o.control<QLabel>(id)->text(); }
    QString fileValue(const QString& section, const QString& key)
    {
        return platform::IniFile(selectIni).value(section, key).value_or(QStringLiteral("<none>"));
    }
    QStringList fileList(const char* section)
    {
        return platform::IniFile(selectIni).sectionLines(QLatin1String(section));
    }
    // Compares only the part of the message before its first %, because the rest is filled in at
    // run time: a text such as "Cannot write %1" would be looked for as "Cannot write ". The id
    // must therefore name a text that does not begin with a placeholder, or every prompt would
    // match.
    bool shown(unsigned id) const
    {
        const QString start = Utils::LoadStringA(id).section(u'%', 0, 0);
        for (const auto& p : sink.prompts())
            if (p.text.startsWith(start)) return true;
        return false;
    }
};

TEST_F(GroupLists, LoadShowsTheListsTheTemplateAndTheCaptionOnEveryHost)
{
    for (const auto& h : kHosts) {
        // Drops prompts left from the set-up or from cancelling the previous host, so the check at
        // the end of the pass sees only this host's.
        sink.clear();
        auto o = h.open();
        EXPECT_EQ(entries(*o, IDC_TYPES), QStringList({"Letter", "Memo", "Report"})) << h.host;
        EXPECT_EQ(entries(*o, IDC_GROUPS), QStringList({"Sales"})) << h.host;
        // Loading selects the first entry, and that selection fills the edit field and the
        // template: row 0 is Letter, the one work type with a template in the file.
        EXPECT_EQ(selected(*o, IDC_TYPES), 0) << h.host;
        EXPECT_EQ(o->text(IDC_TYPE_EDIT), "Letter") << h.host;
        EXPECT_EQ(o->text(IDC_TEMPLATE), "/t/letter.dot") << h.host;
        EXPECT_TRUE(o->enabled(IDC_BROWSE) && o->enabled(IDC_CLEAR) && o->enabled(IDC_TYPE_DELETE)) << h.host;
        // The empty category list: no selection, nothing to delete.
        EXPECT_EQ(selected(*o, IDC_CATEGORIES), -1) << h.host;
        EXPECT_FALSE(o->enabled(IDC_CATEGORY_DELETE)) << h.host;
        EXPECT_FALSE(o->enabled(IDC_CATEGORY_ADD)) << h.host;
        EXPECT_EQ(o->text(IDC_CAPTION), "Case") << h.host;
        EXPECT_EQ(label(*o, IDC_CAPTION_LABEL), "Case") << h.host;
        EXPECT_TRUE(label(*o, IDC_CAPTION_NOTE).contains("Case")) << h.host;
        // A work type without a template shows none.
        select(*o, IDC_TYPES, 1);
        EXPECT_EQ(o->text(IDC_TYPE_EDIT), "Memo") << h.host;
        EXPECT_EQ(o->text(IDC_TEMPLATE), "") << h.host;
        EXPECT_FALSE(o->enabled(IDC_CLEAR)) << h.host;
        EXPECT_TRUE(sink.prompts().isEmpty()) << h.host;
        o->cancel();
    }
}

TEST_F(GroupLists, EmptyFileLeavesEverythingUnselectedAndAsksForACaption)
{
    // The CATEGORY key is there but has no value, and opening the form then brings up message
    // 14511. With the stored caption Case, the load test above sees no prompt at all.
    ASSERT_TRUE(testsupport::writeFile(selectIni, "[WORK_TYPE]\r\n[GROUP]\r\n[CATEGORY]\r\n[KORVO7]\r\nCATEGORY=\r\n"));
    auto o = settingstest::openDialog<CGroupWorktypeCategoryCfgDialog>();
    for (int id : {IDC_GROUPS, IDC_TYPES, IDC_CATEGORIES}) EXPECT_EQ(selected(*o, id), -1) << id;
    for (int id :
        {int(IDC_GROUP_DELETE), int(IDC_TYPE_DELETE), int(IDC_CATEGORY_DELETE), int(IDC_BROWSE), int(IDC_CLEAR)})
        EXPECT_FALSE(o->enabled(id)) << id;
    EXPECT_EQ(o->text(IDC_TEMPLATE), "");
    EXPECT_TRUE(shown(14511));
    // A blank caption cannot be applied.
    o->setText(IDC_CAPTION, "   ");
    EXPECT_FALSE(o->enabled(IDC_APPLY_CAPTION));
    o->setText(IDC_CAPTION, " New ");
    EXPECT_TRUE(o->enabled(IDC_APPLY_CAPTION));
}

TEST_F(GroupLists, AddAndDelete)
{
    struct Step
    {
        const char* name;
        // The steps that are not about a limit pass -1. A limit of 3 refuses a fourth entry, and a
        // limit of 2 is already exceeded by the file's three, which must then neither shrink nor
        // grow.
        int maxEntries;
        QString typed; // into the work-type edit, then add
        QStringList expected;
        // Tells the outcomes apart: an added entry is shown trimmed, a match in another case is
        // shown as stored, so MEMO becomes Memo, and a refused text stays as it was typed.
        QString shownAfter; // the edit field after the add
    };
    const Step steps[] = {
        {"a new work type", -1, "Minutes", {"Letter", "Memo", "Report", "Minutes"}, "Minutes"},
        {"spaces at both ends", -1, "  Minutes  ", {"Letter", "Memo", "Report", "Minutes"}, "Minutes"},
        {"another spelling selects the existing one", -1, "MEMO", {"Letter", "Memo", "Report"}, "Memo"},
        {"only spaces", -1, "   ", {"Letter", "Memo", "Report"}, "   "},
        {"a section header", -1, "[ADMIN]", {"Letter", "Memo", "Report"}, "[ADMIN]"},
        {"the list at its maximum", 3, "Minutes", {"Letter", "Memo", "Report"}, "Minutes"},
        {"beyond the maximum already: stays", 2, "X", {"Letter", "Memo", "Report"}, "X"},
    };
    for (const Step& s : steps) {
        // Each step gets its own dialog and cancels it, so nothing reaches the file and the next
        // step again starts from Letter, Memo and Report.
        auto o = settingstest::openDialog<CGroupWorktypeCategoryCfgDialog>(nullptr, s.maxEntries);
        o->setText(IDC_TYPE_EDIT, s.typed);
        // A text can be refused by a disabled button or by the add itself; the checks below hold
        // for both.
        if (o->enabled(IDC_TYPE_ADD)) o->click(IDC_TYPE_ADD);
        EXPECT_EQ(entries(*o, IDC_TYPES), s.expected) << s.name;
        EXPECT_EQ(o->text(IDC_TYPE_EDIT), s.shownAfter) << s.name;
        o->cancel();
    }
    // Deleting the first of three selects the new first; deleting the last one empties the field.
    auto o = settingstest::openPage<CGroupWorktypeCategoryCfgPropPage>();
    o->click(IDC_TYPE_DELETE);
    EXPECT_EQ(entries(*o, IDC_TYPES), QStringList({"Memo", "Report"}));
    EXPECT_EQ(selected(*o, IDC_TYPES), 0);
    EXPECT_EQ(o->text(IDC_TYPE_EDIT), "Memo");
    // Two entries are left, Memo and Report. Report is in row 1 with nothing after it, so deleting
    // it moves the selection back to row 0.
    select(*o, IDC_TYPES, 1);
    o->click(IDC_TYPE_DELETE);
    EXPECT_EQ(selected(*o, IDC_TYPES), 0) << "the entry before the deleted one";
    o->click(IDC_GROUP_DELETE);
    EXPECT_TRUE(entries(*o, IDC_GROUPS).isEmpty());
    EXPECT_EQ(o->text(IDC_GROUP_EDIT), "");
    EXPECT_FALSE(o->enabled(IDC_GROUP_DELETE));
}

// The topic applies its own additions and deletions to the lists as they stand in the file at
// commit time. For the work types the file then holds Letter, Memo, Report, Theirs; taking out
// Memo and appending Minutes gives Letter, Report, Theirs, Minutes.
TEST_F(GroupLists, CommitWritesOnlyItsChangesOverWhatTheFileHoldsNow)
{
    for (const auto& h : kHosts) {
        // The previous host has committed to this file, so each pass has to start from the
        // original again.
        ASSERT_TRUE(testsupport::writeFile(selectIni, original));
        auto o = h.open();
        select(*o, IDC_TYPES, 1);
        o->click(IDC_TYPE_DELETE); // Memo
        o->setText(IDC_CATEGORY_EDIT, "Urgent");
        o->click(IDC_CATEGORY_ADD);
        // The commit treats text still standing in the edit field as an entry to add, and trims it
        // to Minutes.
        o->setText(IDC_TYPE_EDIT, "  Minutes  "); // typed, not added
        o->setText(IDC_CAPTION, "Matter"); // typed, not applied
        // Meanwhile another workstation adds a work type and a group.
        {
            // Theirs and Legal are not in the lists that the open topic loaded, so a commit that
            // simply wrote those lists back would lose both.
            platform::IniFile other(selectIni);
            ASSERT_TRUE(other.writeSection("WORK_TYPE", {"Letter", "Memo", "Report", "Theirs"}));
            ASSERT_TRUE(other.writeSection("GROUP", {"Sales", "Legal"}));
        }
        o->commit();
        EXPECT_EQ(fileList("WORK_TYPE"), QStringList({"Letter", "Report", "Theirs", "Minutes"})) << h.host;
        EXPECT_EQ(fileList("GROUP"), QStringList({"Sales", "Legal"})) << h.host;
        EXPECT_EQ(fileList("CATEGORY"), QStringList({"Urgent"})) << h.host;
        EXPECT_EQ(fileValue("KORVO7", "CATEGORY"), "Matter") << h.host;
        EXPECT_EQ(container.LoadCategoryCaption("CATEGORY", "x", 1), "Matter") << h.host;
        // Everything outside the lists keeps its bytes.
        const QByteArray text = testsupport::readFile(selectIni);
        EXPECT_TRUE(text.startsWith("; written by the office's administrators\r\n")) << h.host;
        EXPECT_TRUE(text.contains("[CLIENT]\r\n; a client program's own section\r\nmode=2\r\n")) << h.host;
        EXPECT_TRUE(sink.prompts().isEmpty()) << h.host;
        // The container outlives the pass, and restoring the file at the top of the loop does not
        // touch its global data, so these texts are reset here for the next host.
        container.GetGlobalData().m_Texts = {QString()};
    }
}

TEST_F(GroupLists, CommitWithoutChangeLeavesTheFileAlone)
{
    for (const auto& h : kHosts) {
        ASSERT_TRUE(testsupport::writeFile(selectIni, original));
        // Taken after the file has been written, since that write may itself give the file a new
        // inode.
        const ino_t inode = inodeOf(selectIni);
        auto o = h.open();
        // A delete undone by adding the entry again in another spelling is no change either.
        o->click(IDC_GROUP_DELETE);
        // SALES matches the deleted Sales regardless of case. The byte comparison below also shows
        // that the old spelling stays in the file.
        o->setText(IDC_GROUP_EDIT, "SALES");
        o->click(IDC_GROUP_ADD);
        o->commit();
        EXPECT_EQ(inodeOf(selectIni), inode) << h.host;
        EXPECT_EQ(testsupport::readFile(selectIni), original) << h.host;
        EXPECT_TRUE(sink.prompts().isEmpty()) << h.host;
    }
}

TEST_F(GroupLists, EmptyCaptionAtCommitStoresTheAppliedOne)
{
    auto o = settingstest::openDialog<CGroupWorktypeCategoryCfgDialog>();
    o->setText(IDC_CAPTION, "File");
    o->click(IDC_APPLY_CAPTION);
    EXPECT_EQ(label(*o, IDC_CAPTION_LABEL), "File");
    EXPECT_EQ(fileValue("KORVO7", "CATEGORY"), "Case") << "nothing is written before the commit";
    // With an empty field the commit falls back on the caption applied last: File is stored, not
    // an empty caption and not the former Case.
    o->setText(IDC_CAPTION, "");
    o->commit();
    EXPECT_FALSE(o->shown());
    EXPECT_EQ(fileValue("KORVO7", "CATEGORY"), "File");
}

TEST_F(GroupLists, TemplateIsChosenAndClearedThroughTheChooserAtOnce)
{
    auto o = settingstest::openDialog<CGroupWorktypeCategoryCfgDialog>();
    // Cancelled: nothing changes.
    o->click(IDC_BROWSE);
    EXPECT_EQ(chooserRuns, 1);
    EXPECT_EQ(fileValue("DOCTEMPLATES", "Letter"), "/t/letter.dot");
    // Chosen for the selected work type, written at once, kept when the topic is cancelled.
    select(*o, IDC_TYPES, 2);
    chosenTemplate = dir.file(QStringLiteral("report.dot"));
    ASSERT_TRUE(testsupport::writeFile(chosenTemplate, "template"));
    o->click(IDC_BROWSE);
    EXPECT_EQ(o->text(IDC_TEMPLATE), chosenTemplate);
    EXPECT_TRUE(o->enabled(IDC_CLEAR));
    o->cancel();
    EXPECT_EQ(fileValue("DOCTEMPLATES", "Report"), chosenTemplate);
    // Cleared: an empty value under the key.
    auto again = settingstest::openDialog<CGroupWorktypeCategoryCfgDialog>();
    select(*again, IDC_TYPES, 2);
    EXPECT_EQ(again->text(IDC_TEMPLATE), chosenTemplate);
    again->click(IDC_CLEAR);
    EXPECT_EQ(again->text(IDC_TEMPLATE), "");
    EXPECT_FALSE(again->enabled(IDC_CLEAR));
    EXPECT_EQ(fileValue("DOCTEMPLATES", "Report"), "");
}

TEST_F(GroupLists, FailedWritesAreShownAndTheTopicStaysOpen)
{
    // A work type that cannot be a key of the templates' section.
    ASSERT_TRUE(testsupport::writeFile(selectIni, "[WORK_TYPE]\r\nA=B\r\n[KORVO7]\r\nCATEGORY=Case\r\n"));
    {
        auto o = settingstest::openDialog<CGroupWorktypeCategoryCfgDialog>();
        chosenTemplate = dir.file(QStringLiteral("a.dot"));
        o->click(IDC_BROWSE);
        EXPECT_TRUE(shown(11154));
        EXPECT_EQ(o->text(IDC_TEMPLATE), "");
        // A line made from the work type A=B would be read back as key A, so finding no such key
        // shows that nothing was written under a cut-off name.
        EXPECT_EQ(fileValue("DOCTEMPLATES", "A"), "<none>");
    }
    // A read-only file.
    ASSERT_TRUE(testsupport::writeFile(selectIni, original));
    // The part above raised the same message, and without this the old prompt would satisfy the
    // check below.
    sink.clear();
    {
        // This part depends on the permission bits being enforced, which Linux does not do for
        // root.
        QFile::setPermissions(selectIni, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        auto o = settingstest::openDialog<CGroupWorktypeCategoryCfgDialog>();
        o->setText(IDC_TYPE_EDIT, "Minutes");
        o->commit();
        EXPECT_TRUE(shown(11154));
        EXPECT_TRUE(o->shown());
        EXPECT_EQ(testsupport::readFile(selectIni), original);
        // The last commit of this test has to succeed on the same file, so the owner gets write
        // permission back.
        QFile::setPermissions(selectIni, QFile::ReadOwner | QFile::WriteOwner);
    }
    // The lock held by another process longer than a writer waits.
    sink.clear();
    // The dialog is opened and the entry added before the lock is taken, so the commit is the step
    // that runs into it.
    auto o = settingstest::openDialog<CGroupWorktypeCategoryCfgDialog>();
    o->setText(IDC_TYPE_EDIT, "Minutes");
    o->click(IDC_TYPE_ADD);
    QProcess holder;
    // flock opens or creates the .lck file next to the definition file, locks it and keeps the
    // lock while sleep runs, far longer than the timeout set below.
    holder.start(
        QStringLiteral("flock"), {selectIni + QStringLiteral(".lck"), QStringLiteral("sleep"), QStringLiteral("30")});
    ASSERT_TRUE(holder.waitForStarted());
    while (!QFileInfo::exists(selectIni + QStringLiteral(".lck"))) QThread::msleep(10);
    // The short timeout makes the commit give up while the lock is still held. It is set through a
    // static function and is not tied to this test, so the long one has to be put back right after
    // the commit.
    platform::SharedTextFile::setLockTimeout(200);
    o->commit();
    platform::SharedTextFile::setLockTimeout(60000);
    holder.kill();
    holder.waitForFinished();
    EXPECT_TRUE(shown(11154));
    EXPECT_TRUE(o->shown());
    EXPECT_EQ(testsupport::readFile(selectIni), original);
    // Once the lock is free the same commit goes through.
    QFile::remove(selectIni + QStringLiteral(".lck"));
    // The failed commit left the added Minutes in the open form, so committing again is enough to
    // write it.
    o->commit();
    EXPECT_FALSE(o->shown());
    EXPECT_EQ(fileList("WORK_TYPE"), QStringList({"Letter", "Memo", "Report", "Minutes"}));
}

// Two workstations open the lists at the same time, each adds its own work type and subfolder name and
// commits: the file has all four, and everything else in it is as it was.
TEST(GroupListsTwoWorkstations, BothAdditionsStay)
{
    testsupport::TempDir dir;
    const QString select = dir.file(QStringLiteral("Select.ini"));
    const QByteArray start = "[WORK_TYPE]\r\nLetter\r\n[CLIENT]\r\n; kept\r\nmode=2\r\n[KORVO7]\r\nCATEGORY=Case\r\n"
                             "SUBFOLDER_A=Mail\r\n";
    ASSERT_TRUE(testsupport::writeFile(select, start));
    // Makes the two processes overlap: each gets a ready file of its own, and the test creates go
    // only after waiting for both. Started freely, one could finish before the other had begun,
    // and the merge would not be put to the test.
    const QString go = dir.file(QStringLiteral("go"));
    const QString probe = testsupport::binaryDir() + QStringLiteral("/settings_group_probe");
    const QString module = testsupport::binaryDir() + QStringLiteral("/Resource.rcc");
    QProcess one, two;
    one.start(probe, {module, select, "Minutes", "Zulu", dir.file("ready1"), go});
    two.start(probe, {module, select, "Protocol", "Alpha", dir.file("ready2"), go});
    ASSERT_TRUE(one.waitForStarted() && two.waitForStarted());
    // Waits at most 6000 rounds of 10 ms, about a minute plus the checks. After that the test goes
    // on regardless and still writes go.
    for (int i = 0; i < 6000 && !(QFile::exists(dir.file("ready1")) && QFile::exists(dir.file("ready2"))); ++i)
        QThread::msleep(10);
    ASSERT_TRUE(testsupport::writeFile(go, ""));
    ASSERT_TRUE(one.waitForFinished(300000) && two.waitForFinished(300000));
    EXPECT_EQ(one.exitCode(), 0) << one.readAllStandardError().toStdString();
    EXPECT_EQ(two.exitCode(), 0) << two.readAllStandardError().toStdString();
    platform::IniFile ini(select);
    QStringList types = ini.sectionLines("WORK_TYPE");
    // Either process may commit first, so Minutes and Protocol can stand in either order in the
    // file.
    types.sort();
    EXPECT_EQ(types, QStringList({"Letter", "Minutes", "Protocol"}));
    CGGlobalData::CSubfolders names;
    names.Read(select);
    // All three names can only be there if the two processes did not store theirs under the same
    // key, and neither took the key that holds Mail.
    EXPECT_EQ(names.GetAll(), (CFiles {"Alpha", "Mail", "Zulu"}));
    const QByteArray text = testsupport::readFile(select);
    EXPECT_TRUE(text.contains("[CLIENT]\r\n; kept\r\nmode=2\r\n"));
    EXPECT_TRUE(text.contains("CATEGORY=Case\r\n"));
}

} // namespace group_lists_topic_test
