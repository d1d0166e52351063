// The wizard's pages, run offscreen in the test process through the program's own flow (RunWizard) with
// a runner in place of the modal loop: which pages show, what they propose and keep, and what Finish
// then wrote.
#include "NetwizardFixture.h"

#include "netwizard/CDictNetWizard.h"
#include "netwizard/PathBrowse.h"
#include "netwizard/PathFunctions.h"
#include "netwizard/WizardResources.h"
#include "platform/GuiBridge.h"
#include "platform/IniFile.h"
#include "platform/MountTable.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QRegularExpression>

#include <functional>
#include <sys/stat.h>

using namespace netwizard;
using platform::RegistryValue;

namespace {
// One key path serves both stores: the tests use it with machine() as well as user(). The
// application name is its second-last part, so "Alpha" and "Beta" get separate Configuration
// values.
QString keyOf(const QString& application)
{
    return "Software\\Halvorn Systems GmbH\\" + application + "\\Settings";
}

// Answers the dialog number of the shown page, such as 1003, which is not the id the page has
// inside QWizard. It gives -1 when no page is current (the cast of a null pointer is null) or when
// the page has no CWizardPageHooks.
int pageOf(const CDictNetWizard& w)
{
    const auto* hooks = dynamic_cast<const CWizardPageHooks*>(w.currentPage());
    return hooks ? hooks->DialogId() : -1;
}
} // namespace

// Fixture for walks through the wizard. A test hands run() a lambda that stands for the user: it
// moves with next(), advanceTo() and finish(), reads the pages through Current<>(), and returns 1
// for Finish or 0 for Cancel. Prompts raised on the way land in sink, and the pages reached
// through next() in visited, so both can be checked after the run.
class WizardPagesTest : public NetwizardTest
{
protected:
    void SetUp() override
    {
        // The base fixture comes first and the sink is put in place after it; TearDown undoes the
        // two in the opposite order.
        NetwizardTest::SetUp();
        sinkGuard = std::make_unique<platform::SinkGuard>(&sink);
    }
    void TearDown() override
    {
        sinkGuard.reset();
        NetwizardTest::TearDown();
    }
    // An installed application with a configuration in force.
    void registerApplication(const QString& application, const QString& config)
    {
        // A failed ASSERT leaves only this helper, not the test that called it. The test then goes
        // on with the failure recorded and an application that is not fully registered.
        ASSERT_TRUE(machine()->setValue(keyOf(application), "Configuration", RegistryValue::fromString(config)));
        ASSERT_TRUE(
            machine()->setValue(keyOf(application), "ConfigurationFlags", RegistryValue::fromDword(0x80000000u)));
    }
    // Reads the machine store only. A missing value and an empty one both come back as an empty
    // string, so this cannot tell them apart.
    QString registered(const QString& application)
    {
        const auto value = machine()->value(keyOf(application), "Configuration");
        return value ? value->toString() : QString();
    }
    // Runs the program's flow; walk drives the shown wizard and answers the modal result.
    int run(const QStringList& arguments, const std::function<int(CDictNetWizard&)>& walk)
    {
        // The replacement runner lasts as long as this guard, that is until run() returns.
        // RunWizard hands it the wizard where the modal loop would run, and what walk returns
        // takes the place of the dialog's result.
        auto runner = platform::ServiceGuard<CDictNetWizard::Runner>::value([&](CDictNetWizard& w) {
            // A QWizard has no current page until it is started. Without restart() the list would
            // begin with -1 and the walk would have no page to work on. The assignment also drops
            // the pages of an earlier run, so a test that calls run() in a loop sees only the
            // latest walk.
            w.restart();
            visited = {pageOf(w)};
            return walk(w);
        });
        return RunWizard(arguments);
    }
    // Next, recording the page it leads to (the same page when it stays).
    int next(CDictNetWizard& w)
    {
        // When the page refuses to be left, QWizard keeps it current and the same number is added
        // again: {1000, 1003} becomes {1000, 1003, 1003}. Callers detect a refusal by comparing
        // the answer with the page before.
        w.next();
        visited << pageOf(w);
        return pageOf(w);
    }
    // Next until the page shows; false when the wizard stays on the way.
    bool advanceTo(CDictNetWizard& w, int page)
    {
        // If the page already shows, nothing is pressed and visited stays as it is. Otherwise a
        // round either moves on or ends the loop, so a page that refuses cannot make it spin.
        while (pageOf(w) != page) {
            const int before = pageOf(w);
            if (next(w) == before) return false;
        }
        return true;
    }
    // Next until the finished page, then Finish.
    int finish(CDictNetWizard& w)
    {
        // There are two closing pages: 1014 ends the walk in setup template mode, 1012 the others.
        // Called on one of them, the loop does nothing.
        while (pageOf(w) != 1012 && pageOf(w) != 1014) {
            const int before = pageOf(w);
            // The comma operator makes the value 0 after the failure is recorded, so a walk that
            // gets stuck ends like Cancel and nothing is finished.
            if (next(w) == before) return ADD_FAILURE() << "stays on " << before, 0;
        }
        // The button is checked but not pressed. The returned 1 plays the accepted dialog, and
        // RunWizard does the writing after the walk has come back; that is why a walk can still
        // find the files absent on the last page. EXPECT is used because ASSERT needs a function
        // that returns void.
        EXPECT_TRUE(w.WizardButtons() & ButtonFinish);
        return 1;
    }

