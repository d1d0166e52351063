// The mail road as a user meets it: the real program, offscreen, mailing the dictations of a card folder
// through a loopback SMTP server over STARTTLS with a login; the office's authority is named in the
// machine store.
#include "ProgramFixture.h"
#include "MailTestSupport.h"
#include "TransferFixture.h"

#include "dictfile/DictfileServices.h"
#include "history/CGObjList.h"
#include "mail/ServerAddress.h"
#include "platform/FileAttributes.h"
#include "platform/RegistryStore.h"
#include "platform/ServiceRoot.h"
#include "testsupport/MailServers.h"
#include "transfer/CVessikonData.h"
#include "users/CGData.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

using namespace transferfix;

namespace {

class MailProgramTest : public DictationProgramFixture
{
protected:
    QString card = data + "/Vessikon/Card";
    QString folder = config + "/Halvorn Systems/Vessikon";
    std::unique_ptr<testsupport::MailCertificates> certs;
    std::unique_ptr<testsupport::SmtpTestServer> smtp;
    QByteArray errors;

    void SetUp() override
    {
        DictationProgramFixture::SetUp();
        QDir().mkpath(dir.file("tmp"));
        QDir().mkpath(dir.file("certs"));
        certs = std::make_unique<testsupport::MailCertificates>(dir.file("certs"));
        ASSERT_TRUE(certs->ok);
        platform::RegistryStore machine(dir.file("machine.reg"), platform::RegistryStore::Root::LocalMachine);
        ASSERT_TRUE(machine.setValue(QString::fromLatin1(mail::kMailSettingsKey),
            QString::fromLatin1(mail::kCaFileValue), platform::RegistryValue::fromString(certs->caFile)));
        // The install step's key of the password store, so the SMTP password can be stored.
        ASSERT_TRUE(machine.setValue(QString::fromLatin1(CGData::kPasswordKeyPath),
            QString::fromLatin1(CGData::kStoreKeyValue), platform::RegistryValue::fromString("office-key-7")));
        QDir().mkpath(card + "/DSS");
        QDir().mkpath(card + "/SYSTEM");
        testsupport::writeFile(card + "/SYSTEM/HVConf.ini", "[DEVICE]\r\nVERSION=0611;12;1.5;1.2\r\n");
        testsupport::writeFile(dir.file("mountinfo"),
            "22 1 0:21 / /proc rw - proc proc rw\n30 1 240:1 / / rw - ext4 /dev/vda1 rw\n40 30 241:7 / "
                + QFile::encodeName(card) + " rw,nosuid - vfat /dev/sdx7 rw\n");
    }
    void TearDown() override
    {
        if (smtp) smtp->stop();
        DictationProgramFixture::TearDown();
    }

    bool runProgram(const std::function<bool()>& done)
    {
        QProcess p;
        if (!startProgram(p)) return false;
        QElapsedTimer t;
        t.start();
        QByteArray out;
        while ((!out.contains("ready\n") || !done()) && t.elapsed() < 300000) {
            p.waitForReadyRead(100);
            out += p.readAllStandardOutput();
        }
        ::kill(pid_t(p.processId()), SIGTERM);
        const bool ended = p.waitForFinished(300000);
        errors = p.readAllStandardError();
        return ended && p.exitCode() == 0;
    }

