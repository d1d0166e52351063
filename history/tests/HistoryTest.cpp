// Dictation histories: records written by the file-operation hook and by programs, on real folders
// and a folder standing as the memory card.
#include "base/AskUser.h"
#include "base/CopyEngine.h"
#include "base/FileJob.h"
#include "cards/CMountTable.h"
#include "dictfile/DictfileServices.h"
#include "dictfile/container/CDssFileHeader.h"
#include "dictfile/container/DssHeaderFile.h"
#include "history/CCollaborationClient.h"
#include "history/tests/PlainClient.h"
#include "platform/GuiBridge.h"
#include "platform/IniFile.h"
#include "platform/ResourceModule.h"
#include "platform/ServiceRoot.h"
#include "platform/SharedTextFile.h"
#include "testsupport/TestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <QThread>
#include <thread>
#include <vector>

using platform::IniFile;
using Rec = CCollaborationClient::CDescrRecord;

namespace {

class PlainTestClient : public PlainCollaborationClient
{
public:
    explicit PlainTestClient(const QString& folder)
    {
        m_GlobalData.m_Logging = 1;
        SetBasePath(folder);
        SetIdent("VESSIK");
    }
    void SetLogging(bool on) { m_GlobalData.m_Logging = on ? 1 : 0; }
};

QString makeDictation(const QString& path, int status = 100)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        CDssFileHeader h;
        if (h.SaveAs(path, false) != 0) return QString();
    }
    DssHeader::SetStatusOfFile(path, status, true);
    return DssHeader::GetUuidOfFile(path);
}

