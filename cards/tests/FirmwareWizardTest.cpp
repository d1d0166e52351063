// The firmware update wizard offscreen, on a card folder in a simulated mount table with removal events
// and the stand-in UDisks2 service for the eject.
#include "CardFixture.h"
#include "FirmwareHexFiles.h"
#include "PrivateBus.h"

#include "base/CopyEngine.h"
#include "base/UtilsStrings.h"
#include "cards/CFWUpdatePages.h"
#include "cards/CMMCContainerEx.h"
#include "cards/CWizard.h"
#include "cards/CardEject.h"
#include "controls/CProgressCtrlX.h"
#include "platform/GuiBridge.h"
#include "platform/IniFile.h"
#include "platform/MessageFormat.h"
#include "platform/ResourceModule.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QProcess>
#include <QPushButton>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>

namespace {

// The serial number names both the backup file and the section in Update.ini, and the first
// VERSION field, 0611, selects hv0611.hex. The tests spell out these values again, so change them
// together.
const QByteArray kSettings = "[DEVICE]\r\nSERIALBARCODE=123456789012\r\nVERSION=0611;12;1.5;1.2;0611\r\n"
                             "[SETTINGS]\r\nNAME=Anna\r\nPWD_DEFAULT1=00ab\r\n";
const QString kNewVersion = "0611;14;1.6;1.2;0611";

// Gives the wizard tests a simulated card, a folder with two valid firmware files and a backup
// path that does not exist yet. The prompts go to a recording sink, so a test can count them and
// read their texts.
class FirmwareWizard : public testing::Test
{
protected:
    void SetUp() override
    {
        module = platform::ResourceModule::open(testsupport::binaryDir() + "/Resource.rcc");
        platform::ResourceModule::setCurrent(module.get());
        card = f.volume("card", true);
        testsupport::writeFile(card + "/SYSTEM/HVConf.ini", kSettings);
        f.setMounts({{card, 2}});
        c.InitInstance(card);
        // The container's pauses do nothing here, so that a test does not spend real time in them.
        CMMCContainerEx::SetPauseFunction([](unsigned) {});
        hex = f.dir.file("firmware");
        QDir().mkpath(hex);
        testsupport::writeFile(hex + "/hv0611.hex", fwtest::firmware(611));
        testsupport::writeFile(hex + "/hv0801.hex", fwtest::firmware(801));
        backup = f.dir.file("backup");
        CardEject::SetRetryDelayMs(0);
    }
    // These settings belong to the process and not to the fixture, so they are put back for the
    // next test. The copy hook may also refer to local variables of a test body that has ended by
    // now.
    void TearDown() override
    {
        FileFncTesting::SetCopyFaultHook(nullptr);
        CMMCContainerEx::SetPauseFunction(nullptr);
        CardEject::SetRetryDelayMs(1000);
        c.ExitInstance();
        platform::ResourceModule::setCurrent(nullptr);
    }
    // Starts from kSettings again, so changes made to the card's file in the meantime are lost.
    // The searched text has to match the VERSION line of kSettings exactly, or the replacement
    // changes nothing.
    void setDevice(const QByteArray& version)
    {
        QByteArray text = kSettings;
        text.replace("VERSION=0611;12;1.5;1.2;0611", "VERSION=" + version);
        testsupport::writeFile(card + "/SYSTEM/HVConf.ini", text);
    }
    QString text(unsigned id) { return Utils::LoadStringA(id); }
    bool done(CWizardPage* p)
    {
        return CardFixture::waitFor([&] { return p->IsDone(); });
    }
    // A worker that has not started yet also counts as not running, so the wait asks for the
    // result text as well.
    bool reported(CWizardPage* p)
    {
        return CardFixture::waitFor([&] { return !p->IsWorkerRunning() && !p->LowerText().isEmpty(); });
    }
    bool onPage(CWizard& w, int id)
    {
        return CardFixture::waitFor([&] { return w.currentId() == id; });
    }
    // Changing the mount table alone is not enough; CheckMounts makes the detector compare it,
    // which stands in for the system's removal event.
    void removeCard()
    {
        f.setMounts({});
        c.Detector().CheckMounts();
    }
    void returnCard()
    {
        f.setMounts({{card, 2}});
        c.Detector().CheckMounts();
    }
    QStringList systemFiles() { return QDir(card + "/SYSTEM").entryList(QDir::Files, QDir::Name); }

    // Members are destroyed in reverse order: the guard goes before the sink it points to, the
    // container before the card fixture, and the resource module last.
    std::unique_ptr<platform::ResourceModule> module;
    CardFixture f;
    CMMCContainerEx c {false};
    QString card, hex, backup;
    platform::RecordingSink sink;
    platform::SinkGuard guard {&sink};
};

} // namespace

