// The pages of the settings sheet, each on its own over a settings object, offscreen: what they show,
// enable and store, and the choices they refuse.
#include "SettingsTestSupport.h"
#include "transfer/settings/CBackupEigenschaften.h"
#include "transfer/settings/CEigenschaften.h"
#include "transfer/settings/CEmailEigenschaften.h"
#include "transfer/settings/CFremdEigenschaften.h"
#include "transfer/settings/CMainEigenschaften.h"

#include "base/UtilsStrings.h"
#include "cards/CMMCContainer.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QTimer>
#include <QDir>
#include <QFile>

// ---- source entry page ----

TEST_F(SettingsTest, SourcePageEnablesAsTheTableSaysAndCommits)
{
    // The page works on this object, not on the settings file. The test can therefore compare what
    // the controls show with what has been stored so far.
    CVessikonData d;
    d.Load(&settings);
    CEigenschaften page(&d, 1, false);
    ASSERT_TRUE(page.CreatePage());
    EXPECT_EQ(text(&page, 1193), "Memory card - " + card + "/DSS/A");
    EXPECT_EQ(text(&page, 1194), QStringLiteral("<Typist of the dictation>"));
    EXPECT_TRUE(enabled(&page, 1192));
    EXPECT_TRUE(enabled(&page, 1479));
    EXPECT_FALSE(enabled(&page, 2569)) << "no conversion chosen";
    EXPECT_FALSE(enabled(&page, 1092)) << "nothing is mailed";
    EXPECT_FALSE(enabled(&page, 1190));

    // Sent by mail: the folder controls go, the mail controls come; the address is kept.
    click(&page, 2710);
    EXPECT_FALSE(enabled(&page, 1192));
    EXPECT_TRUE(enabled(&page, 1092));
    type(&page, 1092, QStringLiteral("office@example.org"));
    // Clicking and typing only change the controls; OnKillActive is the commit that writes them to
    // the entry. That is why the move mode is read after it.
    ASSERT_TRUE(page.OnKillActive());
    EXPECT_EQ(d.GetMoveMode(1), 1);
    EXPECT_EQ(d.GetEmailAddress(1), QStringLiteral("office@example.org"));
    // Back to a folder without the fallback: the address goes at the next commit.
    click(&page, 2708);
    EXPECT_FALSE(enabled(&page, 1092));
    ASSERT_TRUE(page.OnKillActive());
    EXPECT_EQ(d.GetMoveMode(1), 0);
    EXPECT_TRUE(d.GetEmailAddress(1).isEmpty());
    // The fallback brings the address field back; DSS mail governs the header recipient.
    click(&page, 2712);
    // No commit is needed for this: the enabled state follows the clicks directly.
    EXPECT_TRUE(enabled(&page, 1092));
    EXPECT_TRUE(enabled(&page, 2571));
    click(&page, 2855);
    EXPECT_FALSE(enabled(&page, 2571));
}

TEST_F(SettingsTest, SourcePageRefusesADestinationInsideTheCard)
{
    CVessikonData d;
    d.Load(&settings);
    const QString old = dir.file(QStringLiteral("old"));
    // A destination of its own gives the refusal below something to preserve, both in the object
    // and on the page.
    d.SetDestPath(2, old);
    CEigenschaften page(&d, 2, false);
    ASSERT_TRUE(page.CreatePage());
    EXPECT_EQ(text(&page, 1194), old);

    // chosenFolder is what the folder chooser will answer. This one lies below the card's DSS
    // folder, where the page must not let recordings be sent.
    chosenFolder = card + "/DSS/out";
    click(&page, 1192);
    EXPECT_EQ(messages(), QList<int> {11128});
    EXPECT_EQ(d.GetDestPath(2), old) << "the former destination stays";
    EXPECT_EQ(text(&page, 1194), old);

    // Without this the message of the refused choice would still be in the list, and the check for
    // no prompts would fail.
    sink.clear();
    chosenFolder = dir.file(QStringLiteral("new/"));
    click(&page, 1192);
    EXPECT_TRUE(sink.prompts().isEmpty());
    // The chooser stores at once, without OnKillActive, and drops the trailing separator: "new/"
    // becomes "new".
    EXPECT_EQ(d.GetDestPath(2), dir.file(QStringLiteral("new")));
    EXPECT_EQ(text(&page, 1194), dir.file(QStringLiteral("new")));
    EXPECT_EQ(chooserTitles.last(), QStringLiteral("Choose the destination folder."));

    // Back to the default destination: the folder is emptied.
    click(&page, 1479);
    EXPECT_EQ(text(&page, 1194), QStringLiteral("<Author of the dictation>"));
    EXPECT_EQ(d.GetDestPath(2), dir.file(QStringLiteral("new"))) << "not before the reset";
    // Going back takes two steps. Control 1479 only changes what is shown, while 1279 empties the
    // stored folder and sets the default destination to 0.
    click(&page, 1279);
    EXPECT_TRUE(d.GetDestPath(2).isEmpty());
    EXPECT_EQ(d.GetDefDest(2), 0);
}

