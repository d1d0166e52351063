// Status changes with device messages to the author, the passing of waiting message files, and
// protests, on real folders.
#include "cards/CMountTable.h"
#include "dictfile/container/CDssFileHeader.h"
#include "dictfile/container/DssHeaderFile.h"
#include "history/CCollaborationClient.h"
#include "history/tests/PlainClient.h"
#include "platform/GuiBridge.h"
#include "platform/IniFile.h"
#include "users/CViaData.h"
#include "testsupport/TestSupport.h"
#include "dictfile/DictationBlocks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <optional>
#include <thread>

using platform::IniFile;

namespace {

// A missing key and an empty one both come back empty, so checks with isEmpty accept either.
QString iniValue(IniFile& f, const QString& section, const QString& key)
{
    return f.string(section, key, QString());
}

using TestClient = UsersCollaborationClient;

// One user, anna, is known, and her MAIL_PATH is the inbox folder. Messages to her therefore show
// up as files the tests can count. The temporary folder is also the client's base path, so
// histories and waiting messages stay inside it.
struct StatusMessages : ::testing::Test
{
    testsupport::TempDir dir;
    platform::RecordingSink sink;
    std::unique_ptr<TestClient> client;
    QString inbox;

    void SetUp() override
    {
        platform::GuiBridge::setSink(&sink);
        inbox = dir.file(QStringLiteral("anna/in"));
        QDir().mkpath(inbox);
        const QString ini = dir.file(QStringLiteral("Users.ini"));
        // Written before the client is made, as its path is handed to the constructor.
        testsupport::writeFile(ini,
            "[anna]\r\nNAME=Anna Berg\r\nIDENT=anna\r\nDESKTOP=C:\\Work\\anna\r\nMAIL_PATH=" + inbox.toUtf8() + "\r\n");
        client = std::make_unique<TestClient>(dir.path(), ini);
    }
    // The sink is a member of the fixture, so the global pointer must be cleared before the
    // fixture is destroyed.
    void TearDown() override { platform::GuiBridge::setSink(nullptr); }