TEST_F(FirmwareWizard, AModelThatUpdatesAloneGetsCopyAndDonePages)
{
    setDevice("0801;3;2.0;1.0;0801");
    int pages = 0;
    // The runner takes the place of the modal wizard loop: UploadFirmware builds the pages, the
    // lambda operates them, and its return value becomes the result of UploadFirmware. The guard
    // is held in a variable so that it lasts through that call.
    auto run = platform::ServiceGuard<CWizard::Runner>::value([&](CWizard& w) {
        pages = w.PageCount();
        w.show();
        EXPECT_TRUE(onPage(w, 1)); // the copy page advances by itself
        CWizardPage* last = w.Page(1);
        EXPECT_TRUE(last->IsDone());
        EXPECT_TRUE(w.button(QWizard::FinishButton)->isEnabled());
        EXPECT_FALSE(w.button(QWizard::CancelButton)->isEnabled());
        w.button(QWizard::FinishButton)->click();
        return w.result() == QDialog::Accepted ? CWizard::ID_WIZFINISH : CWizard::IDCANCEL;
    });
    EXPECT_EQ(c.UploadFirmware(hex, "0801;4;2.1;1.0;0801", backup), CWizard::ID_WIZFINISH);
    EXPECT_EQ(pages, 2);
    // Both firmware files of the folder go to the card, not just the one whose number fits the
    // device.
    EXPECT_EQ(systemFiles(), (QStringList {"HVConf.ini", "hv0611.hex", "hv0801.hex"}));
    EXPECT_EQ(testsupport::readFile(card + "/SYSTEM/hv0801.hex"), fwtest::firmware(801));
    EXPECT_FALSE(QFile::exists(backup + "/123456789012.ini"));
    EXPECT_FALSE(QFile::exists(backup + "/Update.ini"));
    EXPECT_TRUE(sink.prompts().isEmpty());
}

TEST_F(FirmwareWizard, BadFoldersAndFilesOpenNoWizardAndWriteNothing)
{
    int runs = 0;
    // A run would show in the counter, which has to stay 0 to the end. The refusals are told by -1
    // and a prompt.
    auto run = platform::ServiceGuard<CWizard::Runner>::value([&](CWizard&) { return ++runs; });
    const QString empty = f.dir.file("empty");
    QDir().mkpath(empty);
    EXPECT_EQ(c.UploadFirmware(f.dir.file("missing"), kNewVersion, backup), -1);
    EXPECT_EQ(c.UploadFirmware(empty, kNewVersion, backup), -1);
    ASSERT_EQ(sink.prompts().size(), 2);
    EXPECT_EQ(sink.prompts()[0].kind, "warning");
    EXPECT_TRUE(sink.prompts()[0].text.contains("9424"));
    EXPECT_TRUE(sink.prompts()[1].text.contains("9425"));
    EXPECT_TRUE(sink.prompts()[1].text.contains("*.hex"));

    sink.clear();
    QByteArray broken = fwtest::firmware(801);
    // The file ends in ":00000001FF" and a line break, so the fifth character from the end is the
    // '1' of the record type. It becomes '0', and the record's bytes then add up to FF and no
    // longer to a multiple of 256.
    broken[broken.size() - 5] = broken[broken.size() - 5] == '0' ? '1' : '0';
    testsupport::writeFile(hex + "/hv0801.hex", broken);
    EXPECT_EQ(c.UploadFirmware(hex, kNewVersion, backup), -1);
    ASSERT_EQ(sink.prompts().size(), 1);
    EXPECT_TRUE(sink.prompts()[0].text.contains("9426"));
    EXPECT_TRUE(sink.prompts()[0].text.contains("hv0801.hex"));

    // A shared folder without this device's file.
    sink.clear();
    // The remaining hv0801.hex is valid again, so the refusal can come only from the lack of
    // hv0611.hex, the file that the card's version asks for.
    QFile::remove(hex + "/hv0611.hex");
    testsupport::writeFile(hex + "/hv0801.hex", fwtest::firmware(801));
    EXPECT_EQ(c.UploadFirmware(hex, kNewVersion, backup), -1);
    ASSERT_EQ(sink.prompts().size(), 1);
    EXPECT_TRUE(sink.prompts()[0].text.contains("9426"));
    EXPECT_TRUE(sink.prompts()[0].text.contains("hv0611.hex"));

    // No recorder on the card: no firmware number to choose by.
    sink.clear();
    testsupport::writeFile(hex + "/hv0611.hex", fwtest::firmware(611));
    setDevice("");
    EXPECT_EQ(c.UploadFirmware(hex, kNewVersion, backup), -1);
    ASSERT_EQ(sink.prompts().size(), 1);
    EXPECT_TRUE(sink.prompts()[0].text.contains("19504"));

    EXPECT_EQ(runs, 0);
    EXPECT_EQ(systemFiles(), QStringList {"HVConf.ini"});
    // The checks come before any preparation: not even the backup folder has been created.
    EXPECT_FALSE(QDir(backup).exists());
}