TEST_F(SettingsTest, SourcePageTakesOverEntryZerosSettings)
{
    CVessikonData d;
    d.Load(&settings);
    const QString in = dir.file(QStringLiteral("in"));
    // Entry 0 is the source of the takeover. It gets two values because the page handles them
    // differently: the destination is taken over at once, the XML export with the commit.
    d.SetDestPath(0, in);
    d.SetXmlExport(0, 1);
    {
        // The inner block destroys the page while the object lives on, so the effect of its end on
        // entry 3 can be checked afterwards.
        CEigenschaften page(&d, 3, false);
        ASSERT_TRUE(page.CreatePage());
        EXPECT_NE(control<QAbstractButton>(&page, 2706)->text(), QStringLiteral("Apply to &all folders"));
        click(&page, 2706);
        EXPECT_EQ(d.GetDestPath(3), in) << "the destination at once";
        EXPECT_EQ(text(&page, 1194), in);
        EXPECT_TRUE(checked(&page, 2572));
        EXPECT_EQ(d.GetXmlExport(3), 0) << "the other values at the next commit";
        ASSERT_TRUE(page.OnKillActive());
        EXPECT_EQ(d.GetXmlExport(3), 1);
    }
    EXPECT_TRUE(d.GetDestPath(3).isEmpty()) << "a page that goes takes its entry along";

    // Entry 0's page has the same button under another label, and there it works the other way
    // round: it hands its settings to the other entries. Entry 3 is empty again by now, so its
    // values in the loop can only come from this click.
    CEigenschaften first(&d, 0, false);
    ASSERT_TRUE(first.CreatePage());
    EXPECT_EQ(control<QAbstractButton>(&first, 2706)->text(), QStringLiteral("Apply to &all folders"));
    // There is no OnKillActive between this click and the next, yet the loop expects the choice in
    // every other entry. The button has to use what is on the page.
    click(&first, 1015); // copy, not move
    click(&first, 2706);
    for (int i = 1; i < d.GetDirCount(); ++i) {
        EXPECT_EQ(d.GetDestPath(i), in) << i;
        EXPECT_EQ(d.GetCopyMode(i), 0) << i;
        EXPECT_EQ(d.GetXmlExport(i), 1) << i;
    }
}