    // The card's entry mails its dictations (and moves nothing) to the address, by SMTP with STARTTLS and
    // the login, deleting what was sent.
    void configure(const QString& recipient, const QString& login = "diktat",
        const QString& sender = "office@praxis.example", int copyMode = 1)
    {
        ASSERT_TRUE(runProgram([&] { return QFileInfo::exists(folder + "/Vessik.ini"); })) << errors.constData();
        change([&](CVessikonData& d) {
            d.SetTimedRun(0);
            d.SetShowProgress(0);
            d.SetCopyMode(0, copyMode);
            d.SetMoveMode(1, 0);
            d.SetEmailFilesDss(0, 1);
            d.SetEmailAddress(0, recipient);
            d.SetMailInterface(1);
            d.m_strSmtpServer = "localhost";
            d.m_nSmtpPort = smtp ? smtp->port() : 0;
            d.m_bSmtpAuthenRequired = 1;
            d.m_bSmtpLogin = 1;
            d.m_strUserName = login;
            d.m_strSenderAddress = sender;
            d.m_strPassword = "s3cret-Pa55";
        });
    }
    // Starts the program and kills it once the server has seen its connection number mail (its own start
    // connects once first): false when that never came.
    bool killAtConnection(int mail)
    {
        QProcess p;
        if (!startProgram(p)) return false;
        QElapsedTimer t;
        t.start();
        const auto connected = [&] { return smtp->log().count("CONNECT") > mail; };
        while (!connected() && p.state() != QProcess::NotRunning && t.elapsed() < 120000) p.waitForFinished(20);
        const bool seen = connected();
        ::kill(pid_t(p.processId()), SIGKILL);
        p.waitForFinished(60000);
        errors = p.readAllStandardError();
        return seen;
    }
    // The program's settings as the edit leaves them.
    void change(const std::function<void(CVessikonData&)>& edit)
    {
        // The stored password is encrypted with the key of the machine store the program reads.
        testsupport::EnvGuard env;
        env.set("ZURUZI_REGISTRY_MACHINE", QFile::encodeName(dir.file("machine.reg")));
        CVessikonData d;
        const QString ini = folder + "/Vessik.ini";
        d.Load(&ini);
        edit(d);
        ASSERT_TRUE(d.Save(&ini));
    }
    QList<CGObjList::CProtocolInfo> protocol() const { return CGObjList::ReadEntries(folder + "/Protocol.txt"); }
};

} // namespace

TEST_F(MailProgramTest, ADictationLeavesTheCardOnlyAfterTheServerTookItsMail)
{
    smtp = std::make_unique<testsupport::SmtpTestServer>(dir.file("smtp"));
    ASSERT_TRUE(smtp->start("starttls", certs->cert, certs->key, "diktat", "s3cret-Pa55", {"nobody@example.org"}));
    configure("typist@example.org");
    const QString dictation = card + "/DSS/first.dss";
    ASSERT_TRUE(writeDictation(dictation, "someone", {}, 100, 5));
    const QByteArray audio = audioOf(dictation);

    ASSERT_TRUE(runProgram([&] { return !QFileInfo::exists(dictation); })) << errors.constData();
    const auto mails = smtp->mails();
    ASSERT_EQ(mails.size(), 1u) << errors.constData() << smtp->log().join("\n").toStdString();
    EXPECT_EQ(mails[0]["rcpt_tos"].toArray(), QJsonArray({"typist@example.org"}));
    EXPECT_EQ(mails[0]["mail_from"].toString(), "office@praxis.example"); // the login is no address: the page's
    const QJsonArray attachments = mails[0]["attachments"].toArray();
    ASSERT_EQ(attachments.size(), 1);
    EXPECT_EQ(attachments[0].toObject()["filename"].toString(), "first.dss");
    // The mailed dictation carries the recording of the card byte for byte (the job writes its header).
    EXPECT_EQ(audioOf(attachments[0].toObject()["file"].toString()), audio);
    EXPECT_FALSE(QFileInfo::exists(dictation));
    EXPECT_TRUE(smtp->log().contains("MAIL <office@praxis.example> tls=1 auth=1"));
}

TEST_F(MailProgramTest, ARefusedRecipientLeavesTheDictationOnTheCard)
{
    smtp = std::make_unique<testsupport::SmtpTestServer>(dir.file("smtp"));
    ASSERT_TRUE(smtp->start("starttls", certs->cert, certs->key, "diktat", "s3cret-Pa55", {"nobody@example.org"}));
    configure("nobody@example.org");
    const QString dictation = card + "/DSS/first.dss";
    ASSERT_TRUE(writeDictation(dictation, "someone", {}, 100, 5));
    const QByteArray bytes = testsupport::readFile(dictation);

    auto failedLine = [&] {
        for (const auto& e : protocol())
            if (e.m_strSource.endsWith("first.dss") && e.m_strResult != "ok") return true;
        return false;
    };
    ASSERT_TRUE(runProgram(failedLine)) << errors.constData();
    EXPECT_TRUE(failedLine()) << errors.constData();
    EXPECT_TRUE(smtp->mails().empty());
    // Refused at the recipient, after a good login.
    EXPECT_TRUE(smtp->log().contains("RCPT refused <nobody@example.org>"));
    EXPECT_EQ(testsupport::readFile(dictation), bytes);
}