TEST_F(FirmwareWizard, TheWholeUpdateSavesAndRestoresTheSettings)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.address.isEmpty());
    ASSERT_TRUE(bus.startService());
    // Set after the two assertions, so that a test stopped there leaves no address behind; the end
    // of the test resets both values.
    CardEject::SetBusAddress(bus.address);
    CardEject::SetVendorIdLookup([](quint64) { return QString("7f31"); });
    QStringList titles;
    auto run = platform::ServiceGuard<CWizard::Runner>::value([&](CWizard& w) {
        for (int i = 0; i < w.PageCount(); ++i) titles << w.Page(i)->title();
        w.show();
        // Backup: the box completes it.
        CWizardPage* page = w.Page(0);
        EXPECT_FALSE(w.button(QWizard::NextButton)->isEnabled());
        page->CheckBox()->click();
        EXPECT_TRUE(w.button(QWizard::NextButton)->isEnabled());
        w.button(QWizard::NextButton)->click();
        // Copy: saves, copies, records, advances.
        EXPECT_TRUE(onPage(w, 2));
        EXPECT_TRUE(w.Page(1)->LowerText().startsWith(text(26640)));
        // Disconnect: the eject alone does not complete it; the removal does.
        page = w.Page(2);
        EXPECT_TRUE(CardFixture::waitFor([&] { return !page->IsWorkerRunning(); }));
        // Events get some time to arrive before the page is found incomplete; without the wait, a
        // page completed slightly too late would pass unnoticed.
        CardFixture::settle(100);
        EXPECT_FALSE(page->IsDone());
        removeCard();
        EXPECT_TRUE(done(page));
        EXPECT_TRUE(onPage(w, 3));
        // The recorder takes its new firmware; the card comes back.
        setDevice(kNewVersion.toLatin1());
        w.Page(3)->CheckBox()->click();
        // The card returns after its version was rewritten and before Next is pressed, so the
        // reconnect page finds both the card and the new version in place.
        returnCard();
        w.button(QWizard::NextButton)->click();
        // Reconnect completes at once with the card back; the restore runs and advances.
        EXPECT_TRUE(onPage(w, 5));
        EXPECT_TRUE(onPage(w, 6));
        w.button(QWizard::FinishButton)->click();
        return CWizard::ID_WIZFINISH;
    });
    EXPECT_EQ(c.UploadFirmware(hex, kNewVersion, backup), CWizard::ID_WIZFINISH);
    EXPECT_EQ(
        titles, (QStringList {text(9408), text(9410), text(9412), text(9414), text(9416), text(9418), text(9420)}));
    EXPECT_TRUE(bus.calls().contains("GetManagedObjects /org/freedesktop/UDisks2"));
    platform::IniFile conf(card + "/SYSTEM/HVConf.ini", platform::IniFile::Encoding::Windows1252);
    EXPECT_EQ(conf.string("DEVICE", "VERSION", ""), kNewVersion);
    EXPECT_EQ(conf.string("SETTINGS", "NAME", ""), "Anna");
    EXPECT_EQ(conf.string("SETTINGS", "PWD_DEFAULT1", ""), "00ab");
    // After a successful restore the backup and its section in Update.ini are gone, so a later
    // update does not meet them.
    EXPECT_FALSE(QFile::exists(backup + "/123456789012.ini"));
    EXPECT_FALSE(platform::IniFile(backup + "/Update.ini").hasSection("123456789012"));
    EXPECT_EQ(systemFiles(), (QStringList {"HVConf.ini", "hv0611.hex", "hv0801.hex"}));
    EXPECT_TRUE(sink.prompts().isEmpty());
    CardEject::SetBusAddress(QString());
    CardEject::SetVendorIdLookup({});
}