TEST_F(SettingsTest, ConverterListHoldsOnlyTrustedModulesWithTheExport)
{
    // One folder each for the modules to be listed, for one that lies only in the working
    // directory, and for the marks that tell which modules were loaded.
    testsupport::TempDir plugins, planted, marks;
    // The permissions are set explicitly instead of being taken from the built file. That way a
    // module is writable for its group only where the call asks for it.
    const auto install = [](const QString& from, const QString& to, QFile::Permissions extra = {}) {
        ASSERT_TRUE(QFile::copy(from, to)) << qPrintable(from);
        QFile::setPermissions(to,
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                | QFile::ReadOther | QFile::ExeOther | extra);
    };
    // One module is installed three times under different names. The copies differ only in place
    // and permissions, so a different treatment must come from these.
    const QString nofilter = testsupport::binaryDir() + QStringLiteral("/../testplugins/convnofilter.so");
    install(
        testsupport::binaryDir() + QStringLiteral("/../lib/convwav.so"), plugins.file(QStringLiteral("convwav.so")));
    install(nofilter, plugins.file(QStringLiteral("convnofilter.so")));
    // Same folder and same content as convnofilter.so, but its group may change it. It must be
    // left out before it is loaded, not after.
    install(nofilter, plugins.file(QStringLiteral("convshared.so")), QFile::WriteGroup);
    install(nofilter, planted.file(QStringLiteral("convplanted.so")));
    qputenv("ZURUZI_LIB_DIR", QFile::encodeName(plugins.path()));
    qputenv("VESSIKON_TEST_LOAD_MARKS", QFile::encodeName(marks.path()));
    const QString cwd = QDir::currentPath();
    // The working directory now holds convplanted.so. A search that fell back to the current
    // directory would find it there.
    QDir::setCurrent(planted.path());

    CVessikonData d;
    d.Load(&settings);
    // A stored converter with the export switched on makes the list enabled and gives it an entry
    // to select.
    d.SetWaveConverter(0, QStringLiteral("convwav.so"));
    d.SetExportToWave(0, 1);
    CEigenschaften page(&d, 0, false);
    // The result is kept and checked only after the directory and the environment are restored. An
    // ASSERT leaves the test at once, and later tests would then run with the changed values.
    const bool created = page.CreatePage();
    QDir::setCurrent(cwd);
    qunsetenv("ZURUZI_LIB_DIR");
    qunsetenv("VESSIKON_TEST_LOAD_MARKS");
    ASSERT_TRUE(created);

    auto* list = control<QComboBox>(&page, 2569);
    QStringList items;
    for (int i = 0; i < list->count(); ++i) items << list->itemText(i);
    EXPECT_EQ(items, QStringList {QStringLiteral("convwav.so")});
    EXPECT_EQ(list->currentText(), QStringLiteral("convwav.so"));
    EXPECT_TRUE(enabled(&page, 2569));
    // The module without the export was looked at; the planted one and the one others may change never ran.
    EXPECT_EQ(QDir(marks.path()).entryList(QDir::Files), QStringList {QStringLiteral("convnofilter.so")});
}

// ---- general page ----

TEST_F(SettingsTest, GeneralPageShowsAndStoresItsOptions)
{
    // The refresh time is held between 3 and 3600: 1 is shown as 3, 7200 as 3600, and 120 stays as
    // it is.
    struct Case
    {
        int stored, shown;
    };
    for (const Case c : {Case {1, 3}, Case {7200, 3600}, Case {120, 120}}) {
        SCOPED_TRACE(c.stored);
        CVessikonData d;
        d.SetRefreshTime(c.stored);
        // The sum is 50. Bit 4 has the value 16 and works in reverse: while it is set, box 2714 is
        // clear.
        d.m_nShowCopy = 2 | 16 | 32; // progress, bit 4, timed runs
        CMainEigenschaften page(&d);
        ASSERT_TRUE(page.CreatePage());
        EXPECT_EQ(text(&page, 1195), QString::number(c.shown));
        EXPECT_FALSE(checked(&page, 2714)) << "bit 4 set: the box is clear";
        EXPECT_FALSE(control<QLineEdit>(&page, 1195)->isReadOnly());
        EXPECT_EQ(control<QLabel>(&page, 2860)->text(), settings);
        click(&page, 2714);
        // With timed runs off the time can still be read but not edited, which is why the field
        // becomes read-only.
        click(&page, 1280);
        EXPECT_TRUE(control<QLineEdit>(&page, 1195)->isReadOnly()) << "timed runs off";
        EXPECT_FALSE(enabled(&page, 1196));
        // The counter belongs to the fixture and would add up over the three passes; reset here,
        // it must be exactly 1 after OnOK.
        asks = 0;
        page.OnOK();
        // The corrected value is stored, not the one the object came with, and this although timed
        // runs have just been switched off.
        EXPECT_EQ(d.GetRefreshTime(), c.shown);
        EXPECT_EQ(d.IsMapiShowMail(), 0);
        EXPECT_EQ(d.IsTimedRun(), 0);
        // Two options were switched by the clicks; progress was not touched and must come through
        // the store unchanged.
        EXPECT_EQ(d.IsShowProgress(), 1);
        EXPECT_EQ(asks, 1) << "the main window is asked again";
    }
}