// Runs change on the file and puts its access and modification times back as they were (its change
// time moves all the same).
void oldTimes(const QString& path, const std::function<void()>& change)
{
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    change();
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// Waits until the file's last change is older than the file clock's last ticks: a header read of a
// file changed more recently is never kept.
bool waitSettled(const QString& path)
{
    const auto settled = [&] {
        struct stat st;
        if (::stat(QFile::encodeName(path).constData(), &st) != 0) return false;
        return QDateTime::currentMSecsSinceEpoch() - (st.st_ctim.tv_sec * 1000LL + st.st_ctim.tv_nsec / 1000000) > 40;
    };
    QDeadlineTimer bound(10000);
    while (!settled() && !bound.hasExpired()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return settled();
}

// count dictations "in/d0.dss" ... in the folder, appended to sources; their UUIDs in the same order.
QStringList makeDictations(const testsupport::TempDir& dir, int count, CFiles& sources)
{
    QStringList uuids;
    for (int i = 0; i < count; ++i) {
        sources.push_back(dir.file(QStringLiteral("in/d%1.dss").arg(i)));
        uuids << makeDictation(sources.back());
    }
    return uuids;
}

QString value(const QString& file, const QString& section, const QString& key)
{
    return IniFile(file).value(section, key).value_or(QStringLiteral("<none>"));
}

struct Fixture : ::testing::Test
{
    testsupport::TempDir dir;
    platform::RecordingSink sink;
    std::unique_ptr<PlainTestClient> client;
    std::unique_ptr<platform::ResourceModule> module;
    std::unique_ptr<platform::ServiceRoot> services;
    void SetUp() override
    {
        services = std::make_unique<platform::ServiceRoot>();
        dictfile::installDefaults(*services); // the job writes statuses through the header service
        module = platform::ResourceModule::open(testsupport::binaryDir() + "/Resource.rcc");
        platform::ResourceModule::setCurrent(module.get());
        platform::GuiBridge::setSink(&sink);
        QDir().mkpath(dir.file("server"));
        client = std::make_unique<PlainTestClient>(dir.file("server"));
        ASSERT_FALSE(client->GetLogPath().isEmpty());
    }
    void TearDown() override
    {
        client.reset();
        platform::GuiBridge::setSink(nullptr);
        platform::ResourceModule::setCurrent(nullptr);
        services.reset();
    }
    QString logOf(const QString& uuid) const { return client->LogFileNameOfUUID(uuid); }
};

} // namespace

TEST_F(Fixture, RecordsAreWrittenReadAndMergedByTheFileRules)
{
    const QString log = dir.file("server/_SysLogs/0a1b2c3d-0000-4000-8000-00000000000a/SysLog.ini");
    Rec r;
    r.m_Time = QDateTime(QDate(2004, 3, 5), QTime(9, 15, 2));
    r.m_Operation = CCollaborationClient::OP_MOVE;
    r.m_Ident = "AB\r\n[INFO]\nNUM_RECORDS=99";
    r.m_PrePath = "/a/x.dss";
    r.m_PostPath = "/b/x\0y.dss";
    r.m_PreStatus = 100;
    r.m_PostStatus = 200;
    ASSERT_TRUE(r.Write(log, false)); // folder and file made on the first record
    EXPECT_EQ(value(log, "INFO", "NUM_RECORDS"), "1");
    EXPECT_EQ(value(log, "RECORD00000000", "TIME"), "20040305091502");
    EXPECT_EQ(value(log, "RECORD00000000", "OPERATION_NAME"), CCollaborationClient::GetOPName(6));
    EXPECT_FALSE(CCollaborationClient::GetOPName(6).isEmpty());
    EXPECT_EQ(value(log, "RECORD00000000", "ADDITIONAL_INFORMATION"), "<none>");
    EXPECT_EQ(value(log, "RECORD00000000", "DICT_LENGTH"), "");
    EXPECT_EQ(value(log, "RECORD00000000", "IDENT"), "AB  [INFO] NUM_RECORDS=99"); // no forged keys

    // Merge: the last POST_PATH is the new PRE_PATH (same dictation, other extension).
    Rec m;
    m.m_Operation = CCollaborationClient::OP_COPY;
    m.m_PrePath = "/b/x\0y.ds2";
    m.m_PostPath = "/c/x.dss";
    m.m_PreStatus = 250;
    m.m_AdditionalInfo = "note";
    ASSERT_TRUE(m.Write(log, true));
    EXPECT_EQ(value(log, "INFO", "NUM_RECORDS"), "1");
    EXPECT_EQ(value(log, "RECORD00000000", "PRE_PATH"), "/a/x.dss");
    EXPECT_EQ(value(log, "RECORD00000000", "PRE_STATUS"), "100");
    EXPECT_EQ(value(log, "RECORD00000000", "POST_PATH"), "/c/x.dss");
    // No merge when the paths differ: appended.
    m.m_PrePath = "/elsewhere/y.dss";
    ASSERT_TRUE(m.Write(log, true));
    EXPECT_EQ(value(log, "INFO", "NUM_RECORDS"), "2");

    Rec back;
    ASSERT_TRUE(back.Read(0, log));
    EXPECT_EQ(Rec::FormatDateTimeToString(back.m_Time), Rec::FormatDateTimeToString(m.m_Time));
    EXPECT_EQ(back.m_PostPath, "/c/x.dss");
    EXPECT_FALSE(back.Read(2, log));
    EXPECT_FALSE(back.Read(0, QString()));
    ASSERT_TRUE(back.ReadLast(log));
    EXPECT_EQ(back.m_PrePath, "/elsewhere/y.dss");
    EXPECT_EQ(Rec::ConvertStringToOleDateTime("2004030509"), QDateTime(QDate(2004, 3, 5), QTime(9, 0)));

    // A merge on a file without records appends.
    const QString fresh = dir.file("server/_SysLogs/fresh/SysLog.ini");
    ASSERT_TRUE(m.Write(fresh, true));
    EXPECT_EQ(value(fresh, "INFO", "NUM_RECORDS"), "1");
}

TEST_F(Fixture, HostileCountsAreBoundedBySections)
{
    const QString log = dir.file("hostile/SysLog.ini");
    QDir().mkpath(dir.file("hostile"));
    struct Case
    {
        const char* text;
        uint32_t count;
        uint32_t records; // of those, the ones whose sections are there
    } cases[] = {
        {"[INFO]\nNUM_RECORDS=4000000000\n[RECORD00000000]\nOPERATION=5\n", 2, 1},
        {"[INFO]\nNUM_RECORDS=-7\n", 0, 0},
        {"[INFO]\nNUM_RECORDS=2147483647\n", 1, 0},
        {"[INFO]\nNUM_RECORDS=0\n[RECORD00000000]\n", 0, 0},
    };
    for (const Case& c : cases) {
        testsupport::writeFile(log, c.text);
        Rec r;
        EXPECT_EQ(r.ReadNumRecords(log), c.count) << c.text;
        uint32_t read = 0;
        for (uint32_t i = 0; i < r.ReadNumRecords(log); ++i) read += r.Read(i, log) ? 1 : 0;
        EXPECT_EQ(read, c.records) << c.text;
        r.m_PrePath = "/p.dss";
        ASSERT_TRUE(r.Write(log, false)); // still appends
    }
    Rec none;
    testsupport::writeFile(log, "[INFO]\nNUM_RECORDS=0\n");
    EXPECT_FALSE(none.ReadLast(log));
}

// Other programs read the histories: a record's bytes are fixed, in a new file, in one with LF line ends
// and in one kept in Windows-1252 (control characters blank, other texts as the file's encoding takes them).
TEST_F(Fixture, ARecordTakesTheBytesOtherProgramsRead)
{
    const QString log = dir.file("bytes/SysLog.ini");
    QDir().mkpath(dir.file("bytes"));
    const QByteArray name = CCollaborationClient::GetOPName(CCollaborationClient::OP_COPY).toUtf8();
    const QByteArray pre = CDssContainer::GetStatusString(100).toUtf8();
    const QByteArray post = CDssContainer::GetStatusString(200).toUtf8();
    // The record's lines, with {u} standing for "ü" in the file's encoding and {e} for its line end.
    const QByteArray lines = "TIME=20261214080102{e}OPERATION=5{e}OPERATION_NAME=" + name
        + "{e}IDENT=Anna M{u}ller x{e}DICT_LENGTH=00:01:02{e}ADDITIONAL_INFORMATION=a  b   c{e}PRE_STATUS=100{e}"
          "PRE_STATUS_NAME="
        + pre + "{e}PRE_PATH=/card/K{u}.dss{e}POST_STATUS=200{e}POST_STATUS_NAME=" + post
        + "{e}POST_PATH=/in/K{u}.dss{e}OPERATION_ID=0123abcd.2{e}";
    auto form = [&](QByteArray text, const QByteArray& u, const QByteArray& eol) {
        return text.replace("{u}", u).replace("{e}", eol);
    };
    struct Case
    {
        const char* name;
        QByteArray before, after;
    } cases[] = {
        {"new", "", form("[RECORD00000000]{e}" + lines + "[INFO]{e}NUM_RECORDS=1{e}", "\xC3\xBC", "\r\n")},
        {"LF", "[INFO]\nNUM_RECORDS=0\n",
            form("[INFO]{e}NUM_RECORDS=1{e}[RECORD00000000]{e}" + lines, "\xC3\xBC", "\n")},
        {"1252", "[INFO]\r\nNUM_RECORDS=1\r\n[RECORD00000000]\r\nIDENT=M\xFCller\r\n",
            form("[INFO]{e}NUM_RECORDS=2{e}[RECORD00000000]{e}IDENT=M{u}ller{e}[RECORD00000001]{e}" + lines, "\xFC",
                "\r\n")},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(testsupport::writeFile(log, c.before));
        Rec r;
        r.m_Time = QDateTime(QDate(2026, 12, 14), QTime(8, 1, 2));
        r.m_Operation = CCollaborationClient::OP_COPY;
        r.m_Ident = QStringLiteral("Anna M\u00FCller\u2028x");
        r.m_DictLength = "00:01:02";
        r.m_AdditionalInfo = "a\r\nb\t\x01\x7F"
                             "c";
        r.m_PreStatus = 100;
        r.m_PrePath = QStringLiteral("/card/K\u00FC.dss");
        r.m_PostStatus = 200;
        r.m_PostPath = QStringLiteral("/in/K\u00FC.dss");
        r.m_OperationId = "0123abcd.2";
        ASSERT_TRUE(r.Write(log, false)) << c.name;
        EXPECT_EQ(testsupport::readFile(log), c.after) << c.name;
    }
}

// What a writer killed between appending its record and counting it leaves (or a power loss between the
// two reaching the disk): the next record is written whole at the right place, never mixed with it.
TEST_F(Fixture, LeftoversOfAnInterruptedAppendAreSetAside)
{
    const QString log = dir.file("leftover/SysLog.ini");
    QDir().mkpath(dir.file("leftover"));
    const QByteArray first = "[INFO]\r\nNUM_RECORDS=1\r\n[RECORD00000000]\r\nIDENT=A\r\nPRE_PATH=/a.dss\r\n";
    struct Case
    {
        const char* name;
        QByteArray text;
        uint32_t next; // the index the next record gets
    } cases[] = {
        {"uncounted whole record", first + "[RECORD00000001]\r\nIDENT=K\r\nADDITIONAL_INFORMATION=stale\r\n", 1},
        {"uncounted torn record", first + "[RECORD00000001]\r\nADDITIONAL_INFORMATION=stale\r\nIDE", 1},
        {"count without its record",
            QByteArray(first).replace("NUM_RECORDS=1", "NUM_RECORDS=2") + "[HEADER]\r\nTHEME=t\r\n", 1},
        // The records the count names are partly missing, so the sections are fewer than the count: the
        // record there moves to the front and the next one follows it.
        {"records missing below the count",
            QByteArray(first).replace("NUM_RECORDS=1", "NUM_RECORDS=3").replace("RECORD00000000", "RECORD00000002")
                + "[RECORD00000003]\r\nIDENT=K\r\nADDITIONAL_INFORMATION=stale\r\n",
            1},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(testsupport::writeFile(log, c.text));
        Rec r;
        r.m_PrePath = "/next.dss";
        ASSERT_TRUE(r.Write(log, false)) << c.name;
        const QString sec = HistoryFiles::RecordSection(c.next);
        EXPECT_EQ(value(log, "INFO", "NUM_RECORDS"), QString::number(c.next + 1)) << c.name;
        EXPECT_EQ(value(log, sec, "PRE_PATH"), "/next.dss") << c.name;
        EXPECT_EQ(value(log, sec, "ADDITIONAL_INFORMATION"), "<none>") << c.name;
        EXPECT_EQ(value(log, "RECORD00000000", "PRE_PATH"), "/a.dss") << c.name;
        Rec back;
        EXPECT_TRUE(back.ReadLast(log)) << c.name;
        EXPECT_EQ(back.m_PrePath, "/next.dss") << c.name;
    }
}

// A record written is a record read back, whatever its texts and however damaged the file it goes into:
// a header that ends the file without a line end, a count missing or beyond the sections, a section twice,
// records missing below the count (and the files the fuzzer kept).
TEST_F(Fixture, AWrittenRecordIsReadBackWhateverItsTextsAndTheFilesDamage)
{
    const QString log = dir.file("damaged/SysLog.ini");
    QDir().mkpath(dir.file("damaged"));
    std::vector<QByteArray> files = {
        "[INFO]",
        "[INFO][x]",
        "[INFO]\r\nNUM_RECORDS=1\r\n[RECORD00000000]\r\nPOST_PATH=[x]\r\n[INFO]",
        "[RECORD00000000]\nIDENT=a\n[INFO]",
        "[INFO]\nNUM_RECORDS=7\n[RECORD00000000]\nPOST_PATH=[\n[RECORD00000001]",
        "[INFO]\r\nNUM_RECORDS=0\r\n[RECORD00000000]\r\nIDENT=a\r\n[RECORD00000000]",
        "[RECORD00000000]\r[INFO]\r[RECORD00000000]]",
        "",
        "[INFO]\nNUM_RECORDS=3\n[RECORD00000002]\nIDENT=a\n[RECORD00000003]\nIDENT=stale\n",
    };
    const QDir kept(QStringLiteral(ZURUZI_SOURCE_DIR "/fuzz/kept/history"));
    for (const QString& name : kept.entryList(QDir::Files)) files.push_back(testsupport::readFile(kept.filePath(name)));
    ASSERT_GE(files.size(), 11u);
    for (const QByteArray& file : files)
        for (const char* text : {"[x]", "[", "]", "[INFO]"})
            for (const bool merge : {false, true}) {
                SCOPED_TRACE(file.toStdString() + " | " + text + (merge ? " | merge" : ""));
                ASSERT_TRUE(testsupport::writeFile(log, file));
                for (int round = 0; round < 2; ++round) {
                    Rec r;
                    r.m_Operation = CCollaborationClient::OP_COPY;
                    r.m_Ident = text;
                    r.m_PrePath = text;
                    r.m_PostPath = QString(text) + "/post";
                    ASSERT_TRUE(r.Write(log, merge));
                    EXPECT_EQ(r.ReadNumRecords(log), r.m_nRecord + 1);
                    // As another program reads it, parsing the file afresh.
                    const QString sec = HistoryFiles::RecordSection(r.m_nRecord);
                    EXPECT_EQ(value(log, "INFO", "NUM_RECORDS"), QString::number(r.m_nRecord + 1));
                    EXPECT_EQ(value(log, sec, "IDENT"), text);
                    EXPECT_EQ(value(log, sec, "POST_PATH"), r.m_PostPath);
                    Rec back;
                    ASSERT_TRUE(back.Read(r.m_nRecord, log));
                    EXPECT_EQ(back.m_Ident, text);
                    EXPECT_EQ(back.m_PostPath, r.m_PostPath);
                    EXPECT_EQ(back.m_Operation, CCollaborationClient::OP_COPY);
                    ASSERT_TRUE(back.ReadLast(log));
                    EXPECT_EQ(back.m_PostPath, r.m_PostPath);
                }
            }
}

TEST_F(Fixture, OnlyWellFormedUuidsNameHistoryFolders)
{
    for (const char* bad : {"", "..", "../../etc/passwd", "0a1b2c3d-0000-4000-8000-00000000000",
             "0a1b2c3d/0000-4000-8000-00000000000a", "0a1b2c3d-0000-4000-8000-00000000000g",
             "0a1b2c3d0-000-4000-8000-00000000000a", "0a1b2c3d-0000-4000-8000-00000000000a\n",
             "0a1b2c3d-0000-4000-8000-00000000000a0", "0a1b2c3d-0000-4000-8000-00000000000\u0661"})
        EXPECT_TRUE(client->LogFileNameOfUUID(QString::fromUtf8(bad)).isEmpty()) << bad;
    EXPECT_EQ(client->LogFileNameOfUUID("0A1B2C3D-0000-4000-8000-00000000000A"),
        client->GetLogPath() + "/0A1B2C3D-0000-4000-8000-00000000000A/SysLog.ini");

    // A dictation whose header holds a path in place of its UUID gets a proper one before it is moved.
    const QString file = dir.file("in/d.dss");
    const QString uuid = makeDictation(file);
    QByteArray bytes = testsupport::readFile(file);
    ASSERT_GE(bytes.indexOf(uuid.toLatin1()), 0);
    bytes.replace(uuid.toLatin1(), QByteArray("../../../../../../../../tmp/evil.ini"));
    testsupport::writeFile(file, bytes);
    ASSERT_EQ(DssHeader::GetUuidOfFile(file), "../../../../../../../../tmp/evil.ini");
    QDir().mkpath(dir.file("out"));
    ASSERT_TRUE(client->DssAction(file, CFileFnc::OP_MOVE, dir.file("out"), CDssHeader::STATUS_NONE, 0x20, 0));
    const QString now = DssHeader::GetUuidOfFile(dir.file("out/d.dss"));
    ASSERT_TRUE(HistoryFiles::IsValidUuid(now)) << now.toStdString();
    EXPECT_EQ(value(logOf(now), "RECORD00000000", "OPERATION"), "6");
    EXPECT_FALSE(QFile::exists("/tmp/evil.ini"));
}

// A dictation without a usable UUID that another workstation gives one between this program's look at its
// header and its write keeps that one: a second would leave the other's records in a history the dictation
// no longer names. The shim puts the other's version in place just before this program's write lock.
TEST_F(Fixture, ADictationGivenAUuidElsewhereMeanwhileKeepsIt)
{
    for (const char* none : {"", "not-a-uuid"}) {
        SCOPED_TRACE(none);
        const QString file = dir.file(QStringLiteral("meanwhile/d%1.dss").arg(qstrlen(none)));
        const QString theirs = makeDictation(file);
        ASSERT_TRUE(HistoryFiles::IsValidUuid(theirs));
        QByteArray bytes = testsupport::readFile(file);
        ASSERT_TRUE(testsupport::writeFile(file + ".other", bytes));
        bytes.replace(bytes.indexOf(theirs.toLatin1()), theirs.size(),
            QByteArray(none).leftJustified(theirs.size(), none[0] ? ' ' : '\0'));
        ASSERT_TRUE(testsupport::writeFile(file, bytes));
        const QString list = dir.file("meanwhile/list");
        ASSERT_TRUE(testsupport::writeFile(list, QFile::encodeName(file)));
        QByteArray out;
        ASSERT_EQ(testsupport::runProgram(QStringLiteral("env"),
                      {"LD_PRELOAD=" + testsupport::binaryDir() + "/share_shim.so",
                          "SHARE_SHIM_REPLACE=" + QFileInfo(file).fileName(),
                          testsupport::binaryDir() + "/history_append", "uuids", dir.file("server"), list, "0"},
                      &out),
            0)
            << out.constData();
        EXPECT_FALSE(QFile::exists(file + ".other")); // the other's version took its place
        EXPECT_EQ(DssHeader::GetUuidOfFile(file), theirs);
        EXPECT_TRUE(out.contains((theirs + ' ' + file).toUtf8())) << out.constData();
    }
}

TEST_F(Fixture, TheHookRecordsEachKindWithItsCode)
{
    const QString a = dir.file("in/a.dss"), b = dir.file("in/b.ds2");
    const QString ua = makeDictation(a), ub = makeDictation(b);
    testsupport::writeFile(dir.file("in/c.wav"), "RIFF");
    QDir().mkpath(dir.file("copies"));
    CFiles s, t;
    for (const QString& f : {a, b, dir.file("in/c.wav")}) {
        s.push_back(f);
        t.push_back(dir.file("copies"));
    }
    client->SetComment("ui comment");
    ASSERT_TRUE(client->DssAction(s, CFileFnc::OP_COPY, t, CDssHeader::STATUS_NONE, 0x20, 0));
    EXPECT_EQ(value(logOf(ua), "RECORD00000000", "OPERATION"), "5");
    EXPECT_EQ(value(logOf(ua), "RECORD00000000", "PRE_PATH"), a);
    EXPECT_EQ(value(logOf(ua), "RECORD00000000", "POST_PATH"), dir.file("copies/a.dss"));
    EXPECT_EQ(value(logOf(ua), "RECORD00000000", "IDENT"), "VESSIK");
    EXPECT_EQ(value(logOf(ua), "RECORD00000000", "ADDITIONAL_INFORMATION"), "ui comment");
    EXPECT_EQ(value(logOf(ub), "INFO", "NUM_RECORDS"), "1");
    client->SetComment(QString());

    // Status-only: a keeps its status, b changes; only b gets a record.
    s.clear();
    t.clear();
    s.push_back(dir.file("copies/a.dss"));
    s.push_back(dir.file("copies/b.ds2"));
    DssHeader::SetStatusOfFile(dir.file("copies/a.dss"), 300, true);
    t = s;
    std::vector<int> results;
    ASSERT_TRUE(client->DssAction(s, CFileFnc::OP_UPDATE, t, CDssHeader::tagStatus(300), 0x20, 0, &results));
    EXPECT_EQ(results, std::vector<int>({0, 0}));
    EXPECT_EQ(DssHeader::GetStatusOfFile(s[1]), 300);
    EXPECT_EQ(value(logOf(ua), "INFO", "NUM_RECORDS"), "1");
    EXPECT_EQ(value(logOf(ub), "INFO", "NUM_RECORDS"), "2");
    EXPECT_EQ(value(logOf(ub), "RECORD00000001", "OPERATION"), "9");
    EXPECT_EQ(value(logOf(ub), "RECORD00000001", "POST_STATUS"), "300");
    EXPECT_EQ(value(logOf(ub), "RECORD00000001", "POST_PATH"), "");

    // Delete: code 8, no target, no status.
    ASSERT_TRUE(client->DssAction(a, CFileFnc::OP_DELETE, QString(), CDssHeader::STATUS_NONE, 0x24, 0));
    EXPECT_EQ(value(logOf(ua), "RECORD00000001", "OPERATION"), "8");
    EXPECT_EQ(value(logOf(ua), "RECORD00000001", "POST_PATH"), "");
    EXPECT_EQ(value(logOf(ua), "RECORD00000001", "POST_STATUS"), "65535");

    // Bit 31: no history at all.
    for (const char* f : {"nohook", "later", "last"}) QDir().mkpath(dir.file(f));
    ASSERT_TRUE(client->DssAction(b, CFileFnc::OP_COPY, dir.file("nohook"), CDssHeader::STATUS_NONE, 0x80000020u, 0));
    EXPECT_EQ(value(logOf(ub), "INFO", "NUM_RECORDS"), "2");

    // Bit 16: a move continuing the last copy rewrites that record.
    ASSERT_TRUE(client->DssAction(
        dir.file("nohook/b.ds2"), CFileFnc::OP_MOVE, dir.file("later"), CDssHeader::STATUS_NONE, 0x10020, 0));
    EXPECT_EQ(value(logOf(ub), "INFO", "NUM_RECORDS"), "3");
    ASSERT_TRUE(client->DssAction(
        dir.file("later/b.ds2"), CFileFnc::OP_MOVE, dir.file("last"), CDssHeader::STATUS_NONE, 0x10020, 0));
    EXPECT_EQ(value(logOf(ub), "INFO", "NUM_RECORDS"), "3");
    EXPECT_EQ(value(logOf(ub), "RECORD00000002", "PRE_PATH"), dir.file("nohook/b.ds2"));
    EXPECT_EQ(value(logOf(ub), "RECORD00000002", "POST_PATH"), dir.file("last/b.ds2"));
    EXPECT_TRUE(sink.prompts().isEmpty());
}

TEST_F(Fixture, ProgramsLogThroughLogOpAndLogOpPost)
{
    const QString a = dir.file("in/a.dss");
    const QString ua = makeDictation(a, 200);
    CFiles files, paths, idents;
    files.push_back(a);
    paths.push_back("/users/x/a.dss");
    idents.push_back("XY");
    ASSERT_TRUE(client->LogOp(CCollaborationClient::OP_TAKE_OVER, files, paths, idents));
    EXPECT_EQ(value(logOf(ua), "RECORD00000000", "OPERATION"), "10");
    EXPECT_EQ(value(logOf(ua), "RECORD00000000", "POST_PATH"), "/users/x/a.dss");
    EXPECT_EQ(value(logOf(ua), "RECORD00000000", "IDENT"), "XY");
    CCollaborationClient::StatusMap statuses;
    statuses.insert("/OLD/A.DSS", 100);
    CFiles pre;
    pre.push_back("/old/a.dss");
    ASSERT_TRUE(client->LogOpPost(CCollaborationClient::OP_COPY, files, pre, statuses));
    EXPECT_EQ(value(logOf(ua), "RECORD00000001", "PRE_PATH"), "/old/a.dss");
    EXPECT_EQ(value(logOf(ua), "RECORD00000001", "PRE_STATUS"), "100");
    EXPECT_EQ(value(logOf(ua), "RECORD00000001", "POST_STATUS"), "200");

    // The comment belongs to the thread that set it.
    client->SetComment("set on this thread");
    std::thread worker([&] { client->LogOp(5, a, QString(), QString()); });
    worker.join();
    EXPECT_EQ(value(logOf(ua), "RECORD00000002", "ADDITIONAL_INFORMATION"), "<none>");
    client->SetComment(QString());

    // Logging off: true, nothing written.
    client->SetLogging(false);
    EXPECT_TRUE(client->LogOp(5, a, QString(), QString()));
    EXPECT_EQ(value(logOf(ua), "INFO", "NUM_RECORDS"), "3");
    client->SetLogging(true);
    // Suspended on this thread only.
    client->SuspendLogging(true);
    EXPECT_TRUE(client->LogOp(5, a, QString(), QString()));
    std::thread other([&] { client->LogOp(5, a, QString(), QString()); });
    other.join();
    client->SuspendLogging(false);
    EXPECT_EQ(value(logOf(ua), "INFO", "NUM_RECORDS"), "4");

    // CreateDSS: a new dictation's first record is code 1.
    ASSERT_EQ(client->CreateDSS(dir.file("in/new.dss"), false), 0u);
    const QString un = DssHeader::GetUuidOfFile(dir.file("in/new.dss"));
    EXPECT_EQ(value(logOf(un), "RECORD00000000", "OPERATION"), "1");
    EXPECT_TRUE(client->LogHeaderData(dir.file("in/new.dss")));
    EXPECT_EQ(value(logOf(un), "HEADER", "THEME"), "");

    // A record that cannot be written makes LogOp false and names its history; the caller tells it once.
    const QString log = logOf(ua);
    QFile::remove(log);
    QDir().mkpath(log); // a folder where the file should be
    sink.clear();
    QStringList unwritten;
    EXPECT_FALSE(client->LogOp(CCollaborationClient::OP_COPY, files, paths, idents, &unwritten));
    EXPECT_EQ(unwritten, QStringList {log});
    EXPECT_TRUE(sink.prompts().isEmpty());
    FileJobTell::UnwrittenHistories(unwritten, AskUser::Get());
    ASSERT_EQ(sink.prompts().size(), 1);
    EXPECT_EQ(sink.prompts().front().details, log);
    QDir(log).removeRecursively();
    // A dictation whose creation cannot be recorded is made, and says so (2) instead of a box.
    const QString base = client->GetLogPath();
    ASSERT_TRUE(QDir().rename(base, base + ".away"));
    {
        QFile blocker(base);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    sink.clear();
    EXPECT_EQ(client->CreateDSS(dir.file("in/made.dss"), false), 2u);
    EXPECT_TRUE(QFile::exists(dir.file("in/made.dss")));
    EXPECT_TRUE(sink.prompts().isEmpty());
    QFile::remove(base);
    ASSERT_TRUE(QDir().rename(base + ".away", base));
}

TEST_F(Fixture, CreateWithoutHistoryBaseAnswersTwo)
{
    PlainTestClient noBase(dir.file("missing"));
    QDir().mkpath(dir.file("in"));
    EXPECT_TRUE(noBase.GetLogPath().isEmpty());
    EXPECT_EQ(noBase.CreateDSS(dir.file("in/n.dss"), false), 2u);
    EXPECT_TRUE(QFile::exists(dir.file("in/n.dss")));
}

namespace {
struct Card
{
    QString root;
    explicit Card(const testsupport::TempDir& dir)
        : root(dir.file("card"))
    {
        QDir(root).mkpath("DSS");
        QDir(root).mkpath("SYSTEM");
        testsupport::writeFile(root + "/SYSTEM/HVConf.ini", "[DEVICE]\r\nVERSION=0611;12;1.5;1.2\r\n");
        testsupport::writeFile(dir.file("mountinfo"),
            "30 1 240:1 / / rw - ext4 /dev/vda1 rw\n40 30 241:7 / " + QFile::encodeName(root)
                + " rw - vfat /dev/sdx7 rw\n");
        CMountTable::SetPath(dir.file("mountinfo"));
        CMMCContainerEx::SetPauseFunction([](unsigned) {});
        CMMCContainer::SetPathMMC(root);
    }
    ~Card()
    {
        FileFncTesting::SetCopyFaultHook(nullptr);
        FileFncTesting::SetStepHook(nullptr);
        CMMCContainer::SetPathMMC(QString());
        CMountTable::SetPath(QString());
        CMMCContainerEx::SetPauseFunction(nullptr);
    }
};
} // namespace

TEST_F(Fixture, AMoveOffTheCardRecordsExactlyWhatHappened)
{
    struct Case
    {
        const char* name;
        bool copyFault;
        bool cardGone;
        int code; // for the dictations whose copy went through
    } cases[] = {
        {"whole move", false, false, 6},
        {"card gone before the delete", false, true, 5},
        {"copy fault on the third and card gone", true, true, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir cdir;
        Card card(cdir);
        const QString work = cdir.file("work");
        QDir().mkpath(work);
        CFiles s, t;
        QStringList uuids;
        for (int i = 0; i < 5; ++i) {
            const QString f = card.root + QStringLiteral("/DSS/d%1.dss").arg(i);
            uuids << makeDictation(f);
            s.push_back(f);
            t.push_back(work);
        }
        if (c.copyFault)
            FileFncTesting::SetCopyFaultHook(
                [](const QString& source, const QString&) { return source.endsWith("d2.dss") ? EIO : 0; });
        if (c.cardGone)
            FileFncTesting::SetStepHook([&](const char* step, const QString& path) {
                if (QByteArray(step) == "published" && path.endsWith("d4.dss"))
                    QFile::remove(card.root + "/SYSTEM/HVConf.ini");
            });
        sink.clear();
        const bool ok = client->DssAction(s, CFileFnc::OP_MOVE, t, CDssHeader::STATUS_NONE, 0x20, 0);
        EXPECT_EQ(ok, !c.copyFault && !c.cardGone);
        for (int i = 0; i < 5; ++i) {
            const QString log = logOf(uuids[i]);
            const bool copied = !(c.copyFault && i == 2);
            EXPECT_EQ(QFile::exists(work + QStringLiteral("/d%1.dss").arg(i)), copied) << i;
            if (!copied) {
                EXPECT_FALSE(QFile::exists(log)) << i;
                continue;
            }
            EXPECT_EQ(value(log, "INFO", "NUM_RECORDS"), "1") << i;
            EXPECT_EQ(value(log, "RECORD00000000", "OPERATION"), QString::number(c.code)) << i;
            EXPECT_EQ(value(log, "RECORD00000000", "PRE_PATH"), s[i]) << i;
            EXPECT_EQ(value(log, "RECORD00000000", "POST_PATH"), work + QStringLiteral("/d%1.dss").arg(i)) << i;
            EXPECT_EQ(QFile::exists(s[i]), c.code == 5) << i;
        }
    }
}

TEST_F(Fixture, TwoProgramsAppendingLoseNoRecord)
{
    const QString log = dir.file("shared/SysLog.ini");
    const QString program = testsupport::binaryDir() + "/history_append";
    QProcess one, two;
    one.start(program, {"records", log, "A", "500"});
    two.start(program, {"records", log, "B", "500"});
    ASSERT_TRUE(one.waitForFinished(300000) && two.waitForFinished(300000));
    ASSERT_EQ(one.exitCode(), 0);
    ASSERT_EQ(two.exitCode(), 0);
    IniFile ini(log);
    ASSERT_EQ(ini.integer("INFO", "NUM_RECORDS", 0), 1000);
    QSet<QString> seen;
    for (int i = 0; i < 1000; ++i) {
        const QString sec = HistoryFiles::RecordSection(uint32_t(i));
        ASSERT_TRUE(ini.hasSection(sec)) << i;
        seen.insert(ini.string(sec, "IDENT", "") + ini.string(sec, "PRE_PATH", ""));
    }
    EXPECT_EQ(seen.size(), 1000);

    // A writer killed mid-way leaves every counted record whole (an uncounted one may follow them), and
    // the next writer goes on after the counted ones.
    const QString killed = dir.file("killed/SysLog.ini");
    QProcess writer;
    writer.start(program, {"records", killed, "K", "0"});
    ASSERT_TRUE(writer.waitForStarted());
    // Killed once it has counted some records (bounded against a writer that never counts one).
    for (QDeadlineTimer counted(120000); IniFile(killed).integer("INFO", "NUM_RECORDS", 0) < 3 && !counted.hasExpired()
         && writer.state() == QProcess::Running;)
        QThread::msleep(5);
    ::kill(pid_t(writer.processId()), SIGKILL);
    writer.waitForFinished();
    const int n = IniFile(killed).integer("INFO", "NUM_RECORDS", 0);
    ASSERT_GT(n, 0);
    {
        IniFile after(killed);
        for (int i = 0; i < n; ++i) {
            const QString sec = HistoryFiles::RecordSection(uint32_t(i));
            ASSERT_EQ(after.string(sec, "PRE_PATH", ""), QStringLiteral("/src/%1").arg(i));
            ASSERT_EQ(after.string(sec, "POST_PATH", ""), QStringLiteral("/dst/%1").arg(i));
        }
    }
    Rec r;
    r.m_PrePath = "/next.dss";
    EXPECT_TRUE(r.Write(killed, false));
    EXPECT_EQ(value(killed, "INFO", "NUM_RECORDS"), QString::number(n + 1));
    EXPECT_EQ(value(killed, HistoryFiles::RecordSection(uint32_t(n)), "PRE_PATH"), "/next.dss");
    EXPECT_EQ(value(killed, HistoryFiles::RecordSection(uint32_t(n)), "IDENT"), "");
}

TEST_F(Fixture, TwoProgramsEnteringDeletionNamesLoseNone)
{
    const QString program = testsupport::binaryDir() + "/history_append";
    QProcess one, two;
    one.start(program, {"delnames", dir.file("server"), "aaaaaaaa", "150"});
    two.start(program, {"delnames", dir.file("server"), "bbbbbbbb", "150"});
    ASSERT_TRUE(one.waitForFinished(300000) && two.waitForFinished(300000));
    ASSERT_EQ(one.exitCode(), 0);
    ASSERT_EQ(two.exitCode(), 0);
    IniFile ini(client->GetLogPath() + "/SysLogDel.ini");
    EXPECT_EQ(ini.integer("DELETE_DATES_SEC", "COUNTER", 0), 1);
    EXPECT_EQ(ini.integer("20040305", "COUNTER", 0), 300);
    QSet<QString> names;
    for (int i = 0; i < 300; ++i) names.insert(ini.string("20040305", QStringLiteral("DELNAME%1").arg(i), ""));
    EXPECT_EQ(names.size(), 300);
}

TEST_F(Fixture, TheRecordNamesTheTargetTheJobFinallyUsed)
{
    const QString a = dir.file("in/a.dss");
    const QString ua = makeDictation(a);
    QDir().mkpath(dir.file("to"));
    // Another program takes the name while the copy is under way: the copy takes the next free one.
    FileFncTesting::SetStepHook([&](const char* step, const QString&) {
        if (QByteArray(step) == "data flushed" && !QFile::exists(dir.file("to/a.dss")))
            testsupport::writeFile(dir.file("to/a.dss"), "other");
    });
    CFiles s, t;
    s.push_back(a);
    t.push_back(dir.file("to"));
    const bool ok = client->DssAction(s, CFileFnc::OP_COPY, t, CDssHeader::STATUS_NONE, 0x22, 0);
    FileFncTesting::SetStepHook(nullptr);
    ASSERT_TRUE(ok);
    EXPECT_NE(t[0], dir.file("to/a.dss"));
    EXPECT_TRUE(QFile::exists(t[0]));
    EXPECT_EQ(testsupport::readFile(dir.file("to/a.dss")), "other");
    EXPECT_EQ(value(logOf(ua), "RECORD00000000", "POST_PATH"), t[0]);
}

// The status a copy or move records is the one its target carries: the source's, or the job's new one.
TEST_F(Fixture, CopiesAndMovesRecordTheStatusTheirTargetCarries)
{
    struct Case
    {
        CFileFnc::TAG_OPERATIONS op;
        int sourceStatus;
        int newStatus;
        const char* recorded;
    };
    const Case cases[] = {
        {CFileFnc::OP_COPY, 200, CDssHeader::STATUS_NONE, "200"},
        {CFileFnc::OP_COPY, 200, 300, "300"},
        {CFileFnc::OP_MOVE, 200, CDssHeader::STATUS_NONE, "200"},
        {CFileFnc::OP_MOVE, 200, 300, "300"},
        // A status the header does not take (no step back): the copy keeps its own, and so does the record.
        {CFileFnc::OP_COPY, 300, 200, "300"},
        {CFileFnc::OP_MOVE, 300, 200, "300"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        const QString from = dir.file(QStringLiteral("st%1/d.dss").arg(n));
        const QString to = dir.file(QStringLiteral("st%1/out").arg(n++));
        const QString uuid = makeDictation(from, c.sourceStatus);
        QDir().mkpath(to);
        ASSERT_TRUE(client->DssAction(from, c.op, to, CDssHeader::tagStatus(c.newStatus), 0x20, 0));
        EXPECT_EQ(value(logOf(uuid), "RECORD00000000", "PRE_STATUS"), QString::number(c.sourceStatus));
        EXPECT_EQ(value(logOf(uuid), "RECORD00000000", "POST_STATUS"), c.recorded);
        EXPECT_EQ(QString::number(DssHeader::GetStatusOfFile(to + QStringLiteral("/d.dss"))), c.recorded);
    }
}

TEST_F(Fixture, CopiesOfOneDictationShareOneReplaceOfTheirHistory)
{
    const QString a = dir.file("in/a.dss"), b = dir.file("in/b.dss");
    const QString ua = makeDictation(a), ub = makeDictation(b);
    for (const char* f : {"one", "two"}) QDir().mkpath(dir.file(f));
    CFiles s, t;
    for (const auto& [source, target] : {std::pair {a, "one"}, {b, "one"}, {a, "two"}}) {
        s.push_back(source);
        t.push_back(dir.file(target));
    }
    const quint64 before = platform::SharedTextFile::replacements();
    ASSERT_TRUE(client->DssAction(s, CFileFnc::OP_COPY, t, CDssHeader::STATUS_NONE, 0x20, 0));
    EXPECT_EQ(platform::SharedTextFile::replacements() - before, 2u); // one per history file
    EXPECT_EQ(value(logOf(ua), "INFO", "NUM_RECORDS"), "2");
    EXPECT_EQ(value(logOf(ua), "RECORD00000000", "POST_PATH"), dir.file("one/a.dss"));
    EXPECT_EQ(value(logOf(ua), "RECORD00000001", "POST_PATH"), dir.file("two/a.dss"));
    EXPECT_EQ(value(logOf(ub), "INFO", "NUM_RECORDS"), "1");
    EXPECT_EQ(value(logOf(ub), "RECORD00000000", "POST_PATH"), dir.file("one/b.dss"));
    EXPECT_FALSE(QFile::exists(logOf(ua) + ".lck"));
}

TEST_F(Fixture, AJobsRecordsAreInTheHistoryBeforeItsCopyIsNamedAndWhatFailedIsTakenBack)
{
    const QString a = dir.file("in/a.dss"), b = dir.file("in/b.dss");
    const QString ua = makeDictation(a), ub = makeDictation(b);
    ASSERT_TRUE(testsupport::writeFile(dir.file("blocker"), "a file, no folder"));
    QDir().mkpath(dir.file("out"));
    CFiles s, t;
    s.push_back(a);
    t.push_back(dir.file("out"));
    s.push_back(b);
    t.push_back(dir.file("blocker/out"));
    // What a's history holds when its copy gets its name: the record of the copy, written ahead.
    QString atPublish;
    FileFncTesting::SetStepHook([&](const char* step, const QString& path) {
        if (std::string(step) == "published" && path.startsWith(dir.file("out")) && atPublish.isEmpty())
            atPublish = value(logOf(ua), "RECORD00000000", "POST_PATH");
    });
    client->DssAction(s, CFileFnc::OP_COPY, t, CDssHeader::STATUS_NONE, 0x20, 0);
    FileFncTesting::SetStepHook(nullptr);
    EXPECT_EQ(atPublish, dir.file("out/a.dss"));
    EXPECT_EQ(value(logOf(ua), "INFO", "NUM_RECORDS"), "1");
    EXPECT_EQ(value(logOf(ua), "RECORD00000000", "OPERATION"), "5");
    EXPECT_FALSE(value(logOf(ua), "RECORD00000000", "OPERATION_ID").isEmpty());
    // b's copy was announced too, and taken back with the history made for it.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(logOf(ub)).absolutePath()));
}

TEST_F(Fixture, ALargeFirstOperationLeavesNoHistoryFolderForADictationItDidNotCopy)
{
    // New histories' folders are made while a long copy runs; those of the copies that failed go again.
    constexpr int kCount = 40;
    CFiles s, t;
    ASSERT_TRUE(testsupport::writeFile(dir.file("blocker"), "a file, no folder"));
    const QStringList uuids = makeDictations(dir, kCount, s);
    for (int i = 0; i < kCount; ++i) t.push_back(dir.file(i % 4 == 0 ? "blocker/out" : "out"));
    QDir().mkpath(dir.file("out"));
    client->DssAction(s, CFileFnc::OP_COPY, t, CDssHeader::STATUS_NONE, 0x20, 0);
    for (int i = 0; i < kCount; ++i) {
        SCOPED_TRACE(i);
        const QString folder = QFileInfo(logOf(uuids[i])).absolutePath();
        if (i % 4 == 0) {
            EXPECT_FALSE(QFileInfo::exists(folder));
        } else {
            EXPECT_EQ(value(logOf(uuids[i]), "INFO", "NUM_RECORDS"), "1");
        }
    }
}

TEST_F(Fixture, ALargeOperationRecordsEveryDictationAndTellsTheOneThatFailed)
{
    // Enough dictations for the records to be written on several threads.
    constexpr int kCount = 80;
    CFiles s, t;
    const QStringList uuids = makeDictations(dir, kCount, s);
    for (int i = 0; i < kCount; ++i) t.push_back(dir.file("out"));
    s.push_back(s.front()); // a second copy of the first dictation: one transaction with the first
    t.push_back(dir.file("two"));
    for (const char* f : {"out", "two"}) QDir().mkpath(dir.file(f));
    const QString blocked = logOf(uuids[41]);
    QDir().mkpath(blocked); // a folder where the history file should be
    sink.clear();
    const quint64 before = platform::SharedTextFile::replacements();
    ASSERT_TRUE(client->DssAction(s, CFileFnc::OP_COPY, t, CDssHeader::STATUS_NONE, 0x20, 0));
    EXPECT_EQ(platform::SharedTextFile::replacements() - before, quint64(kCount - 1));
    EXPECT_EQ(value(logOf(uuids[0]), "INFO", "NUM_RECORDS"), "2");
    EXPECT_EQ(value(logOf(uuids[0]), "RECORD00000000", "POST_PATH"), dir.file("out/d0.dss"));
    EXPECT_EQ(value(logOf(uuids[0]), "RECORD00000001", "POST_PATH"), dir.file("two/d0.dss"));
    for (int i = 1; i < kCount; ++i) {
        if (i == 41) continue;
        EXPECT_EQ(value(logOf(uuids[i]), "INFO", "NUM_RECORDS"), "1") << i;
        EXPECT_EQ(
            value(logOf(uuids[i]), "RECORD00000000", "POST_PATH"), dir.file(QStringLiteral("out/d%1.dss").arg(i)));
        EXPECT_FALSE(QFile::exists(logOf(uuids[i]) + ".lck"));
    }
    ASSERT_EQ(sink.prompts().size(), 1);
    EXPECT_EQ(sink.prompts().front().details, blocked);
    QDir(blocked).removeRecursively();
}

// A long copy reads its sources' headers beside the copying: a source whose header has no usable UUID
// still ends up sharing a fresh one with its copy, and its record carries the caller's comment.
TEST_F(Fixture, ALongCopyGivesASourceWithoutUuidAndItsCopyTheSameOne)
{
    constexpr int kCount = 40;
    CFiles s, t;
    makeDictations(dir, kCount, s);
    for (int i = 0; i < kCount; ++i) t.push_back(dir.file("out"));
    for (const char* bad : {"../elsewhere", ""}) {
        SCOPED_TRACE(bad);
        const QString file = s[bad[0] ? 7 : 8];
        QByteArray bytes = testsupport::readFile(file);
        const QByteArray old = DssHeader::GetUuidOfFile(file).toLatin1();
        bytes.replace(bytes.indexOf(old), old.size(), QByteArray(bad).leftJustified(old.size(), bad[0] ? ' ' : '\0'));
        testsupport::writeFile(file, bytes);
    }
    QDir().mkpath(dir.file("out"));
    client->SetComment("long copy");
    ASSERT_TRUE(client->DssAction(s, CFileFnc::OP_COPY, t, CDssHeader::STATUS_NONE, 0x20, 0));
    client->SetComment(QString());
    for (int i : {7, 8, 9}) {
        SCOPED_TRACE(i);
        const QString copy = dir.file(QStringLiteral("out/d%1.dss").arg(i));
        const QString uuid = DssHeader::GetUuidOfFile(s[size_t(i)]);
        ASSERT_TRUE(HistoryFiles::IsValidUuid(uuid)) << uuid.toStdString();
        EXPECT_EQ(DssHeader::GetUuidOfFile(copy), uuid);
        EXPECT_EQ(value(logOf(uuid), "INFO", "NUM_RECORDS"), "1");
        EXPECT_EQ(value(logOf(uuid), "RECORD00000000", "OPERATION"), "5");
        EXPECT_EQ(value(logOf(uuid), "RECORD00000000", "PRE_PATH"), s[size_t(i)]);
        EXPECT_EQ(value(logOf(uuid), "RECORD00000000", "POST_PATH"), copy);
        EXPECT_EQ(value(logOf(uuid), "RECORD00000000", "ADDITIONAL_INFORMATION"), "long copy");
    }
}

TEST_F(Fixture, AJobAnswersTheHistoriesItCouldNotWriteAndShowsNothing)
{
    const QString a = dir.file("in/a.dss");
    const QString blocked = logOf(makeDictation(a));
    QDir().mkpath(blocked); // a folder where the history file should be
    QDir().mkpath(dir.file("out"));
    FileJob job;
    job.operation = FileJob::Copy;
    job.sources.push_back(a);
    job.targets.push_back(dir.file("out"));
    job.options = FileJobOption::History;
    sink.clear();
    const FileJobResult result = client->Run(job);
    EXPECT_TRUE(result.ok()); // the copy itself went well
    EXPECT_EQ(result.unwrittenHistories, QStringList {blocked});
    EXPECT_TRUE(sink.prompts().isEmpty());
    CMMCContainerEx::TellUser(result, AskUser::Get());
    ASSERT_EQ(sink.prompts().size(), 1);
    EXPECT_EQ(sink.prompts().front().details, blocked);
    QDir(blocked).removeRecursively();
}

// A record goes into its history's folder when that is there; a folder removed meanwhile is made again,
// and a file in its place leaves the record unwritten and told.
TEST_F(Fixture, ARecordMakesItsHistorysFolderOnlyWhenItIsMissing)
{
    const QString a = dir.file("in/a.dss");
    const QString log = logOf(makeDictation(a, 200));
    const QString folder = QFileInfo(log).absolutePath();
    for (const bool blocked : {false, true}) {
        SCOPED_TRACE(blocked);
        QDir(folder).removeRecursively();
        if (blocked) {
            QFile f(folder);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        QStringList unwritten;
        EXPECT_EQ(client->LogOp(5, a, dir.file("x.dss"), QString(), &unwritten), !blocked);
        EXPECT_EQ(unwritten, blocked ? QStringList {log} : QStringList());
        EXPECT_EQ(value(log, "INFO", "NUM_RECORDS"), blocked ? "<none>" : "1");
        EXPECT_EQ(QFileInfo(folder).isDir(), !blocked);
    }
    QFile::remove(folder);
}

// The delete that follows a copy while KeptHeaders is open reads its sources' headers as the copy found
// them only while the files are unchanged: a header written since, even with the file's times put back,
// or a file put in its place, is read again.
TEST_F(Fixture, AHeaderChangedAfterTheCopyReadItIsReadAgain)
{
    struct Case
    {
        const char* name;
        std::function<void(const QString&)> change;
        const char* status;
    };
    const std::vector<Case> cases = {
        {"same", [](const QString&) {}, "200"},
        {"status", [](const QString& f) { DssHeader::SetStatusOfFile(f, 300, true); }, "300"},
        {"times-back", [&](const QString& f) { oldTimes(f, [&] { DssHeader::SetStatusOfFile(f, 300, true); }); },
            "300"},
        {"replaced",
            [&](const QString& f) {
                const QString other = f + ".new.dss";
                ASSERT_TRUE(QFile::copy(f, other));
                DssHeader::SetStatusOfFile(other, 400, true);
                oldTimes(other, [] {});
                ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(f).constData()), 0);
            },
            "400"},
    };
    CFiles sources, targets;
    QStringList uuids;
    for (const Case& c : cases) {
        sources.push_back(dir.file(QStringLiteral("in/%1.dss").arg(c.name)));
        uuids << makeDictation(sources.back(), 200);
        targets.push_back(dir.file("out"));
    }
    QDir().mkpath(dir.file("out"));
    // Files changed within the file clock's last ticks are never taken as known: these become older.
    ASSERT_TRUE(waitSettled(sources.back()));
    const CCollaborationClient::KeptHeaders kept(*client);
    ASSERT_TRUE(
        client->Run(client->MakeJob(sources, CFileFnc::OP_COPY, targets, CDssHeader::STATUS_NONE, 0x20, 0)).ok());
    for (size_t i = 0; i < cases.size(); ++i) cases[i].change(sources[i]);
    ASSERT_TRUE(client->DssAction(sources, CFileFnc::OP_DELETE, QString(), CDssHeader::STATUS_NONE, 0x24, 0));
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(value(logOf(uuids[i]), "RECORD00000000", "PRE_STATUS"), "200"); // the copy
        EXPECT_EQ(value(logOf(uuids[i]), "RECORD00000001", "OPERATION"), "8");
        EXPECT_EQ(value(logOf(uuids[i]), "RECORD00000001", "PRE_STATUS"), cases[i].status);
    }
}

// A header read elsewhere and told while KeptHeaders is open serves the records instead of a read of its
// file, for as long as the file stays as it was looked at before that read: a file changed since (its
// times put back or not), replaced, or changed just before it was looked at, is read. The told header is
// another dictation's, so that its use shows; outside KeptHeaders nothing told is kept.
TEST_F(Fixture, AHeaderToldWhileKeptServesTheRecordsOnlyWhileItsFileIsUnchanged)
{
    const QString other = dir.file("in/other.dss");
    const QString otherUuid = makeDictation(other, 300);
    CDssFileHeader told;
    ASSERT_EQ(told.Open(other, false), 0);
    struct Case
    {
        const char* name;
        std::function<void(const QString&)> before; // just before it is looked at
        std::function<void(const QString&)> after; // after its header was told
        bool takesTold;
        int status;
    };
    const auto none = [](const QString&) {};
    const auto status250 = [](const QString& f) { DssHeader::SetStatusOfFile(f, 250, true); };
    const std::vector<Case> cases = {
        {"unchanged", none, none, true, 300},
        {"status", none, status250, false, 250},
        {"times-back", none, [&](const QString& f) { oldTimes(f, [&] { status250(f); }); }, false, 250},
        {"replaced", none,
            [&](const QString& f) {
                const QString copy = f + ".new.dss";
                ASSERT_TRUE(QFile::copy(f, copy));
                DssHeader::SetStatusOfFile(copy, 250, true);
                ASSERT_EQ(::rename(QFile::encodeName(copy).constData(), QFile::encodeName(f).constData()), 0);
            },
            false, 250},
        {"changed-just-before", status250, none, false, 250},
    };
    CFiles files;
    QStringList uuids;
    for (const Case& c : cases) {
        files.push_back(dir.file(QStringLiteral("in/%1.dss").arg(c.name)));
        uuids << makeDictation(files.back(), 200);
    }
    ASSERT_TRUE(waitSettled(files.back()));

    const auto prepare = [&] {
        std::vector<CCollaborationClient::CDescrRecord> records;
        std::vector<char> made;
        client->PrepareRecords(files, records, made, CCollaborationClient::OP_COPY);
        return records;
    };
    {
        CCollaborationClient::KeptHeaders kept(*client);
        const CCollaborationClient::HeaderTeller teller(*client);
        for (size_t i = 0; i < cases.size(); ++i) {
            cases[i].before(files[i]);
            teller.Tell(teller.Before(files[i]), told.GetHeader());
            cases[i].after(files[i]);
        }
        const std::vector<CCollaborationClient::CDescrRecord> records = prepare();
        ASSERT_EQ(records.size(), cases.size());
        for (size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(cases[i].name);
            EXPECT_EQ(records[i].m_UUID, cases[i].takesTold ? otherUuid : uuids[i]);
            EXPECT_EQ(records[i].m_PreStatus, cases[i].status);
            EXPECT_EQ(records[i].m_PrePath, files[i]);
        }
    }
    // Nothing is kept once it ended, and a teller outside it keeps nothing.
    const CCollaborationClient::HeaderTeller outside(*client);
    outside.Tell(outside.Before(files[0]), told.GetHeader());
    const std::vector<CCollaborationClient::CDescrRecord> records = prepare();
    ASSERT_EQ(records.size(), cases.size());
    EXPECT_EQ(records[0].m_UUID, uuids[0]);
    EXPECT_EQ(records[0].m_PreStatus, 200);
}

// Long copies while KeptHeaders is open make new histories ahead once: a later copy does not make them
// again, and a history removed in between is made by its records.
TEST_F(Fixture, ALaterLongCopyRecordsIntoHistoriesRemovedMeanwhile)
{
    constexpr int kCount = 40;
    CFiles s, first, copies, second;
    const QStringList uuids = makeDictations(dir, kCount, s);
    for (int i = 0; i < kCount; ++i) {
        first.push_back(dir.file("one"));
        copies.push_back(dir.file(QStringLiteral("one/d%1.dss").arg(i)));
        second.push_back(dir.file("two"));
    }
    for (const char* f : {"one", "two"}) QDir().mkpath(dir.file(f));
    {
        const CCollaborationClient::KeptHeaders kept(*client);
        ASSERT_TRUE(client->Run(client->MakeJob(s, CFileFnc::OP_COPY, first, CDssHeader::STATUS_NONE, 0x20, 0)).ok());
        for (int i = 0; i < kCount; i += 2) QDir(QFileInfo(logOf(uuids[i])).absolutePath()).removeRecursively();
        ASSERT_TRUE(
            client->Run(client->MakeJob(copies, CFileFnc::OP_COPY, second, CDssHeader::STATUS_NONE, 0x20, 0)).ok());
    }
    for (int i = 0; i < kCount; ++i) {
        SCOPED_TRACE(i);
        const bool removed = i % 2 == 0;
        EXPECT_EQ(value(logOf(uuids[i]), "INFO", "NUM_RECORDS"), removed ? "1" : "2");
        if (!removed) {
            EXPECT_EQ(value(logOf(uuids[i]), "RECORD00000000", "POST_PATH"), copies[i]);
        }
        EXPECT_EQ(value(logOf(uuids[i]), removed ? "RECORD00000000" : "RECORD00000001", "POST_PATH"),
            dir.file(QStringLiteral("two/d%1.dss").arg(i)));
    }
}