TEST_F(FirmwareWizard, CancelDuringTheCopyStopsWithoutBack)
{
    // Atomic because the hook runs on the worker's thread while the test reads and sets the flags
    // on its own.
    std::atomic<bool> entered {false}, release {false};
    // Holds the copy until the test releases it, so that the cancel surely falls into a running
    // copy. The wait ends after 1000 steps of 10 ms, so a failed test does not hang; 0 means that
    // the copy goes on without a fault.
    FileFncTesting::SetCopyFaultHook([&](const QString&, const QString&) {
        entered = true;
        for (int i = 0; i < 1000 && !release; ++i) QThread::msleep(10);
        return 0;
    });
    auto run = platform::ServiceGuard<CWizard::Runner>::value([&](CWizard& w) {
        w.show();
        w.Page(0)->CheckBox()->click();
        w.button(QWizard::NextButton)->click();
        CWizardPage* copy = w.Page(1);
        EXPECT_TRUE(CardFixture::waitFor([&] { return entered.load(); }));
        // DssAction tells the page of its progress: the bar runs.
        EXPECT_TRUE(CardFixture::waitFor([&] { return copy->ProgressBar()->isVisible(); }));
        EXPECT_TRUE(copy->ProgressBar()->IsRunTimerActive());
        w.reject(); // refused while the worker runs: the request reaches it
        EXPECT_TRUE(w.isVisible());
        release = true;
        EXPECT_TRUE(reported(copy));
        EXPECT_TRUE(copy->LowerText().startsWith(text(26641)));
        EXPECT_TRUE(CardFixture::waitFor([&] { return !copy->ProgressBar()->isVisible(); }));
        // A cancelled copy is neither an error nor complete. Back stays disabled here, unlike
        // after a failed copy, where the page has an error and Back is enabled.
        EXPECT_FALSE(copy->HasError());
        EXPECT_FALSE(copy->IsDone());
        EXPECT_FALSE(w.BackButton()->isEnabled());
        EXPECT_FALSE(w.button(QWizard::NextButton)->isEnabled());
        EXPECT_EQ(w.currentId(), 1);
        // The worker has stopped, so this second request is expected to close the wizard.
        w.reject();
        return CWizard::IDCANCEL;
    });
    EXPECT_EQ(c.UploadFirmware(hex, kNewVersion, backup), CWizard::IDCANCEL);
    EXPECT_EQ(systemFiles(), QStringList {"HVConf.ini"});
    EXPECT_FALSE(platform::IniFile(backup + "/Update.ini").hasSection("123456789012"));
}

TEST_F(FirmwareWizard, ACopyBrokenBeforeItsRenameLeavesNoFirmwareFile)
{
    setDevice("0801;3;2.0;1.0;0801");
    // Only hv0801.hex meets the I/O error; hv0611.hex copies without a fault. Yet the message
    // names both, and at the end neither may be on the card, so a partial set does not stay
    // behind.
    FileFncTesting::SetCopyFaultHook(
        [](const QString& source, const QString&) { return source.endsWith("hv0801.hex") ? EIO : 0; });
    auto run = platform::ServiceGuard<CWizard::Runner>::value([&](CWizard& w) {
        w.show();
        CWizardPage* copy = w.Page(0);
        EXPECT_TRUE(reported(copy));
        EXPECT_TRUE(
            copy->LowerText().startsWith(platform::formatMessage(text(9426), {QString("hv0611.hex, hv0801.hex")})));
        EXPECT_TRUE(copy->HasError());
        EXPECT_TRUE(copy->LowerText().contains(text(26625)));
        EXPECT_TRUE(w.BackButton()->isEnabled());
        w.reject();
        return CWizard::IDCANCEL;
    });
    EXPECT_EQ(c.UploadFirmware(hex, "0801;4;2.1;1.0;0801", backup), CWizard::IDCANCEL);
    EXPECT_EQ(systemFiles(), QStringList {"HVConf.ini"}); // neither the firmware nor a temporary file
}