TEST_F(SettingsTest, GeneralPageWantsOneKindOfFeedbackAndResetsEverything)
{
    CVessikonData d;
    // Only progress is on, so clearing box 1020 leaves no kind of feedback at all.
    d.m_nShowCopy = 2;
    d.SetDestPath(3, QStringLiteral("/srv/in"));
    d.m_strSmtpServer = QStringLiteral("smtp.example");
    CMainEigenschaften page(&d);
    ASSERT_TRUE(page.CreatePage());
    click(&page, 1020);
    // The false return keeps the user on the page. The refusal comes before anything is written,
    // so the object still holds 2, and the box is checked again to match it.
    EXPECT_FALSE(page.OnKillActive());
    EXPECT_EQ(messages(), QList<int> {11506});
    EXPECT_TRUE(checked(&page, 1020)) << "progress is back on";
    EXPECT_EQ(d.m_nShowCopy, 2) << "nothing stored";

    // The reset writes to the object directly, without OnOK. The default 18 is 2 + 16: progress
    // together with bit 4. The destination and the mail server, which belong to other pages, show
    // how far it reaches.
    click(&page, 504);
    EXPECT_EQ(d.m_nShowCopy, 18);
    EXPECT_TRUE(d.GetDestPath(3).isEmpty()) << "the whole copy, not only this page";
    EXPECT_TRUE(d.m_strSmtpServer.isEmpty());
    EXPECT_FALSE(checked(&page, 2714)) << "the default sets bit 4";
    EXPECT_TRUE(checked(&page, 2623) == false && checked(&page, 1020));
}

// ---- copy page ----

TEST_F(SettingsTest, CopyPageStoresOnlyWhatItsSwitchesAllow)
{
    CVessikonData d;
    d.SetSaveCopyPath(QStringLiteral("/srv/copies"));
    // With target 2 the page shows the stored folder; the author's default destination would be
    // shown as a text in angle brackets.
    d.m_nSaveCopyTarget = 2;
    CBackupEigenschaften page(&d);
    ASSERT_TRUE(page.CreatePage());
    EXPECT_FALSE(enabled(&page, 2565)) << "copies off";
    EXPECT_EQ(text(&page, 1306), QStringLiteral("/srv/copies"));
    // Boxes checked while their switch is off are stored as 0.
    control<QAbstractButton>(&page, 2565)->setChecked(true);
    // In Qt a click on a disabled button does nothing, whereas setChecked works regardless. It is
    // the way to get boxes that are checked and disabled at the same time.
    control<QAbstractButton>(&page, 2709)->setChecked(true);
    control<QAbstractButton>(&page, 2707)->setChecked(true);
    control<QAbstractButton>(&page, 2567)->setChecked(true);
    page.OnOK();
    EXPECT_EQ(d.GetKeepCopy(), 0);
    EXPECT_EQ(d.GetKeepLast100CopyNtw(), 0);
    EXPECT_EQ(d.GetKeepLast100CopyEmail(), 0);
    EXPECT_EQ(d.GetKeepFolderStructureEmail(), 0);
    EXPECT_EQ(asks, 1);

    // Turning copies on makes the dependent controls usable, so from here on they can be worked by
    // clicks.
    click(&page, 2570);
    EXPECT_TRUE(enabled(&page, 2565));
    click(&page, 2632);
    EXPECT_FALSE(enabled(&page, 2573));
    EXPECT_EQ(text(&page, 1306), QStringLiteral("<Author of the dictation>"));
    // The folder comes back after the other target was shown, so switching targets must not
    // discard it.
    click(&page, 2717);
    EXPECT_EQ(text(&page, 1306), QStringLiteral("/srv/copies"));
    // A typed folder is not stored; a chosen one is.
    type(&page, 1306, QStringLiteral("/typed"));
    page.OnOK();
    EXPECT_EQ(d.GetSaveCopyPath(0), QStringLiteral("/srv/copies"));
    EXPECT_EQ(d.GetKeepCopy(), 1);
    // Only the chooser changes the stored folder, and it loses its trailing separator: "chosen/"
    // is stored as "chosen".
    chosenFolder = dir.file(QStringLiteral("chosen/"));
    click(&page, 2573);
    page.OnOK();
    EXPECT_EQ(d.GetSaveCopyPath(0), dir.file(QStringLiteral("chosen")));
    EXPECT_EQ(d.m_nSaveCopyTarget, 2);
}