    // A library-made dictation of anna with a history; requested: the message mask (none: no block 5).
    QString dictation(const QString& name, int status, const QString& author, std::optional<uint32_t> requested,
        const QString& noRef = QString())
    {
        const QString path = dir.file(QStringLiteral("work/") + name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        {
            // The file is created and closed first, then opened again for the changes below.
            CDssFileHeader h;
            EXPECT_EQ(h.SaveAs(path, false), 0);
        }
        {
            CDssFileHeader h;
            EXPECT_EQ(h.Open(path, true), 0);
            h.GetHeader().SetAuthor(author);
            h.GetHeader().Block2().SetDeviceId(QStringLiteral("DSS-Lib"));
            if (!noRef.isEmpty()) h.GetHeader().Block2().SetNoRef(noRef);
            // Without a mask block 5 is left alone, which stands for no request at all. With one,
            // the confirm flags start at 0, so no message counts as sent yet.
            if (requested) {
                h.GetHeader().Block5().SetU32(CDssHeader5::OFS_MSG_FLAGS, *requested);
                h.GetHeader().Block5().SetU32(CDssHeader5::OFS_MSG_CONFIRM_FLAGS, 0);
            }
            EXPECT_EQ(h.Close(true), 0);
        }
        // Set after the header object has closed, so the two writes to the file do not overlap.
        DssHeader::SetStatusOfFile(path, status, true);
        // Starts the history, so that tests can look up the log and compare record counts.
        EXPECT_TRUE(client->LogOp(CCollaborationClient::OP_CREATE, path, QString(), QString()));
        return path;
    }
    QStringList kmsIn(const QString& folder) const
    {
        return QDir(folder).entryList({QStringLiteral("*.KMS")}, QDir::Files);
    }
    uint32_t sentMask(const QString& path) const
    {
        CDssFileHeader h;
        // A file that cannot be opened gives 0, the same as nothing sent, so a check for a set bit
        // fails on it.
        if (h.Open(path, false) != 0) return 0;
        return h.GetHeader().Block5().GetU32(CDssHeader5::OFS_MSG_CONFIRM_FLAGS);
    }
    QString msgText(const QString& kms) const
    {
        IniFile f(kms);
        return iniValue(f, QStringLiteral("KMS"), QStringLiteral("MSG"));
    }
};

TEST_F(StatusMessages, FinishedDictationTellsItsAuthorOnce)
{
    // Bit 0 of the mask asks for the message, and the reference R7 must appear behind the file
    // name: a.dss@R7.
    const QString a = dictation(QStringLiteral("a.dss"), 200, QStringLiteral("anna"), 1u, QStringLiteral("R7"));
    EXPECT_EQ(client->SetDSSStatus(a, 350, false), 350);
    EXPECT_EQ(DssHeader::GetStatusOfFile(a), 350);
    QStringList got = kmsIn(inbox);
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(msgText(inbox + u'/' + got[0]), QStringLiteral("a.dss@R7"));
    // The sent bit is kept in the dictation itself; it is what holds back a second message when
    // 350 is reached again.
    EXPECT_TRUE(sentMask(a) & 1u);
    // Away and back: the mask keeps it to one message.
    EXPECT_EQ(client->SetDSSStatus(a, 200, true), 200);
    EXPECT_EQ(client->SetDSSStatus(a, 350, false), 350);
    EXPECT_EQ(kmsIn(inbox).size(), 1);

    const QString log = client->LogFileNameOfDssFileName(a);
    CCollaborationClient::CDescrRecord r;
    // The last record belongs to the second change to 350, so it must show 200 before it, not the
    // 350 of the first.
    ASSERT_TRUE(r.ReadLast(log));
    EXPECT_EQ(r.m_Operation, CCollaborationClient::OP_STATUS);
    EXPECT_EQ(r.m_PreStatus, 200);
    EXPECT_EQ(r.m_PostStatus, 350);
}

TEST_F(StatusMessages, NoMessageWithoutRequestOrWithoutNewStatus)
{
    // No mask was written, so even the step to 500 leaves the inbox empty.
    const QString a = dictation(QStringLiteral("a.dss"), 200, QStringLiteral("anna"), std::nullopt);
    EXPECT_EQ(client->SetDSSStatus(a, 500, false), 500);
    EXPECT_TRUE(kmsIn(inbox).isEmpty());

    // A status the file refuses (back from 400 without force): no message, no record, 0xFFFF.
    const QString b = dictation(QStringLiteral("b.dss"), 400, QStringLiteral("anna"), 1u);
    const QString log = client->LogFileNameOfDssFileName(b);
    // Counted before the refused change; the count must be the same afterwards.
    const uint32_t before = CCollaborationClient::CDescrRecord().ReadNumRecords(log);
    EXPECT_EQ(client->SetDSSStatus(b, 350, false), 0xFFFF);
    EXPECT_EQ(DssHeader::GetStatusOfFile(b), 400);
    EXPECT_TRUE(kmsIn(inbox).isEmpty());
    EXPECT_EQ(CCollaborationClient::CDescrRecord().ReadNumRecords(log), before);
}

TEST_F(StatusMessages, UnknownAuthorOfLibraryDictationGetsTheBoxFromAWorker)
{
    const QString a = dictation(QStringLiteral("a.dss"), 200, QStringLiteral("nobody"), 1u);
    int result = 0;
    // The result is read only after join, so the two threads never touch it at the same time. The
    // status change must succeed even though the author cannot be told.
    std::thread worker([&] { result = client->SetDSSStatus(a, 350, false); });
    worker.join();
    EXPECT_EQ(result, 350);
    EXPECT_EQ(DssHeader::GetStatusOfFile(a), 350);
    // Asserted rather than expected, because last() below needs at least one prompt.
    ASSERT_FALSE(sink.prompts().isEmpty());
    EXPECT_EQ(sink.last().text, QStringLiteral("User ist nicht verfügbar"));
}

TEST_F(StatusMessages, TransferMovesMessagesWithTheirOwnFilesOnly)
{
    const QString src = dir.file(QStringLiteral("_KMS/1/OUT"));
    const QString dst = dir.file(QStringLiteral("rec/SYSTEM/IN"));
    QDir().mkpath(src);
    QDir().mkpath(dst);
    const QString outside = dir.file(QStringLiteral("secret.dss"));
    testsupport::writeFile(outside, "x");
    // A file in the source folder that no message names; it must stay behind.
    testsupport::writeFile(src + "/x", "y");
    struct Case
    {
        const char* kms;
        QByteArray file;
        bool companionMoves;
    };
    // Only d1.dss lies beside its message. The others name a file that does not exist, a path
    // leading upwards and an absolute path to a real file. The message itself moves in all four
    // cases.
    const Case cases[] = {
        {"m1.KMS", "d1.dss", true},
        {"m2.KMS", "missing.dss", false},
        {"m3.KMS", "../secret.dss", false},
        {"m4.KMS", outside.toUtf8(), false},
    };
    testsupport::writeFile(src + "/d1.dss", "audio");
    for (const Case& c : cases)
        testsupport::writeFile(src + u'/' + QLatin1String(c.kms), "[KMS]\r\nFILE=" + c.file + "\r\n");
    EXPECT_EQ(client->TransferMessage(src, dst), 0);
    for (const Case& c : cases) EXPECT_TRUE(QFileInfo::exists(dst + u'/' + QLatin1String(c.kms))) << c.kms;
    EXPECT_TRUE(QFileInfo::exists(dst + "/d1.dss"));
    EXPECT_TRUE(QFileInfo::exists(outside));
    EXPECT_TRUE(QFileInfo::exists(src + "/x"));

    // Nothing left to pass; a missing folder.
    EXPECT_EQ(client->TransferMessage(src, dst), 0);
    // An empty source folder counts as success with 0, a missing one gives 1; neither may raise a
    // prompt.
    EXPECT_EQ(client->TransferMessage(src + "/none", dst), 1);
    EXPECT_TRUE(sink.prompts().isEmpty());
}

TEST_F(StatusMessages, WaitingMessagesReachTheConnectedRecorderByItsDrive)
{
    // A recorder mounted as a card: its device section names its serial number.
    const QString root = dir.file(QStringLiteral("card"));
    QDir().mkpath(root + "/SYSTEM/IN");
    QDir().mkpath(root + "/DSS");
    // A stand-alone mount table for the test: it lists the card folder as a vfat mount, so no real
    // device is needed.
    testsupport::writeFile(dir.file(QStringLiteral("mountinfo")),
        "30 1 240:1 / / rw - ext4 /dev/vda1 rw\n40 30 241:7 / " + QFile::encodeName(root)
            + " rw - vfat /dev/sdx7 rw\n");
    CMountTable::SetPath(dir.file(QStringLiteral("mountinfo")));
    // The pause is replaced by one that returns at once, so the test does not wait.
    CMMCContainerEx::SetPauseFunction([](unsigned) {});
    const QString serial = QStringLiteral("000000000000000017");
    testsupport::writeFile(root + "/SYSTEM/HvConf.ini",
        "[Device]\r\nSERIALBARCODE=" + serial.toLatin1() + "\r\nSERIALPCB=12345678\r\nVERSION=0611;12;1.5;1.2\r\n");
    // The waiting folder is named after the serial number in HvConf.ini, which is how messages
    // find their recorder.
    const QString out = dir.file(QStringLiteral("_KMS/") + serial + "/OUT");
    QDir().mkpath(out);
    testsupport::writeFile(out + "/m1.KMS", "[KMS]\r\nFILE=\r\n");

    CMMCContainer::SetPathMMC(root);
    EXPECT_EQ(client->TransferMessage('Q'), 1); // not the card's
    EXPECT_TRUE(QFileInfo::exists(out + "/m1.KMS"));
    // The drive is the first character of the card's path, and it has to match: 'Q' above gave 1
    // and left the message where it was.
    EXPECT_EQ(client->TransferMessage(root.at(0).toLatin1()), 0);
    EXPECT_TRUE(QFileInfo::exists(root + "/SYSTEM/IN/m1.KMS"));
    EXPECT_FALSE(QFileInfo::exists(out + "/m1.KMS"));
    // Another recorder in the same place: its own (missing) folder.
    testsupport::writeFile(out + "/m2.KMS", "[KMS]\r\n");
    // The serial number now holds path parts. The call must give 1, and m2.KMS, waiting for the
    // earlier serial, must not be passed on.
    testsupport::writeFile(root + "/SYSTEM/HvConf.ini", "[Device]\r\nSERIALBARCODE=../../x\r\n");
    EXPECT_EQ(client->TransferMessage(root.at(0).toLatin1()), 1);
    EXPECT_TRUE(QFileInfo::exists(out + "/m2.KMS"));
    // With no card path set, the same drive that worked before gives 1.
    CMMCContainer::SetPathMMC(QString());
    EXPECT_EQ(client->TransferMessage(root.at(0).toLatin1()), 1);
    // The mount table and the pause function are static, so they are put back for the tests that
    // follow.
    CMountTable::SetPath(QString());
    CMMCContainerEx::SetPauseFunction(nullptr);
    EXPECT_TRUE(sink.prompts().isEmpty());
}

TEST_F(StatusMessages, ProtestsAreKeptInHistoryAndHeader)
{
    // Splits at the bar and trims each part. Of the three parts here the middle one is blank and
    // dropped, which leaves two.
    EXPECT_EQ(CCollaborationClient::SplitProtests(QStringLiteral(" too quiet |   | wrong author ")),
        QStringList({QStringLiteral("too quiet"), QStringLiteral("wrong author")}));

    const QString a = dictation(QStringLiteral("a.dss"), 200, QStringLiteral("anna"), std::nullopt);
    const QString log = client->LogFileNameOfDssFileName(a);
    // Nobody logged in: nothing is written.
    EXPECT_FALSE(client->LogProtestNotes(a, true));
    EXPECT_FALSE(IniFile(log).hasSection(QStringLiteral("AUTHOR00000000")));

    // The protest text is kept in the data of the logged-in user, so the login must succeed before
    // the next line uses it.
    ASSERT_EQ(client->Login(QStringLiteral("anna"), false), CGUser::LOGIN_OK);
    client->GetLoggedInUserData()->m_ProtestText = QStringLiteral(" too quiet |   | wrong author ");
    // Each call adds a section of its own, even with the same text: two calls give AUTHOR00000000,
    // AUTHOR00000001 and a count of 2.
    EXPECT_TRUE(client->LogProtestNotes(a, true));
    EXPECT_TRUE(client->LogProtestNotes(a, true));
    // Opened only after both calls, so that it reads what they wrote.
    IniFile ini(log);
    EXPECT_EQ(iniValue(ini, QStringLiteral("INFO"), QStringLiteral("NUMBER_OF_AUTHOR_PROTESTS")), QStringLiteral("2"));
    for (const char* sec : {"AUTHOR00000000", "AUTHOR00000001"}) {
        EXPECT_EQ(iniValue(ini, QLatin1String(sec), QStringLiteral("IDENT")), QStringLiteral("anna"));
        // The time depends on the clock, so only its length is checked.
        EXPECT_EQ(iniValue(ini, QLatin1String(sec), QStringLiteral("TIME")).size(), 14);
        EXPECT_EQ(iniValue(ini, QLatin1String(sec), QStringLiteral("PROTEST1")), QStringLiteral("too quiet"));
        EXPECT_EQ(iniValue(ini, QLatin1String(sec), QStringLiteral("PROTEST2")), QStringLiteral("wrong author"));
        // Shows that the blank part took no number: PROTEST2 is already the last.
        EXPECT_TRUE(iniValue(ini, QLatin1String(sec), QStringLiteral("PROTEST3")).isEmpty());
    }
    CDssFileHeader h;
    ASSERT_EQ(h.Open(a, false), 0);
    // With true as the second argument the user goes into the author's field, and the typist's
    // must stay empty. Both are trimmed before the comparison, so padding does not matter.
    EXPECT_EQ(h.GetHeader().Block6().GetAuthorProtestUser().trimmed(), QStringLiteral("anna"));
    EXPECT_TRUE(h.GetHeader().Block6().GetTypistProtestUser().trimmed().isEmpty());
}

TEST_F(StatusMessages, SendIsRecordedAndTheProtocolCarriesOn)
{
    const QString a = dictation(QStringLiteral("a.dss"), 100, QStringLiteral("anna"), std::nullopt);
    CViaData via;
    via.Add(QStringLiteral("anna"), CViaData::SEND_LAN);
    via.Add(QStringLiteral("x@example.org"), CViaData::SEND_EMAIL_ADDRESS);
    QMap<QString, _STATUSFILEMAP> statuses;
    // The map is keyed by the upper-case path. Its status 50 deliberately differs from the file's
    // 100, so the record's status before, 50, can only come from the map.
    statuses.insert(a.toUpper(), _STATUSFILEMAP {50, {}, {}, {}});
    // Sending must leave the client with the same protocol object it had before.
    IOperationLog* before = client->ProtocolList();
    client->PostDssSend({a}, via, statuses, QDateTime());
    EXPECT_EQ(client->ProtocolList(), before);
    EXPECT_EQ(DssHeader::GetStatusOfFile(a), 200);
    CCollaborationClient::CDescrRecord r;
    ASSERT_TRUE(r.ReadLast(client->LogFileNameOfDssFileName(a)));
    // The record names the LAN operation although the list also holds an e-mail address. Its
    // target path must contain the user's NAME from Users.ini in brackets, not just the ident that
    // was added.
    EXPECT_EQ(r.m_Operation, CCollaborationClient::OP_SEND_LAN);
    EXPECT_EQ(r.m_PreStatus, 50);
    EXPECT_EQ(r.m_PostStatus, 200);
    EXPECT_TRUE(r.m_PostPath.contains(QStringLiteral("(Anna Berg)"))) << r.m_PostPath.toStdString();
}

} // namespace
