// Two workstations, each running a transfer of its own card folder into the same inboxes on a shared
// folder (sshfs on loopback, mounted once per workstation): every dictation arrives exactly once, whole,
// and none stays behind. Both cards hold dictations of the same names, so the runs meet on every name.
#include "TransferFixture.h"

#include "testsupport/SshfsShare.h"

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

#include <map>
#include <memory>

using namespace transferfix;
using testsupport::SshfsShare;

TEST(ShareTransfer, TwoWorkstationsIntoOneSharedInboxDeliverEachDictationOnce)
{
    const QString why = SshfsShare::unavailableReason();
    if (!why.isEmpty()) GTEST_SKIP() << qPrintable(why);
    SshfsShare share;
    ASSERT_TRUE(share.start()) << qPrintable(share.error());
    platform::ServiceRoot services;
    dictfile::installDefaults(services);
    testsupport::TempDir dir;
    const QStringList authors = {"anna", "bert"};
    for (const QString& id : authors) QDir().mkpath(share.serverFolder() + "/boxes/" + id);

    constexpr int kPerWorkstation = 200;
    const QString model = dir.file("model.dss");
    ASSERT_TRUE(writeDictation(model, "anna", {}, 100, 1, 2000));
    const QByteArray bytes = testsupport::readFile(model);
    std::map<QByteArray, int> expected; // audio -> times delivered
    for (int ws = 0; ws < 2; ++ws) {
        const QString work = dir.file(QStringLiteral("ws%1").arg(ws));
        QDir().mkpath(work + "/card/DSS");
        QDir().mkpath(work + "/server");
        QDir().mkpath(work + "/tmp");
        QByteArray ini;
        for (const QString& id : authors)
            ini += "[" + id.toUtf8() + "]\r\nNAME=" + id.toUtf8() + "\r\nIDENT=" + id.toUtf8()
                + "\r\nMAIL_PATH=" + share.on(ws, "boxes/" + id).toUtf8() + "\r\nAUTHOR=1\r\n";
        ASSERT_TRUE(testsupport::writeFile(work + "/Users.ini", ini));
        for (int i = 0; i < kPerWorkstation; ++i) {
            const QString path = work + QString::asprintf("/card/DSS/d%04d.dss", i);
            QByteArray b = bytes;
            b.replace(b.size() - 8, 8, QByteArray::number(10000000 + ws * 1000 + i).right(8));
            ASSERT_TRUE(testsupport::writeFile(path, b));
            ASSERT_TRUE(setFields(path, authors[i % 2], {}, 100));
            expected[audioOf(path)] = 0;
        }
    }
    ASSERT_EQ(expected.size(), size_t(2 * kPerWorkstation));

    std::unique_ptr<QProcess> runs[2];
    for (int ws = 0; ws < 2; ++ws) {
        const QString work = dir.file(QStringLiteral("ws%1").arg(ws));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", work + "/config");
        env.insert("XDG_DATA_HOME", work + "/data");
        env.insert("TMPDIR", work + "/tmp");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        const QStringList cmd = share.command(ws, testsupport::binaryDir() + "/vessikon_transfer_helper", {work});
        runs[ws] = std::make_unique<QProcess>();
        runs[ws]->setProcessEnvironment(env);
        runs[ws]->start(cmd.first(), cmd.mid(1));
    }
    for (auto& run : runs) {
        ASSERT_TRUE(run->waitForFinished(600000));
        EXPECT_TRUE(run->readAllStandardOutput().contains("done")) << run->readAllStandardError().constData();
    }

    for (int ws = 0; ws < 2; ++ws)
        EXPECT_TRUE(
            QDir(dir.file(QStringLiteral("ws%1/card/DSS").arg(ws))).entryList({"*.dss"}, QDir::Files).isEmpty());
    int delivered = 0;
    for (const QString& id : authors) {
        const QString box = share.serverFolder() + "/boxes/" + id;
        for (const QString& name : QDir(box).entryList(QDir::Files | QDir::Hidden)) {
            ASSERT_FALSE(name.startsWith('.')) << "a partial file stayed: " << qPrintable(name);
            const auto it = expected.find(audioOf(box + '/' + name));
            ASSERT_NE(it, expected.end()) << "not a whole dictation: " << qPrintable(name);
            ++it->second;
            ++delivered;
        }
    }
    EXPECT_EQ(delivered, 2 * kPerWorkstation);
    for (const auto& [audio, times] : expected) EXPECT_EQ(times, 1);
}