// ---- mail page ----

TEST_F(SettingsTest, MailPageTrimsEnablesAndMasksThePassword)
{
    CVessikonData d;
    d.SetMailInterface(1);
    // The spaces are there on purpose: the page has to trim when it shows a stored value, and
    // again when it stores a typed one.
    d.m_strSmtpServer = QStringLiteral("  smtp.example ");
    d.m_nSmtpPort = 587;
    // Login is on although authentication, which it depends on, is off. The page must go by the
    // whole chain: authentication, then login, then name and password.
    d.m_bSmtpAuthenRequired = 0;
    d.m_bSmtpLogin = 1;
    d.m_strPassword = QStringLiteral("s3cret");
    CEmailEigenschaften page(&d);
    ASSERT_TRUE(page.CreatePage());
    EXPECT_EQ(text(&page, 2780), QStringLiteral("smtp.example"));
    EXPECT_EQ(text(&page, 2528), QStringLiteral("587"));
    EXPECT_TRUE(enabled(&page, 2781));
    EXPECT_FALSE(enabled(&page, 2782)) << "no authentication: login off even when checked";
    EXPECT_FALSE(enabled(&page, 2783));
    // Looks through every edit field on the page, not just the password's own, so the text can't
    // turn up in some other one.
    for (QLineEdit* edit : page.findChildren<QLineEdit*>())
        EXPECT_FALSE(edit->text().contains(QStringLiteral("s3cret"))) << "the password is never on screen";
    EXPECT_FALSE(text(&page, 2643).isEmpty()) << "a mask says one is set";

    click(&page, 2781);
    EXPECT_TRUE(enabled(&page, 2782));
    EXPECT_TRUE(enabled(&page, 2784));
    // A cancelled password dialog changes nothing.
    click(&page, 2784);
    // The sink records the password dialog and answers for the user, so it counts as cancelled.
    // The old password must still be there after OnOK.
    ASSERT_FALSE(sink.prompts().isEmpty());
    EXPECT_EQ(sink.last().source, QStringLiteral("CDssPassword"));
    type(&page, 2783, QStringLiteral(" me "));
    type(&page, 2780, QStringLiteral(" mail.example "));
    page.OnOK();
    EXPECT_EQ(d.m_strSmtpServer, QStringLiteral("mail.example"));
    EXPECT_EQ(d.m_strUserName, QStringLiteral("me"));
    EXPECT_EQ(d.m_strPassword, QStringLiteral("s3cret"));
    EXPECT_EQ(d.m_bSmtpAuthenRequired, 1);
    EXPECT_EQ(d.m_nSmtpPort, 587);

    // MAPI: the SMTP fields keep their values and are stored unchanged.
    click(&page, 2778);
    // Switching to MAPI only disables the server field. It must not be emptied, or the next OnOK
    // would wipe the SMTP settings.
    EXPECT_FALSE(enabled(&page, 2780));
    page.OnOK();
    EXPECT_EQ(d.GetMailInterface(), 0);
    EXPECT_EQ(d.m_strSmtpServer, QStringLiteral("mail.example"));
    // One request per OnOK, and there were two; the cancelled dialog adds none.
    EXPECT_EQ(asks, 2);
}

