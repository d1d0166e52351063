// Finding the drive of another maker's recorder over simulated block devices: run under umockdev-run with
// a recorder of each supported kind (see transfer/CMakeLists.txt); the mount table says which are mounted.
#include "cards/CMountTable.h"
#include "documents/CDocSelectDlg.h"
#include "controls/CListCtrl2.h"
#include "platform/GuiBridge.h"
#include "platform/MessageCodes.h"
#include "platform/ResourceModule.h"
#include "testsupport/TestSupport.h"
#include "transfer/CVessikonData.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Each test gets its own mount table and two empty folders standing in for mounted recorders. dir
// is declared before tracer and dvr because their initializers already call dir.file().
class DeviceDriveUdev : public ::testing::Test
{
protected:
    testsupport::TempDir dir;
    std::unique_ptr<platform::ResourceModule> module;
    QString tracer = dir.file("VOICE TRACER"), dvr = dir.file("DVR");

    void SetUp() override
    {
        // Skipping here leaves out the test body, but TearDown still runs, so it must cope with a
        // module that was never opened.
        if (qEnvironmentVariableIsEmpty("UMOCKDEV_DIR")) GTEST_SKIP() << "needs umockdev-run";
        module = platform::ResourceModule::open(testsupport::binaryDir() + "/Resource.rcc");
        ASSERT_TRUE(module);
        platform::ResourceModule::setCurrent(module.get());
        QDir().mkpath(tracer);
        QDir().mkpath(dvr);
    }
    void TearDown() override
    {
        CMountTable::SetPath(QString());
        // The current-module pointer is cleared while module still exists; the fixture destroys
        // module only after TearDown.
        platform::ResourceModule::setCurrent(nullptr);
    }
    // Replaces the whole table on each call. The root file system's line is always there, so
    // mount({}) means a running system without a recorder, not an empty table.
    void mount(const QStringList& lines)
    {
        QByteArray table = "30 1 8:1 / / rw - ext4 /dev/sda1 rw\n";
        for (const QString& l : lines) table += l.toUtf8() + '\n';
        ASSERT_TRUE(testsupport::writeFile(dir.file("mountinfo"), table));
        CMountTable::SetPath(dir.file("mountinfo"));
    }
    // A mountinfo line separates its fields with spaces, so a space in the mount point is written
    // as octal \040. Device 8:17 is sdb1: 16 minor numbers a disk, sdb starts at 16, plus
    // partition 1.
    QString tracerLine() const
    {
        return "41 30 8:17 / " + QString(tracer).replace(" ", "\\040") + " rw - vfat /dev/sdb1 rw";
    }
    // sdf is the sixth disk, so its first partition is 5 * 16 + 1 = 81.
    QString dvrLine() const { return "42 30 8:81 / " + dvr + " rw - vfat /dev/sdf1 rw"; }
};

TEST_F(DeviceDriveUdev, NoneOneOrTheChosenOne)
{
    CVessikonData data;
    mount({});
    // A drive left from earlier must not survive a detection that finds nothing.
    data.SetDeviceDrive("stale");
    data.DetectDeviceDrive();
    EXPECT_TRUE(data.GetDeviceDrive().isEmpty());
    EXPECT_TRUE(data.GetDeviceDrivePath().isEmpty());

    mount({tracerLine()});
    data.DetectDeviceDrive();
    EXPECT_EQ(data.GetDeviceDrive(), tracer);
    EXPECT_EQ(data.GetDeviceDrivePath(), tracer);

    // Two: the user chooses; cancelled, none.
    mount({tracerLine(), dvrLine()});
    {
        platform::RecordingSink sink;
        platform::SinkGuard guard(&sink);
        data.DetectDeviceDrive();
        ASSERT_EQ(sink.prompts().size(), 1);
        EXPECT_EQ(sink.last().source, "CDocSelectDlg");
    }
    // The tracer chosen by the previous detection is gone too: cancelling clears the drive instead
    // of keeping the old one.
    EXPECT_TRUE(data.GetDeviceDrive().isEmpty());
    {
        // The bridge lets the chooser show; the user clicks the second recorder and OK.
        platform::FunctionSink sink([](const platform::Prompt&) { return platform::PromptSink::ShowToUser; });
        platform::SinkGuard guard(&sink);
        QStringList rows;
        // DetectDeviceDrive() blocks while the chooser is open, so the clicks have to come from a
        // timer running in the dialog's own event loop.
        auto* timer = new QTimer;
        timer->setInterval(5);
        QObject::connect(timer, &QTimer::timeout, [timer, &rows] {
            auto* d = qobject_cast<CDocSelectDlg*>(QApplication::activeModalWidget());
            if (!d) return;
            // Stopped before the clicks, so that a later tick cannot work the dialog a second
            // time.
            timer->stop();
            timer->deleteLater();
            for (int r = 0; r < d->list()->GetItemCount(); ++r)
                rows << d->list()->GetItemText(r, 0) + "|" + d->list()->GetItemText(r, 1) + "|"
                        + d->list()->GetItemText(r, 2);
            // Row 0 is the DVR, although its mount line comes second.
            d->OnClickList(d->list()->visualItemRect(d->list()->topLevelItem(0)).center());
            d->findChild<QAbstractButton*>("1")->click();
        });
        timer->start();
        data.DetectDeviceDrive();
        EXPECT_EQ(rows, QStringList({dvr + "|OLYMPUS|DVR", tracer + "|PHILIPS|VOICE TRACER"}));
    }
    EXPECT_EQ(data.GetDeviceDrive(), dvr);
    // The mount table still lists the DVR, but its folder is gone, and the path must then come
    // back empty.
    QDir(dvr).removeRecursively();
    EXPECT_TRUE(data.GetDeviceDrivePath().isEmpty());
}

} // namespace