// A login that is a mail address is the sender: a From header and an envelope sender servers accept and the
// typist can answer, and a Message-ID on that domain.
TEST_F(MailProgramTest, TheMailGoesOutFromTheLoginsAddress)
{
    smtp = std::make_unique<testsupport::SmtpTestServer>(dir.file("smtp"));
    ASSERT_TRUE(smtp->start("starttls", certs->cert, certs->key, "diktat@praxis.example", "s3cret-Pa55"));
    configure("typist@example.org", "diktat@praxis.example", "");
    const QString dictation = card + "/DSS/first.dss";
    ASSERT_TRUE(writeDictation(dictation, "someone", {}, 100, 5));

    ASSERT_TRUE(runProgram([&] { return !QFileInfo::exists(dictation); })) << errors.constData();
    const auto mails = smtp->mails();
    ASSERT_EQ(mails.size(), 1u) << errors.constData() << smtp->log().join("\n").toStdString();
    EXPECT_EQ(mails[0]["mail_from"].toString(), "diktat@praxis.example");
    EXPECT_EQ(mails[0]["from"].toString(), "diktat@praxis.example");
    const QByteArray raw = testsupport::readFile(smtp->folder() + "/1.eml");
    EXPECT_TRUE(raw.contains("@praxis.example>\r\n")) << raw.left(600).constData();
}

// A run killed while its mail waits for the server leaves the dictations to the next run: it mails each
// once, and then moves them off the card or, copying, marks them as mailed.
TEST_F(MailProgramTest, DictationsARunKilledBeforeTheirMailWentOutAreMailedByTheNextRun)
{
    for (const int copyMode : {1, 0}) {
        SCOPED_TRACE(copyMode ? "moving" : "copying");
        smtp = std::make_unique<testsupport::SmtpTestServer>(dir.file(copyMode ? "slow" : "slow-copying"));
        smtp->greetingDelayMs = 600000;
        ASSERT_TRUE(smtp->start("starttls", certs->cert, certs->key, "diktat", "s3cret-Pa55"));
        configure("typist@example.org", "diktat", "office@praxis.example", copyMode);
        const QStringList names {"first.dss", "second.dss", "third.dss"};
        for (const QString& name : names) ASSERT_TRUE(writeDictation(card + "/DSS/" + name, "someone", {}, 100, 5));

        ASSERT_TRUE(killAtConnection(1)) << errors.constData();
        smtp->stop();

        smtp = std::make_unique<testsupport::SmtpTestServer>(dir.file(copyMode ? "smtp" : "smtp-copying"));
        ASSERT_TRUE(smtp->start("starttls", certs->cert, certs->key, "diktat", "s3cret-Pa55"));
        change([&](CVessikonData& d) { d.m_nSmtpPort = smtp->port(); });
        auto mailed = [&] {
            QStringList got;
            for (const QJsonObject& mail : smtp->mails())
                for (const QJsonValue& a : mail["attachments"].toArray()) got << a.toObject()["filename"].toString();
            got.sort();
            return got;
        };
        ASSERT_TRUE(runProgram([&] {
            if (mailed().size() < names.size()) return false;
            for (const QString& name : names) {
                const QString path = card + "/DSS/" + name;
                const long attributes = platform::GetFileAttributes(path);
                if (copyMode ? QFileInfo::exists(path) : attributes < 0 || !(attributes & platform::FA_ARCHIVE))
                    return false;
            }
            return true;
        })) << errors.constData();
        EXPECT_EQ(mailed(), names) << smtp->log().join("\n").toStdString();
        for (const QString& name : names)
            EXPECT_EQ(QFileInfo::exists(card + "/DSS/" + name), !copyMode) << name.toStdString();
        smtp->stop();
        for (const QString& name : names) QFile::remove(card + "/DSS/" + name);
    }
}