// Without a MAPI client the page starts on SMTP; OK tells when the port and the server's TLS form disagree
// (a bare name on another protocol's TLS port waits out the whole time-out), and stores what was typed.
TEST_F(SettingsTest, MailPageStartsOnWhatWorksAndHintsAtAPortThatDisagrees)
{
    CVessikonData d;
    d.ResetMailSettings();
    // The stored choice is still 0, MAPI. The page shows SMTP instead, but the object gets 1 only
    // with OnOK.
    ASSERT_EQ(d.GetMailInterface(), 0);
    CEmailEigenschaften page(&d);
    ASSERT_TRUE(page.CreatePage());
    EXPECT_TRUE(checked(&page, 2779));
    EXPECT_TRUE(enabled(&page, 2780));

    const struct
    {
        QString server;
        QString port;
        QString hint; // empty: none
    } cases[] = {
        {"mail.example", "995", "smtps://mail.example"},
        {"mail.example", "993", "smtps://mail.example"},
        {"smtps://mail.example", "587", "mail.example alone"},
        {"mail.example", "587", ""},
        {"mail.example", "465", ""},
        {"smtps://mail.example", "2465", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server.toStdString() + ":" + c.port.toStdString());
        // One page and one sink serve all rows, so the hint of the row before has to go first.
        sink.clear();
        type(&page, 2780, c.server);
        type(&page, 2528, c.port);
        page.OnOK();
        QStringList texts;
        for (const platform::Prompt& p : sink.prompts()) texts << p.text;
        if (c.hint.isEmpty()) {
            EXPECT_TRUE(texts.isEmpty()) << texts.join('|').toStdString();
        } else {
            ASSERT_EQ(texts.size(), 1);
            EXPECT_TRUE(texts[0].contains(c.hint)) << texts[0].toStdString();
        }
        // These checks hold for the rows with a hint too: it informs but doesn't stop the values
        // from being stored.
        EXPECT_EQ(d.GetMailInterface(), 1);
        EXPECT_EQ(d.m_strSmtpServer, c.server);
        EXPECT_EQ(d.m_nSmtpPort, c.port.toInt());
    }
}

// The page says which address mails are sent from, and asks for one where none is known: without a sender
// nothing is sent. What is typed there is the sender.
TEST_F(SettingsTest, MailPageSaysWhichAddressMailsAreSentFrom)
{
    CVessikonData d;
    d.SetMailInterface(1);
    d.m_bSmtpAuthenRequired = 1;
    d.m_bSmtpLogin = 1;
    // A user name without an @ is no address, so the page can't take the sender from it and has to
    // ask.
    d.m_strUserName = QStringLiteral("diktat");
    CEmailEigenschaften page(&d);
    ASSERT_TRUE(page.CreatePage());
    // Reads the label anew at each call, because its text changes with every field typed below.
    const auto note = [&] { return control<QLabel>(&page, 2786)->text(); };
    EXPECT_EQ(note(), Utils::LoadStringA(14588)) << "no address known: one is asked for";
    EXPECT_TRUE(enabled(&page, 2785));

    type(&page, 2783, QStringLiteral("diktat@praxis.example"));
    EXPECT_TRUE(note().contains(QStringLiteral("diktat@praxis.example"))) << note().toStdString();
    // An address in the sender field takes precedence over one in the user name, and the spaces
    // around it are dropped.
    type(&page, 2785, QStringLiteral(" office@praxis.example "));
    EXPECT_TRUE(note().contains(QStringLiteral("office@praxis.example"))) << note().toStdString();
    EXPECT_FALSE(note().contains(QStringLiteral("diktat@"))) << note().toStdString();
    page.OnOK();
    EXPECT_EQ(d.m_strSenderAddress, QStringLiteral("office@praxis.example"));

    // Kept in the program's settings file.
    testsupport::TempDir dir;
    const QString ini = dir.file("Vessik.ini");
    ASSERT_TRUE(d.Save(&ini));
    // A fresh object, so the address can only have come from the file just saved.
    CVessikonData back;
    back.Load(&ini);
    EXPECT_EQ(back.m_strSenderAddress, QStringLiteral("office@praxis.example"));
}

// ---- other makers' recorder page ----

TEST_F(SettingsTest, RecorderPageStoresWhatItShows)
{
    CVessikonData d;
    CFremdEigenschaften page(&d);
    ASSERT_TRUE(page.CreatePage());
    EXPECT_TRUE(text(&page, 1193).isEmpty()) << "no recorder connected";
    EXPECT_FALSE(enabled(&page, 1193));
    EXPECT_TRUE(enabled(&page, 1192)) << "the settings can still be edited";
    EXPECT_FALSE(enabled(&page, 1092));
    // Unlike on the copy page, a typed folder is stored here, and exactly as typed.
    type(&page, 1194, QStringLiteral("/srv/in/"));
    type(&page, 1092, QStringLiteral("office@example.org"));
    click(&page, 1380);
    page.OnOK();
    EXPECT_EQ(d.NonHVS().m_strDestPath, QStringLiteral("/srv/in/")) << "a trailing separator stays";
    // The address is stored although the page is still set to a folder. The source entry page
    // would drop it at the commit.
    EXPECT_EQ(d.NonHVS().m_strEmailAddress, QStringLiteral("office@example.org")) << "whatever the mode";
    EXPECT_EQ(d.NonHVS().m_bSrcActive, 1);
    click(&page, 2710);
    EXPECT_FALSE(enabled(&page, 1192));
    EXPECT_TRUE(enabled(&page, 1092));
    page.OnOK();
    EXPECT_EQ(d.NonHVS().m_bMoveMode, 1);

    // A connected recorder is shown as the source.
    CVessikonData withDevice;
    // The fixture's temporary folder stands in for the recorder's drive. A second object and page
    // are used, since the ones above were made without a device.
    withDevice.SetDeviceDrive(dir.path());
    CFremdEigenschaften shown(&withDevice);
    ASSERT_TRUE(shown.CreatePage());
    EXPECT_EQ(text(&shown, 1193), dir.path());
    EXPECT_TRUE(enabled(&shown, 1279));
}