TEST_F(FirmwareWizard, AnOldBackupSurvivesASecondUpdate)
{
    QDir().mkpath(backup);
    testsupport::writeFile(backup + "/123456789012.ini", "[DEVICE]\r\nVERSION=0611;10;1.4;1.2;0611\r\nOLD=1\r\n");
    auto run = platform::ServiceGuard<CWizard::Runner>::value([&](CWizard& w) {
        w.show();
        w.Page(0)->CheckBox()->click();
        w.button(QWizard::NextButton)->click();
        EXPECT_TRUE(onPage(w, 2));
        // Leaving on the disconnect page means that no restore has run, so the backup and its
        // record have to remain for the checks below.
        w.reject();
        return CWizard::IDCANCEL;
    });
    EXPECT_EQ(c.UploadFirmware(hex, kNewVersion, backup), CWizard::IDCANCEL);
    // The pattern also finds the older backup under its new name. The test does not fix that name
    // and so accepts OLD=1 in either file; the checks further down show that the plain name
    // belongs to the fresh backup.
    const QStringList saved = QDir(backup).entryList({"123456789012*.ini"}, QDir::Files, QDir::Name);
    ASSERT_EQ(saved.size(), 2);
    EXPECT_TRUE(testsupport::readFile(backup + "/" + saved[0]).contains("OLD=1")
        || testsupport::readFile(backup + "/" + saved[1]).contains("OLD=1"));
    platform::IniFile record(backup + "/Update.ini");
    EXPECT_EQ(record.string("123456789012", "FwOld", ""), "0611;12;1.5;1.2;0611");
    // The new version is recorded with its first three fields, the old one in full:
    // "0611;14;1.6;1.2;0611" becomes "0611;14;1.6".
    EXPECT_EQ(record.string("123456789012", "FwNew", ""), "0611;14;1.6");
    EXPECT_EQ(record.string("123456789012", "SaveSettings", ""), backup + "/123456789012.ini");
    platform::IniFile copy(backup + "/123456789012.ini", platform::IniFile::Encoding::Windows1252);
    EXPECT_EQ(copy.string("DEVICE", "VERSION", ""), "0611;12;1.5;1.2;0611");
    EXPECT_EQ(copy.string("SETTINGS", "NAME", ""), "Anna");
}

TEST_F(FirmwareWizard, TheRestoreRefusesARecordOfAnotherUpdate)
{
    const QString backupPath = backup + "/123456789012.ini";
    const QString updateIni = backup + "/Update.ini";
    // Each case spoils one field of a record that would otherwise fit: the path, the old version
    // that the backup carries, or the new version that the card has to report. The card says
    // 0611;14;1.6, so a recorded 0611;15;1.7 means that this update has not arrived.
    const struct
    {
        const char* name;
        QString fwOld, fwNew, path;
    } cases[] = {
        {"other backup", "0611;12;1.5;1.2;0611", "0611;14;1.6", backup + "/other.ini"},
        {"other old version", "0611;11;1.5;1.2;0611", "0611;14;1.6", backupPath},
        {"new version not reported", "0611;12;1.5;1.2;0611", "0611;15;1.7", backupPath},
    };
    setDevice(kNewVersion.toLatin1());
    for (const auto& k : cases) {
        QDir().mkpath(backup);
        testsupport::writeFile(backupPath, kSettings);
        QFile::remove(updateIni);
        platform::IniFile record(updateIni);
        record.setValue("123456789012", "FwOld", k.fwOld);
        record.setValue("123456789012", "FwNew", k.fwNew);
        record.setValue("123456789012", "SaveSettings", k.path);
        CWizard w({new CRestorePage(&c, backupPath, updateIni, "123456789012"), new CDonePage});
        w.show();
        CWizardPage* page = w.Page(0);
        ASSERT_TRUE(reported(page)) << k.name;
        EXPECT_TRUE(page->LowerText().startsWith(text(9428))) << k.name;
        EXPECT_TRUE(page->HasError()) << k.name;
        // A refusal must not use up the backup or its record, since they are still needed for a
        // later restore.
        EXPECT_TRUE(QFile::exists(backupPath)) << k.name;
        EXPECT_TRUE(platform::IniFile(updateIni).hasSection("123456789012")) << k.name;
        EXPECT_EQ(
            testsupport::readFile(card + "/SYSTEM/HVConf.ini").contains("VERSION=" + kNewVersion.toLatin1()), true);
        w.reject();
    }
}

TEST_F(FirmwareWizard, TheReconnectPageWaitsForTheCard)
{
    // The settings file is moved away as well, so the card folder, which still exists on disk,
    // does not look like a recorder's card while it counts as removed.
    QFile::rename(card + "/SYSTEM/HVConf.ini", card + "/SYSTEM/away.ini");
    removeCard();
    CWizard w({new CManualPage, new CReconnectPage(&c), new CDonePage});
    w.show();
    w.Page(0)->CheckBox()->click();
    w.button(QWizard::NextButton)->click();
    CWizardPage* page = w.Page(1);
    ASSERT_EQ(w.currentId(), 1);
    EXPECT_EQ(page->Options(), 0x1000u);
    CardFixture::settle(100);
    EXPECT_FALSE(page->IsDone());
    // The file has to be back before returnCard, because the check of the mounts then looks at the
    // card.
    QFile::rename(card + "/SYSTEM/away.ini", card + "/SYSTEM/HVConf.ini");
    returnCard();
    EXPECT_TRUE(onPage(w, 2)); // the arrival completes it and it advances at once
    w.reject();
}