    platform::RecordingSink sink;
    // Declared after sink and so destroyed before it: even if TearDown did not run, the guard
    // would go while the sink still exists.
    std::unique_ptr<platform::SinkGuard> sinkGuard;
    // Dialog numbers in the order reached, starting with the page restart() shows. Moves made
    // directly with w.next() or w.back() are not recorded.
    QList<int> visited;
};

// Walks 1000, 1003, 1005, 1006, 1007, 1012 and checks at each stop what is proposed and which
// buttons are on. The configuration lies in "new" and the definition files are sent to "defs", so
// the values written at the end show which page each path came from.
TEST_F(WizardPagesTest, ANewFileAloneInCreateMode)
{
    // No application of the company: the list is empty, the file is the only choice.
    folder("defs");
    const QString config = dir->file("new/NetConfig.ini");
    folder("new");
    // Starts as "?" because the expected answer is an empty string: a walk that never reached the
    // finished page would otherwise pass the check below.
    QString shownApplication = "?", shownFile;
    const int result = run({"-c"}, [&](CDictNetWizard& w) {
        // Compared for equality, not tested for one bit, so Back and Finish must be absent here
        // too.
        EXPECT_EQ(w.WizardButtons(), ButtonNext);
        EXPECT_EQ(next(w), 1003);
        auto* choice = w.Current<CPageSelectConfiguration>();
        EXPECT_EQ(choice->List()->topLevelItemCount(), 0);
        EXPECT_TRUE(choice->FileRadio()->isChecked());
        EXPECT_FALSE(choice->ApplicationRadio()->isEnabled());
        // No path is entered yet, so the page can only be left backwards; the text set on the next
        // line is what adds Next.
        EXPECT_EQ(w.WizardButtons(), ButtonBack);
        choice->Path()->SetText(config); // need not exist in create mode
        EXPECT_EQ(w.WizardButtons(), ButtonBack | ButtonNext);
        EXPECT_EQ(next(w), 1005); // no application: the configuration file page skips itself
        EXPECT_TRUE(w.Current<CPageConfigureNet>()->Network()->isChecked()); // a new file starts as a network
        EXPECT_EQ(next(w), 1006);
        auto* folders = w.Current<CPageConfigureNetFolders>();
        // The field shows the folder with a closing slash, while the file written later holds it
        // without one: ".../new/" here, ".../new" under GlobalUserDir.
        EXPECT_EQ(folders->Global()->Text(), dir->file("new") + "/");
        // Each user's own documents, not the folder a desktop shares with others.
        EXPECT_EQ(folders->Local()->Text().toStdString(), "<Documents>/Halvorn Systems/");
        EXPECT_FALSE(folders->Local()->ShownText().startsWith(ExpandFolderPlaceholderW("<CommonDocuments>")));
        // Shown as the folder it stands for on this workstation.
        EXPECT_EQ(folders->Local()->ShownText().toStdString(),
            ExpandFolderPlaceholderW("<Documents>/Halvorn Systems/").toStdString());
        EXPECT_FALSE(folders->Local()->ShownText().isEmpty());
        EXPECT_EQ(next(w), 1007);
        auto* files = w.Current<CPageConfigureNetFilePath>();
        // Proposed beside the new configuration; another folder may be chosen.
        EXPECT_EQ(files->Path()->Text(), dir->file("new"));
        EXPECT_EQ(w.WizardButtons(), ButtonBack | ButtonNext);
        files->Path()->SetText(dir->file("defs"));
        EXPECT_EQ(next(w), 1012); // missing files: asked, and the default Yes accepts
        auto* finished = w.Current<CPageFinished>();
        shownApplication = finished->Application();
        shownFile = finished->ConfigurationFile();
        // Changes made on the pages live in the model up to this point, so Cancel on the last page
        // would leave no new configuration behind.
        EXPECT_FALSE(QFileInfo::exists(config)); // nothing before Finish
        return finish(w);
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(shownApplication, ""); // and its row left out
    EXPECT_EQ(shownFile, config);
    // One question in the whole run: both definition files are missing, yet they are asked about
    // together.
    ASSERT_EQ(sink.prompts().size(), 1);
    EXPECT_EQ(sink.last().text, WizardText("1108"));
    // 6 is the answer Yes and 7 is No, the numbers the test with only Users.ini answers with.
    EXPECT_EQ(sink.last().buttons, (QList<int> {6, 7}));

    platform::IniFile ini(config);
    EXPECT_EQ(ini.value("SETTINGS", "Net"), "1");
    // Still the folder beside the configuration. Choosing "defs" on page 1007 moved the two
    // definition files alone, not the shared folder.
    EXPECT_EQ(ini.value("SETTINGS", "GlobalUserDir"), dir->file("new"));
    EXPECT_EQ(ini.value("SETTINGS", "LocalUserDir"), "<Documents>/Halvorn Systems");
    EXPECT_EQ(ini.value("SETTINGS", "UserIniFile"), dir->file("defs/Users.ini"));
    EXPECT_EQ(ini.value("SETTINGS", "SelectIniFile"), dir->file("defs/Select.ini"));
    EXPECT_EQ(testsupport::readFile(dir->file("defs/Users.ini")), IniTemplate(kUserTemplate, WizardLanguage()));
    EXPECT_EQ(testsupport::readFile(dir->file("defs/Select.ini")), IniTemplate(kGroupTemplate, WizardLanguage()));
    EXPECT_FALSE(QFileInfo::exists(config + ".bak")); // there was nothing to back up
}

// Runs one list of moves on one wizard, so each step starts from where the step before left it.
// After the shared folder is emptied, the walk goes back to 1003 and forward again, and page 1006
// must then allow Next: the emptied field does not stay behind as a dead end.
TEST_F(WizardPagesTest, BackAndNextThroughThePagesKeepNextWhereThePageAllowsIt)
{
    // Without switches: a new file named on the choice page is a new configuration.
    const QString config = dir->file("new/NetConfig.ini");
    folder("new");
    struct Step
    {
        // "Next" and "Back" press those buttons. Anything else, here "Empty", clears the shared
        // folder on page 1006 and stays there.
        const char* move;
        // The dialog number expected once the move is done, not the page it starts from.
        int page;
        bool next; // the Next button enabled (Finish on the last page)
    };
    const Step steps[] = {
        {"Next", 1003, true},
        {"Next", 1005, true},
        {"Next", 1006, true},
        {"Empty", 1006, false}, // the shared folder emptied: Back only
        {"Back", 1005, true},
        {"Back", 1003, true},
        {"Next", 1005, true},
        {"Next", 1006, true},
        {"Next", 1007, true},
        {"Back", 1006, true},
        {"Next", 1007, true},
        {"Next", 1012, true},
        {"Back", 1007, true},
        {"Back", 1006, true},
    };
    const int result = run({}, [&](CDictNetWizard& w) {
        for (const Step& step : steps) {
            SCOPED_TRACE(std::string(step.move) + " to " + std::to_string(step.page));
            const std::string move = step.move;
            if (move == "Next")
                w.next();
            else if (move == "Back")
                w.back();
            else
                w.Current<CPageConfigureNetFolders>()->Global()->SetText("");
            // Current<>() gives null on a page of another type, so this acts on the choice page
            // alone. It must run before the button check, because without a file Next is off
            // there. A path the page kept from an earlier visit is left as it is.
            if (auto* choice = w.Current<CPageSelectConfiguration>(); choice && choice->Path()->Text().isEmpty())
                choice->Path()->SetText(config);
            EXPECT_EQ(pageOf(w), step.page);
            // On the last page Finish takes the place of Next, so the same column of the table is
            // checked against another button.
            const auto forward = step.page == 1012 ? QWizard::FinishButton : QWizard::NextButton;
            EXPECT_EQ(w.button(forward)->isEnabled(), step.next);
            EXPECT_TRUE(w.button(QWizard::BackButton)->isEnabled());
        }
        // The steps end on 1006, so finish() still passes 1007 and arrives at 1012 before it
        // answers 1.
        return finish(w);
    });
    EXPECT_EQ(result, 1);
    // A new configuration made without the create switch: the file and its definition files.
    platform::IniFile ini(config);
    EXPECT_EQ(ini.value("SETTINGS", "Net"), "1");
    EXPECT_EQ(ini.value("SETTINGS", "UserIniFile"), dir->file("new/Users.ini"));
    EXPECT_EQ(testsupport::readFile(dir->file("new/Users.ini")), IniTemplate(kUserTemplate, WizardLanguage()));
}

// Runs the same registered application twice, once recording only a path in the registry and once
// saving the file as well. The order matters: the first case needs the file with its old bytes,
// and the second saves it.
TEST_F(WizardPagesTest, AnInstalledApplicationAndItsFile)
{
    // The file in force: single workstation, yet with 4deror on; definition files named in other case.
    const QString global = folder("pool"), local = folder("mine");
    const QString old = "[SETTINGS]\r\nNet=0\r\n4deror=1\r\n4derorManager=1\r\nGlobalUserDir=" + global.toUtf8()
        + "\r\nLocalUserDir=" + local.toUtf8() + "\r\nUserIniFile=" + dir->file("defs/users.ini").toUtf8()
        + "\r\nSelectIniFile=" + dir->file("defs/Select.ini").toUtf8() + "\r\n";
    const QString config = file("old/NetConfig.ini", old.toUtf8());
    const QString other = file("other/NetConfig.ini", "[SETTINGS]\r\nNet=1\r\n");
    registerApplication("Dict", config);

    struct Case
    {
        const char* name;
        QStringList arguments;
        QString chosen;
        // The complete list of pages, compared with visited as a whole. Pages that skip themselves
        // must be absent: with "-d" the walk goes from 1004 straight to 1012.
        QList<int> pages;
        QString shownFile;
    };
    const Case cases[] = {
        // Registry only: the path is recorded, the network pages skip themselves, the file stays.
        {"registry only", {"-a", "Dict", "-d"}, other, {1000, 1004, 1012}, other},
        // The file's pages; the definition files have no page ("users.ini" is not "Users.ini" here).
        {"with its file", {"-a", "Dict"}, config, {1000, 1004, 1005, 1006, 1012}, config},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString shownApplication, shownFile;
        // Both start as the opposite of what the second case expects, so if page 1005 never
        // showed, the checks after the run would fail.
        bool fourDerorShown = false, fourDerorEnabled = true;
        const int result = run(c.arguments, [&](CDictNetWizard& w) {
            EXPECT_EQ(next(w), 1004);
            auto* page = w.Current<CPageSelectConfigFile>();
            EXPECT_EQ(page->Path()->Text(), config);
            EXPECT_EQ(page->Text(1100)->text(), "Select which configuration file will be used for Dict.");
            // What the program does without the file: it waits, never falls back to working alone.
            EXPECT_TRUE(page->Text(1101)->text().startsWith("When Dict starts and the configuration file specified "
                                                            "here is not there yet (a network share mounted later), "
                                                            "Dict waits for it"))
                << qPrintable(page->Text(1101)->text());
            page->Path()->SetText(c.chosen);
            while (pageOf(w) != 1012) {
                // The boxes are read before the page is left. In the registry-only case this page
                // never becomes current and the two flags keep their start values.
                if (auto* net = w.Current<CPageConfigureNet>()) {
                    fourDerorShown = net->FourDeror()->isChecked() && net->Single()->isChecked();
                    fourDerorEnabled = net->FourDeror()->isEnabled();
                }
                if (next(w) == visited[visited.size() - 2]) return 0;
            }
            // Copied out during the walk, while the finished page is current; after run() the
            // wizard is no longer at hand.
            shownApplication = w.Current<CPageFinished>()->Application();
            shownFile = w.Current<CPageFinished>()->ConfigurationFile();
            return finish(w);
        });
        EXPECT_EQ(result, 1);
        EXPECT_EQ(visited, c.pages);
        EXPECT_EQ(shownApplication, "Dict");
        EXPECT_EQ(shownFile, c.shownFile);
        // Holds in both cases: the chosen path reaches the registry whether or not the file itself
        // is saved.
        EXPECT_EQ(registered("Dict"), c.chosen);
        if (c.chosen == config) {
            EXPECT_TRUE(fourDerorShown);
            EXPECT_FALSE(fourDerorEnabled);
            platform::IniFile ini(config);
            EXPECT_EQ(ini.value("SETTINGS", "Net"), "0");
            EXPECT_EQ(ini.value("SETTINGS", "4deror"), "1"); // kept though its box was disabled
            EXPECT_EQ(ini.value("SETTINGS", "UserIniFile"), dir->file("defs/users.ini"));
            // The backup carries the bytes from before the save, so the old settings can still be
            // compared in full.
            EXPECT_EQ(testsupport::readFile(config + ".bak"), old.toUtf8());
        } else {
            // Neither the file that was in force nor the newly chosen one may change when only the
            // registry is written.
            EXPECT_EQ(testsupport::readFile(config), old.toUtf8());
            EXPECT_EQ(testsupport::readFile(other), "[SETTINGS]\r\nNet=1\r\n");
        }
        // The first case has put its own choice in the registry. The next one expects page 1004 to
        // propose config again, so the entry is set back.
        registerApplication("Dict", config);
    }
}

// Covers two ways an application gets into the list: it is reported as installed, or the user's
// own store already has a configuration for it. Either way there must be a single row, and
// choosing the network's file must take effect for that user.
TEST_F(WizardPagesTest, AProgramJoinsTheChosenNetworkWhetherItNeverRanOrRanAlone)
{
    // A network's share as an administrator left it.
    const QString share = folder("share");
    file("share/Users.ini", "[USER]\r\nIDENT=USER\r\n");
    file("share/Select.ini", "[WORK_TYPE]\r\nLetter\r\n");
    const QString network = file("share/NetConfig.ini",
        "[SETTINGS]\r\nNet=1\r\nGlobalUserDir=" + share.toUtf8() + "\r\nLocalUserDir=" + share.toUtf8()
            + "\r\nUserIniFile=" + share.toUtf8() + "/Users.ini\r\nSelectIniFile=" + share.toUtf8()
            + "/Select.ini\r\n");
    const QString alone = file("alone/Config.ini", "[Settings]\r\nNet=0\r\n");
    struct Case
    {
        const char* name;
        bool installed; // beside the wizard
        QString own; // the user's configuration before
    };
    const Case cases[] = {
        {"installed, never ran", true, QString()},
        {"ran alone first", false, alone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before has written a Configuration value. Left in place, it would list the
        // application by itself and give it a path, so both stores are emptied first.
        user()->deleteKey("Software\\Halvorn Systems GmbH");
        machine()->deleteKey("Software\\Halvorn Systems GmbH");
        if (!c.own.isEmpty()) {
            ASSERT_TRUE(user()->setValue(keyOf("Vessikon"), "Configuration", RegistryValue::fromString(c.own)));
        }
        // Reports the program as installed in the first case only. In the second the row has to
        // come from the user's own registry value. The guard lives to the end of the loop body, so
        // the real lookup is not consulted during the run.
        auto lookup = platform::ServiceGuard<InstalledApplicationsLookup>::value(
            [&] { return c.installed ? QStringList {"Vessikon"} : QStringList(); });
        const int result = run({}, [&](CDictNetWizard& w) {
            EXPECT_EQ(next(w), 1003);
            auto* choice = w.Current<CPageSelectConfiguration>();
            EXPECT_EQ(choice->List()->topLevelItemCount(), 1);
            // EXPECT goes on after a failure, and topLevelItem(0) is null in an empty list, so the
            // walk cancels here before it reads the row.
            if (choice->List()->topLevelItemCount() != 1) return 0;
            EXPECT_EQ(choice->List()->topLevelItem(0)->text(0), "Vessikon");
            EXPECT_EQ(choice->List()->topLevelItem(0)->text(1), c.own);
            // No row is selected first: with one application in the list Next works at once,
            // whereas two rows need a choice before it is enabled.
            EXPECT_EQ(next(w), 1004);
            auto* page = w.Current<CPageSelectConfigFile>();
            EXPECT_EQ(page->Path()->Text(), c.own);
            page->Path()->SetText(network);
            return finish(w);
        });
        EXPECT_EQ(result, 1);
        // The user who ran it uses the network now, by the rules every program reads the values by.
        const auto value = user()->value(keyOf("Vessikon"), "Configuration");
        EXPECT_EQ((value ? value->toString() : QString()).toStdString(), network.toStdString());
        // The raw value is checked above; this reads it again through CDictNetSetting, so a path
        // stored where that class does not look would also be caught.
        CDictNetSetting reader(kCompany, "Vessikon", nullptr);
        EXPECT_EQ(reader.GetConfiguration().toStdString(), network.toStdString());
    }
}

// The model belongs to the application it was loaded for. The test loads Alpha's file, returns to
// the choice page, picks Beta and checks that no page goes on working with Alpha's settings.
TEST_F(WizardPagesTest, GoingBackToAnotherApplicationDropsTheFirstModel)
{
    const QString alpha = file("alpha/NetConfig.ini", "[SETTINGS]\r\nNet=1\r\n");
    const QString beta = file("beta/NetConfig.ini", "[SETTINGS]\r\nNet=1\r\n");
    registerApplication("Alpha", alpha);
    registerApplication("Beta", beta);
    const int result = run({}, [&](CDictNetWizard& w) {
        EXPECT_EQ(next(w), 1003);
        auto* choice = w.Current<CPageSelectConfiguration>();
        EXPECT_TRUE(choice->ApplicationRadio()->isChecked());
        EXPECT_EQ(choice->List()->topLevelItemCount(), 2);
        EXPECT_EQ(w.WizardButtons(), ButtonBack); // two rows, none chosen
        choice->List()->findItems("Alpha", Qt::MatchExactly).first()->setSelected(true);
        EXPECT_EQ(next(w), 1004);
        EXPECT_EQ(next(w), 1005);
        // The model is there once page 1004 has been left, and it was built from the path proposed
        // on that page.
        EXPECT_EQ(w.Model()->GetFilePath(), alpha);
        w.back();
        w.back();
        EXPECT_EQ(pageOf(w), 1003);
        choice->List()->clearSelection();
        choice->List()->findItems("Beta", Qt::MatchExactly).first()->setSelected(true);
        EXPECT_EQ(next(w), 1004);
        // Choosing another application drops the model at once. Between here and page 1005 there
        // is none, so code for page 1004 must cope with a null Model().
        EXPECT_FALSE(w.Model());
        EXPECT_EQ(w.Current<CPageSelectConfigFile>()->Path()->Text(), beta);
        EXPECT_EQ(next(w), 1005);
        EXPECT_EQ(w.Model()->GetFilePath(), beta);
        return 0; // Cancel
    });
    EXPECT_EQ(result, 0);
}

// Tells a kept model from a freshly loaded one by a change that is never saved. The file says
// Net=1 and the walk sets the model to 0; after going back and entering another spelling, 0 means
// the model was kept and 1 means the file was read anew.
TEST_F(WizardPagesTest, TheSameFileKeepsItsModelAndAnotherSpellingIsAnotherFile)
{
    const QString config = file("cfg/NetConfig.ini", "[SETTINGS]\r\nNet=1\r\n");
    // A second file whose name differs in case alone, so the other spelling leads to a real file
    // with settings of its own.
    file("cfg/netconfig.ini", "[SETTINGS]\r\nNet=1\r\n");
    struct Case
    {
        QString spelling;
        bool kept;
    };
    // The first spelling passes through "sub", a folder this test does not make, and still counts
    // as the same file: "cfg/./sub/../NetConfig.ini" reduces to "cfg/NetConfig.ini" as text. Case
    // is not evened out, so the second is a different file.
    const Case cases[] = {
        {dir->file("cfg/./sub/../NetConfig.ini"), true},
        {dir->file("cfg/netconfig.ini"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spelling.toStdString());
        run({}, [&](CDictNetWizard& w) {
            next(w);
            auto* choice = w.Current<CPageSelectConfiguration>();
            choice->Path()->SetText(config);
            EXPECT_EQ(next(w), 1005);
            w.Current<CPageConfigureNet>()->Single()->setChecked(true);
            EXPECT_EQ(next(w), 1006);
            EXPECT_EQ(w.Model()->GetNet(), 0);
            // Two steps lead from 1006 over 1005 to 1003, as page 1004 skips itself when no
            // application is chosen.
            w.back();
            w.back();
            choice->Path()->SetText(c.spelling);
            EXPECT_EQ(next(w), 1005);
            EXPECT_EQ(w.Model()->GetNet(), c.kept ? 0 : 1);
            // A kept model also keeps the path it was first opened with; the new spelling is taken
            // over only with a new model.
            EXPECT_EQ(w.Model()->GetFilePath(), c.kept ? config : c.spelling);
            return 0;
        });
    }
    EXPECT_EQ(testsupport::readFile(config), "[SETTINGS]\r\nNet=1\r\n"); // Cancel wrote nothing
}

// The page can express one folder holding Users.ini and Select.ini, so it shows when both paths
// fit that form or both are empty. If it showed for other names, going through it could replace
// paths the user had set up differently. The wizard is built but not run here; the question is put
// to the page directly.
TEST_F(WizardPagesTest, TheDefinitionFilePageShowsOnlyForOneFolderOfStandardNames)
{
    const QString d = folder("defs"), e = folder("else");
    struct Case
    {
        QString users, groups;
        bool shown;
    };
    // "/./Select.ini" still counts as the same folder, while "users.ini" is not the standard name,
    // and one path set with the other empty does not fit either.
    const Case cases[] = {
        {"", "", true},
        {d + "/Users.ini", d + "/Select.ini", true},
        {d + "/Users.ini", d + "/./Select.ini", true},
        {d + "/Users.ini", d + "/Groups.ini", false},
        {d + "/users.ini", d + "/Select.ini", false},
        {d + "/Users.ini", e + "/Select.ini", false},
        {d + "/Users.ini", "", false},
    };
    const QString config = file("NetConfig.ini", "[SETTINGS]\r\nNet=1\r\n");
    for (const Case& c : cases) {
        SCOPED_TRACE((c.users + " " + c.groups).toStdString());
        CDictNetWizard w("", config, 0);
        w.Model()->SetUserIniFile(c.users);
        w.Model()->SetSelectIniFile(c.groups);
        const QList<int> ids = w.pageIds();
        // Without this the loop would pass silently if the wizard had no such page. The page is
        // looked up by its type because the ids QWizard hands out are not the dialog numbers.
        bool found = false;
        for (int id : ids)
            if (auto* page = dynamic_cast<CPageConfigureNetFilePath*>(w.page(id))) {
                found = true;
                EXPECT_EQ(!page->SkipsItself(), c.shown);
            }
        EXPECT_TRUE(found);
    }
}

// Users.ini exists and Select.ini does not. Outside create mode the page refuses without asking;
// in create mode the user's answer decides. The cases share one folder and "Yes" must stay last,
// since it makes the Select.ini whose absence the others depend on.
TEST_F(WizardPagesTest, AFolderHoldingOnlyUsersIni)
{
    const QString d = folder("defs");
    const QByteArray users = "[USER]\r\nNAME=Kept\r\n";
    file("defs/Users.ini", users);
    struct Case
    {
        const char* name;
        QStringList flags;
        int answer; // to the question; 0: none asked
        bool goesOn;
    };
    const Case cases[] = {
        {"outside create mode", {}, 0, false},
        {"No", {"-c"}, 7, false},
        {"Yes", {"-c"}, 6, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A configuration of its own for each case, in a folder named after the case, so that a
        // finished run does not change what another starts with. Both user folders are filled in
        // so that page 1006 lets the walk through to 1007.
        const QString config = file(QString("%1/NetConfig.ini").arg(c.name),
            "[SETTINGS]\r\nNet=1\r\nGlobalUserDir=" + d.toUtf8() + "\r\nLocalUserDir=" + d.toUtf8() + "\r\n");
        int asked = 0;
        // Counts the question and then answers it. This sink stands in for the fixture's own until
        // the end of the loop body.
        platform::FunctionSink answer([&](const platform::Prompt&) { return ++asked, c.answer; });
        platform::SinkGuard guard(&answer);
        const int result = run(QStringList(c.flags) << config, [&](CDictNetWizard& w) {
            EXPECT_TRUE(advanceTo(w, 1007));
            w.Current<CPageConfigureNetFilePath>()->Path()->SetText(d);
            const bool goesOn = next(w) == 1012;
            EXPECT_EQ(goesOn, c.goesOn);
            return goesOn ? finish(w) : 0;
        });
        // An answer of 0 in the table means that no question may come. For 6 and 7 exactly one
        // must come, so a second prompt for the same missing file fails the test.
        EXPECT_EQ(asked, c.answer ? 1 : 0);
        EXPECT_EQ(result, c.goesOn ? 1 : 0);
        if (c.goesOn) {
            // Only the missing file is made: an existing one is never overwritten.
            EXPECT_EQ(testsupport::readFile(d + "/Users.ini"), users);
            EXPECT_EQ(testsupport::readFile(d + "/Select.ini"), IniTemplate(kGroupTemplate, WizardLanguage()));
            EXPECT_EQ(platform::IniFile(config).value("SETTINGS", "SelectIniFile"), d + "/Select.ini");
        } else {
            EXPECT_FALSE(QFileInfo::exists(d + "/Select.ini"));
        }
    }
}

// Tries one shared folder after another on page 1006 and looks at whether Next leaves it. The
// walks end with 0, so the configuration stays the same for the next case.
TEST_F(WizardPagesTest, PathsThatCannotBeStoredKeepTheUserOnThePage)
{
    const QString config = file("NetConfig.ini", "[SETTINGS]\r\nNet=1\r\n");
    // The last name alone has 270 characters and the test folder's path comes in front of it, so
    // the whole text is longer still.
    const QString longFolder = dir->file(QString(270, u'a'));
    struct Case
    {
        const char* name;
        QString global;
        bool goesOn;
    };
    const Case cases[] = {
        {"longer than a field holds", longFolder, false},
        {"missing outside create mode", dir->file("missing"), false},
        {"an existing folder", folder("pool"), true},
        {"a placeholder", "<Documents>/pool", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run({config}, [&](CDictNetWizard& w) {
            EXPECT_TRUE(advanceTo(w, 1006));
            auto* page = w.Current<CPageConfigureNetFolders>();
            page->Global()->SetText(c.global);
            // The personal folder gets a value the page accepts, so the shared folder alone
            // decides whether the walk goes on.
            page->Local()->SetText("<Documents>/mine");
            EXPECT_EQ(next(w) != 1006, c.goesOn);
            return 0;
        });
    }
}

// Walks the setup template mode from 1002 to 1014 and checks what the started program received.
// Both definition files already exist, so no question may interrupt the walk.
TEST_F(WizardPagesTest, SetupTemplateModeEndsWithTheSetupProgram)
{
    const QByteArray pool = folder("pool").toUtf8();
    const QString config = file("cfg/NetConfig.ini",
        "[SETTINGS]\r\nNet=1\r\nGlobalUserDir=" + pool + "\r\nLocalUserDir=" + pool + "\r\nUserIniFile=" + pool
            + "/Users.ini\r\nSelectIniFile=" + pool + "/Select.ini\r\n");
    file("pool/Users.ini");
    file("pool/Select.ini");
    registerApplication("Dict", config);
    const QString image = folder("server image");
    const QString program = dir->file("setup.sh"), record = dir->file("arguments");
    // The script writes its arguments to the record, each closed by a NUL, so blanks and quotes
    // inside an argument stay visible. It needs the execute permission set on the next line, as it
    // is started as a program.
    ASSERT_TRUE(testsupport::writeFile(program, "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + record.toUtf8() + "'\n"));
    ASSERT_EQ(::chmod(QFile::encodeName(program).constData(), 0755), 0);

    // Cancel goes first: once the finished run has left its record, the check that a cancelled run
    // starts nothing could no longer hold.
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "Cancel" : "Finish");
        // What follows "-i" is the setup program and its own arguments, so "-q" is not read as a
        // switch of the wizard but comes back first in the list the program receives.
        const int result = run({"-a", "Dict", "-i", program, "-q"}, [&](CDictNetWizard& w) {
            EXPECT_EQ(pageOf(w), 1002);
            if (!advanceTo(w, 1015)) return ADD_FAILURE(), 0;
            auto* page = w.Current<CPageServerImage>();
            page->Path()->SetText(dir->file("no such place"));
            EXPECT_EQ(next(w), 1015); // a location that does not exist keeps the user here
            page->Path()->SetText(image);
            EXPECT_EQ(next(w), 1014);
            return cancel ? 0 : finish(w);
        });
        EXPECT_EQ(result, cancel ? 0 : 1);
        EXPECT_EQ(QFileInfo::exists(record), !cancel);
        EXPECT_FALSE(QFileInfo::exists(config + ".bak") && cancel);
    }
    QStringList received;
    for (const QByteArray& a : testsupport::readFile(record).split('\0')) received << QString::fromUtf8(a);
    // The last argument is closed by a NUL as well, so the split leaves one empty piece at the
    // end. It is taken off here, before the lists are compared.
    EXPECT_EQ(received.takeLast(), "");
    // "$@" does not include the program's own path, so the list starts with the caller's "-q". The
    // image path contains a blank and must still arrive within a single argument.
    EXPECT_EQ(received,
        (QStringList {"-q", "-a", "-hide_progress", LanguageSwitch(WizardLanguage()), "-v-qb!+",
            "-v\"CONFIGFILE=\\\"" + config + "\\\"\"", "-v\"TARGETDIR=\\\"" + image + "\\\"\"",
            "-v\"SHOWLAUNCHNETCONFIG=0\""}));
    EXPECT_TRUE(sink.prompts().isEmpty());
}

TEST_F(WizardPagesTest, TextsAndLanguages)
{
    // German has its own texts; the other seven languages have their setup switch and fall back to English.
    EXPECT_EQ(WizardText("1024", 1031), "Konfigurationsdatei auswählen");
    EXPECT_EQ(WizardText("1024", 1036), "Select Configuration File");
    EXPECT_EQ(WizardText("1000.1000", 1033), "Welcome to the Configuration Wizard for Your Halvorn Dictation Network");
    EXPECT_EQ(WizardText("1120", 1031).arg(2).arg("x"),
        "Fehler 2: Die Installation konnte mit dieser Befehlszeile nicht gestartet werden:\nx");
    // The switch is the language number as four hex digits: 1031 is 0x0407 and gives "-l0x0407".
    // The last pair shows a language outside the supported ones: 1049 gets the English switch.
    const QList<std::pair<int, QString>> switches {{1030, "-l0x0406"}, {1031, "-l0x0407"}, {1033, "-l0x0409"},
        {1034, "-l0x040a"}, {1036, "-l0x040c"}, {1040, "-l0x0410"}, {1043, "-l0x0413"}, {1044, "-l0x0414"},
        {1053, "-l0x041d"}, {1049, "-l0x0409"}};
    for (const auto& [language, expected] : switches) EXPECT_EQ(LanguageSwitch(language), expected) << language;
}

TEST_F(WizardPagesTest, EveryTextIsCleanInEachLanguageItCarries)
{
    // English and German hold the same texts; a page's "&" is a mnemonic, never shown as it stands.
    auto keys = [](int language) {
        QFile f(QString(":/netwizard/texts/%1.txt").arg(language));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        QStringList out;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (!line.startsWith('#') && line.contains('=')) out << QString::fromUtf8(line.left(line.indexOf('=')));
        out.sort();
        return out;
    };
    EXPECT_EQ(keys(1031), keys(1033));
    for (const int language : {1031, 1033})
        for (const QString& key : keys(language)) {
            const QString text = WizardText(key, language);
            // Two blanks count only after a visible character, so a text may begin with an indent.
            EXPECT_FALSE(text.contains(QRegularExpression("\\S  ")) || text.contains("??")) << key.toStdString();
        }
    // Every page, with the labels that name a field leading to it.
    CDictNetWizard w("", QString(), FlagCreate | FlagSetupTemplate);
    int labels = 0;
    for (int id : w.pageIds())
        for (const QLabel* label : w.page(id)->findChildren<QLabel*>()) {
            const QString text = label->text();
            if (!text.contains('&')) continue;
            ++labels;
            // A QLabel treats "&" as a mnemonic only when it has a buddy. Without one the
            // character would be drawn in the text and the key would lead nowhere.
            EXPECT_NE(label->buddy(), nullptr) << text.toStdString();
        }
    // The fixed count keeps the loop honest: if the labels lost their "&" or a page dropped out,
    // there would be nothing left to check above. A new field label with a mnemonic needs this
    // number raised.
    EXPECT_EQ(labels, 4); // inboxes, personal folders, definition files, network location
    // The user definition template says what each key is.
    const QByteArray users = IniTemplate(kUserTemplate, kEnglish);
    EXPECT_FALSE(users.contains("???"));
    EXPECT_TRUE(users.contains("\r\nDefaultWriteProg=\r\n"));
}

// First drives the real file dialog through a timer, then types into the field key by key,
// counting the change signals for both ways.
TEST_F(WizardPagesTest, AConfigurationFileIsChosenFromHomeInAnOpenDialogOrTyped)
{
    // The wizard started from a folder that is not home.
    const QString home = folder("home"), elsewhere = folder("elsewhere");
    // QDir::homePath() reads HOME, so the dialog's start can be told apart from the current
    // folder, which is set to another one below.
    env.set("HOME", home.toUtf8());
    const QString started = QDir::currentPath();
    QDir::setCurrent(elsewhere);
    CPathBrowseFile field(false, WizardText("1104"), "NetConfig.ini");
    int changes = 0;
    QObject::connect(&field, &CPathBrowseImpl::textChanged, [&] { ++changes; });

    // The dialog, as the button opens it: a file is opened (chosen), a new name taken, nothing saved.
    QFileDialog::AcceptMode mode = QFileDialog::AcceptSave;
    QString opened, proposed;
    QTimer poll;
    // Browse() does not return until its dialog closes, so the dialog has to be answered from
    // inside its own event loop. The timer keeps looking until the dialog is visible, then stops
    // itself so that it acts once.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) return;
        poll.stop();
        mode = dialog->acceptMode();
        opened = dialog->directory().absolutePath();
        proposed = dialog->selectedFiles().value(0);
        dialog->selectFile(home + "/New.ini");
        // accept() is protected in QFileDialog but public in QDialog. The call goes through the
        // base class and, being virtual, still runs the file dialog's own version.
        static_cast<QDialog*>(dialog)->accept();
    });
    poll.start(5);
    field.Browse();
    // The current folder belongs to the whole process, so it is put back before the checks; an
    // ASSERT that fails further down would leave the test too early.
    QDir::setCurrent(started);
    EXPECT_EQ(mode, QFileDialog::AcceptOpen);
    EXPECT_EQ(opened.toStdString(), home.toStdString());
    EXPECT_EQ(proposed.toStdString(), (home + "/NetConfig.ini").toStdString());
    EXPECT_EQ(field.Text().toStdString(), (home + "/New.ini").toStdString());
    EXPECT_EQ(changes, 1);

    // A path typed into the field is its text; a label naming the field leads there.
    auto* edit = field.findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(field.focusProxy(), edit);
    // Emptying the field from code is not counted as a change: the total expected at the end is
    // the dialog's one plus one for each typed character.
    edit->clear();
    const QString typed = home + "/Typed.ini";
    for (const QChar c : typed) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        // sendEvent delivers the key before it returns, so the text and the count are complete
        // when the loop ends, with no event loop running.
        QApplication::sendEvent(edit, &press);
    }
    EXPECT_EQ(field.Text(), typed);
    EXPECT_EQ(field.Value(), typed);
    EXPECT_EQ(changes, 1 + typed.size());
}

// Checks where the folder chooser opens, with a prepared mount table in place of the system's. A
// network field falls back to the first network mount and a plain one to the home folder.
TEST_F(WizardPagesTest, TheNetworkBrowseStartsAtTheFirstNetworkMount)
{
    // The type after the dash decides: ext4 is local, nfs4 and cifs are network file systems. With
    // two of these in the table, /mnt/office wins by standing first.
    const QString table = file("mountinfo",
        "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
        "40 22 0:50 / /mnt/office rw - nfs4 server:/dictation rw\n"
        "41 22 0:51 / /mnt/other rw - cifs //server/other rw\n");
    // A static setting that every later lookup in the process uses, so the test sets it again at
    // its end.
    platform::MountTable::SetPath(table);
    CPathBrowseFolder network(false, true, "title"), plain(false, false, "title");
    EXPECT_EQ(network.StartFolder(), "/mnt/office");
    EXPECT_EQ(plain.StartFolder(), QDir::homePath());
    // A folder that is not there yet: the chooser starts at the nearest one that is, never at the root.
    QString documents = ExpandFolderPlaceholderW("<Documents>");
    while (!QFileInfo(documents).isDir()) documents = QFileInfo(documents).path();
    network.SetText("<Documents>/x");
    // The expected folder depends on the machine: if nothing below the root exists, the chooser
    // falls back to the mount, the same result as for "/nowhere/at/all".
    EXPECT_EQ(network.StartFolder(), documents == "/" ? QString("/mnt/office") : QDir::cleanPath(documents));
    network.SetText("/nowhere/at/all");
    EXPECT_EQ(network.StartFolder(), "/mnt/office");
    plain.SetText("/nowhere/at/all");
    EXPECT_EQ(plain.StartFolder(), QDir::homePath());
    // A table with local file systems alone leaves no network mount to start from, so the home
    // folder is the answer here too.
    platform::MountTable::SetPath(file("mountinfo.local", "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"));
    EXPECT_EQ(NetworkBrowseStart(), QDir::homePath());
    platform::MountTable::SetPath(QString());
}