TEST_F(SettingsTest, MailPageKeepsAnEnteredPasswordInTheCopyOnly)
{
    // Lets only the password dialog really appear; any other prompt is answered with its default
    // button, so none can hold up the test.
    platform::FunctionSink showPassword([](const platform::Prompt& p) {
        return p.source == QLatin1String("CDssPassword") ? platform::PromptSink::ShowToUser : int(p.defaultButton);
    });
    // Being declared after the sink it points to, the guard is destroyed before it.
    platform::SinkGuard guard(&showPassword);
    CVessikonData d;
    d.SetMailInterface(1);
    // Both have to be on, or the button that opens the password dialog would be disabled.
    d.m_bSmtpAuthenRequired = d.m_bSmtpLogin = 1;
    CEmailEigenschaften page(&d);
    ASSERT_TRUE(page.CreatePage());
    EXPECT_TRUE(text(&page, 2643).isEmpty()) << "no password yet";
    QString title;
    // Set up before the click because the dialog is modal: the click returns only when it is
    // closed. The timer fires in the dialog's own event loop, fills in both fields and confirms.
    QTimer::singleShot(0, [&title] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QDialog*>(w);
            // Other top-level windows may exist, so only a visible dialog that has field 1003 is
            // taken.
            if (!dialog || !dialog->isVisible() || !control<QLineEdit>(dialog, 1003)) continue;
            title = dialog->windowTitle();
            control<QLineEdit>(dialog, 1003)->setText(QStringLiteral("n3w pass"));
            control<QLineEdit>(dialog, 1004)->setText(QStringLiteral("n3w pass"));
            click(dialog, 1);
        }
    });
    click(&page, 2784);
    // The title is set only if the timer found the dialog, so this also proves that it was shown.
    EXPECT_EQ(title, QStringLiteral("Password for the SMTP server"));
    EXPECT_FALSE(text(&page, 2643).isEmpty());
    for (QLineEdit* edit : page.findChildren<QLineEdit*>()) EXPECT_FALSE(edit->text().contains(QStringLiteral("n3w")));
    EXPECT_TRUE(d.m_strPassword.isEmpty()) << "stored when the page is confirmed";
    page.OnOK();
    EXPECT_EQ(d.m_strPassword, QStringLiteral("n3w pass"));
}

TEST_F(SettingsTest, SourcePageWithoutASourceSaysSoAndStaysDisabled)
{
    // The card path is static, so it is emptied before the settings are loaded and the page looks
    // for its source.
    CMMCContainer::SetPathMMC(QString());
    CVessikonData d;
    d.Load(&settings);
    CEigenschaften page(&d, 4, false);
    ASSERT_TRUE(page.CreatePage());
    page.OnSetActive();
    // Counted after both CreatePage and OnSetActive, so the user gets a single warning for the two
    // together.
    ASSERT_EQ(sink.prompts().size(), 1);
    EXPECT_EQ(sink.last().kind, QStringLiteral("warning"));
    EXPECT_TRUE(sink.last().text.contains(QStringLiteral("The source folder of this entry cannot be found.")))
        << qPrintable(sink.last().text);
    EXPECT_TRUE(text(&page, 1193).isEmpty());
    // Everything that would work on the missing source is disabled, including the choice of a
    // destination.
    for (int id : {1193, 1192, 1479, 2566, 1277}) EXPECT_FALSE(enabled(&page, id)) << id;
}