// A run killed after one of its mails was taken and before that mail's dictation left the card: the next
// run takes it from the card (it is not mailed again) and mails the rest. One written since its mail keeps
// its new content: it stays, and the run after mails it as it is then.
TEST_F(MailProgramTest, ADictationARunKilledAfterItsMailWasTakenLeavesTheCardWithTheNextRun)
{
    configure("typist@example.org");
    change([](CVessikonData& d) { d.m_bEmailRecDssHeader[0] = 1; });
    for (const bool written : {false, true}) {
        SCOPED_TRACE(written ? "written since its mail" : "as it was mailed");
        const QString tag = written ? "-written" : "";
        // Each connection waits: the second one is where the first mail was taken.
        smtp = std::make_unique<testsupport::SmtpTestServer>(dir.file("slow" + tag));
        smtp->greetingDelayMs = 2000;
        ASSERT_TRUE(smtp->start("starttls", certs->cert, certs->key, "diktat", "s3cret-Pa55"));
        change([&](CVessikonData& d) { d.m_nSmtpPort = smtp->port(); });
        writeMailDictation(card + "/DSS/anna.dss", "anna@example.org");
        writeMailDictation(card + "/DSS/bert.dss", "bert@example.org");

        ASSERT_TRUE(killAtConnection(2)) << errors.constData();
        const auto first = smtp->mails();
        smtp->stop();
        ASSERT_EQ(first.size(), 1u) << smtp->log().join("\n").toStdString();
        const QString taken = first[0]["attachments"].toArray()[0].toObject()["filename"].toString();
        const QString other = taken == "anna.dss" ? "bert.dss" : "anna.dss";
        const QString takenPath = card + "/DSS/" + taken, otherPath = card + "/DSS/" + other;
        ASSERT_TRUE(QFileInfo::exists(takenPath));
        // Another recording saved under its name.
        QString now;
        if (written) {
            const QString again = dir.file("again.dss");
            writeMailDictation(again, taken == "anna.dss" ? "anna@example.org" : "bert@example.org");
            now = DssHeader::GetUuidOfFile(again);
            // Saved in place, as a player saves: the file keeps its mark.
            QFile f(takenPath);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(f.write(testsupport::readFile(again)), QFileInfo(again).size());
            f.close();
        }

        smtp = std::make_unique<testsupport::SmtpTestServer>(dir.file("smtp" + tag));
        ASSERT_TRUE(smtp->start("starttls", certs->cert, certs->key, "diktat", "s3cret-Pa55"));
        change([&](CVessikonData& d) { d.m_nSmtpPort = smtp->port(); });
        const auto mailed = [&](const QString& name) {
            int n = 0;
            for (const QJsonObject& mail : smtp->mails())
                n += mail["attachments"].toArray()[0].toObject()["filename"].toString() == name;
            return n;
        };
        ASSERT_TRUE(runProgram([&] {
            return !QFileInfo::exists(otherPath) && (written ? mailed(other) == 1 : !QFileInfo::exists(takenPath));
        })) << errors.constData();
        EXPECT_EQ(mailed(other), 1);
        EXPECT_EQ(mailed(taken), 0);
        EXPECT_EQ(QFileInfo::exists(takenPath), written);
        if (written) {
            ASSERT_TRUE(runProgram([&] { return !QFileInfo::exists(takenPath); })) << errors.constData();
            ASSERT_EQ(mailed(taken), 1);
            for (const QJsonObject& mail : smtp->mails()) {
                const QJsonObject a = mail["attachments"].toArray()[0].toObject();
                if (a["filename"].toString() == taken) {
                    EXPECT_EQ(DssHeader::GetUuidOfFile(a["file"].toString()), now);
                }
            }
        }
        EXPECT_FALSE(QFileInfo::exists(folder + "/OwedMailDeletes"));
        smtp->stop();
    }
}
