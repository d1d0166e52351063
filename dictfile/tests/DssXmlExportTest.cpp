// The XML description: fixed layout against a golden file, well-formed for xmllint whatever the
// header holds, and the parts an encrypted dictation without password leaves out.
#include "dictfile/frames/CDssFile.h"
#include "dictfile/shell/CDssXMLExport.h"
#include "platform/ResourceModule.h"
#include "testsupport/TestSupport.h"
#include "dictfile/container/CDssHeader2.h"
#include "dictfile/container/CDssHeader3.h"
#include "dictfile/container/CDssHeader4.h"
#include "dictfile/container/CDssHeader6.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using testsupport::readFile;
using testsupport::TempDir;

namespace {

// A dictation with every field of the description set, marks over frames 10..19 and 40..41.
QString makeDescribedDictation(const TempDir& dir)
{
    const QString path = dir.file(QStringLiteral("desc.dss"));
    CDssFile file;
    // A null string tells the caller that the fixture could not be made.
    if (file.SaveAs(path, true) != 0) return QString();
    CDssHeader& h = file.GetHeader();
    // The texts carry <, >, &, quotes and umlauts on purpose, so the export has to escape and
    // encode them in many different fields.
    h.SetAuthor(QStringLiteral("A<B&C"));
    h.SetTypist(QStringLiteral("Müller"));
    h.SetJobNumber(4711);
    h.SetCreationDateText(QStringLiteral("240131"));
    h.SetCreationTimeText(QStringLiteral("081500"));
    h.SetRecordFinishedDateText(QStringLiteral("240131"));
    h.SetRecordFinishedTimeText(QStringLiteral("082000"));
    h.SetLengthText(QStringLiteral("000125"));
    h.SetStatus(250, true);
    h.SetPriority(3);
    h.SetMaxPriority(15);
    h.SetAccessLevel(2);
    h.SetWriteProtected(true);
    h.Block2().SetWorkType(QStringLiteral("Brief \"äöü\""));
    h.Block2().SetGroup(QStringLiteral("Gruppe>1"));
    h.Block2().SetTheme(QStringLiteral("Thema"));
    h.Block2().SetDepartment(QStringLiteral("Recht & Steuern"));
    h.Block2().SetReceivedDate(QStringLiteral("240201"));
    h.Block2().SetReceivedTime(QStringLiteral("090000"));
    h.Block3().SetUuid(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
    h.Block3().SetEmailAddress(QStringLiteral("a@example.org"));
    h.Block6().SetCategoryHeader(QStringLiteral("Kategorie"));
    h.Block6().SetCategory(QStringLiteral("Eilt"));
    h.SetDocFileName(QStringLiteral("brief.odt"));
    // XML 1.0 forbids these control characters even as character references, so escaping alone
    // can't make the text well-formed.
    h.SetMsgAuthor(QStringLiteral("Bitte <sofort>\x01\x02 & \x1b schreiben"));
    h.SetMsgTypist(QStringLiteral("Erledigt"));
    h.DataRows().AddRow(QStringLiteral("Akte<"), QStringLiteral("12&ä"));
    // The bell character puts the same demand on the cells of the data rows.
    h.DataRows().AddRow(QStringLiteral("Mandant"), QStringLiteral("X\x07Y"));
    h.SetAudioType(0);
    // Each mark takes two calls that have to agree: the last values are its first and last frame,
    // the middle value of the length is the count. Frames 10 to 19 are 10 frames, 40 to 41 are 2.
    h.SetMarkPosition(0, {0, 10, 10});
    h.SetMarkLength(0, {0, 10, 19});
    h.SetMarkPosition(1, {1, 0, 40});
    h.SetMarkLength(1, {0, 2, 41});
    // The file must be closed before the patch below, or the stamp set on writing would replace
    // the fixed time again.
    if (file.Close(true) != 0) return QString();
    // Writing stamps the record-finished time; the fixture wants a fixed one.
    QFile raw(path);
    // Date and time lie next to each other from offset 50, six digits each, so one write of 12
    // bytes covers both. ReadWrite keeps the rest of the file, where WriteOnly would empty it.
    if (!raw.open(QIODevice::ReadWrite) || !raw.seek(50) || raw.write("240131082000") != 12) return QString();
    return path;
}

// Makes the resource module current for as long as the object lives. The current module is global
// state, so a test that needs it holds one of these as a local.
struct Strings
{
    Strings()
    {
        module = platform::ResourceModule::open(testsupport::binaryDir() + "/Resource.rcc");
        platform::ResourceModule::setCurrent(module.get());
    }
    // setCurrent was given a bare pointer, so it is cleared here, before the member that owns the
    // module is destroyed.
    ~Strings() { platform::ResourceModule::setCurrent(nullptr); }
    std::unique_ptr<platform::ResourceModule> module;
};

} // namespace

TEST(DssXmlExport, MatchesTheGoldenLayoutAndIsWellFormed)
{
    // Declared first, so the module is still current during the export and goes last.
    Strings strings;
    TempDir dir;
    const QString dss = makeDescribedDictation(dir);
    ASSERT_FALSE(dss.isEmpty());
    const QString xml = dir.file(QStringLiteral("desc.xml"));
    ASSERT_TRUE(CDssXMLExport::DssFileXMLExport(dss, xml, QString()));

    QByteArray written = readFile(xml);
    // The temporary folder has a different name on each run, so the path is replaced by a fixed
    // mark before comparing.
    written.replace(dss.toUtf8(), "@FILE@");
    const QByteArray golden = readFile(QStringLiteral(ZURUZI_TEST_DIR "/data/description.golden.xml"));
    // The variable holds the path to write the new golden text to. The old one is already in
    // memory, so this run still compares with it, even if the variable names the golden file
    // itself.
    if (qEnvironmentVariableIsSet("ZURUZI_WRITE_GOLDEN"))
        testsupport::writeFile(qEnvironmentVariable("ZURUZI_WRITE_GOLDEN"), written);
    EXPECT_EQ(written.toStdString(), golden.toStdString());

    const QString xmllint = QStandardPaths::findExecutable(QStringLiteral("xmllint"));
    // The skip comes after the golden comparison, so a mismatch there still fails the test on
    // machines without xmllint.
    if (xmllint.isEmpty()) GTEST_SKIP() << "xmllint missing";
    QByteArray out;
    // With --noout xmllint only parses; what it complains about goes into the failure message.
    EXPECT_EQ(testsupport::runProgram(xmllint, {QStringLiteral("--noout"), xml}, &out), 0) << out.constData();
}

TEST(DssXmlExport, RefusesBadArguments)
{
    TempDir dir;
    const QString dss = makeDescribedDictation(dir);
    const QString xml = dir.file(QStringLiteral("x.xml"));
    // 700 bytes fill more than one block of 512, so there is a complete first block to read, but
    // it holds no valid header.
    testsupport::writeFile(dir.file(QStringLiteral("damaged.dss")), QByteArray(700, 'x'));
    EXPECT_FALSE(CDssXMLExport::DssFileXMLExport(QString(), xml, QString()));
    EXPECT_FALSE(CDssXMLExport::DssFileXMLExport(dss, QString(), QString()));
    EXPECT_FALSE(CDssXMLExport::DssFileXMLExport(dir.file(QStringLiteral("missing.dss")), xml, QString()));
    EXPECT_FALSE(CDssXMLExport::DssFileXMLExport(dir.file(QStringLiteral("damaged.dss")), xml, QString()));
    EXPECT_FALSE(CDssXMLExport::DssFileXMLExport(dss, dir.file(QStringLiteral("no/such/folder/x.xml")), QString()));
    // Three of the refused calls named this file as their target; none of them may leave even an
    // empty one behind.
    EXPECT_FALSE(QFile::exists(xml));
}

TEST(DssXmlExport, ReplacesNoTargetOfAnotherUsersLink)
{
    // Giving the link to another account takes root.
    if (!testsupport::canRunAsOthers()) GTEST_SKIP() << "another user's link needs root to plant";
    // An inbox of the office's share, where another user put a link at the description's name.
    TempDir dir;
    const QString dss = makeDescribedDictation(dir), secret = dir.file(QStringLiteral("private.txt"));
    ASSERT_FALSE(dss.isEmpty());
    // The folder belongs to the office's group, whose members may all create entries in it; the
    // set-group bit hands that group on to new files.
    ASSERT_TRUE(::chmod(QFile::encodeName(dir.path()).constData(), 02770) == 0
        && ::chown(QFile::encodeName(dir.path()).constData(), 0, testsupport::kOfficeGroup) == 0);
    ASSERT_TRUE(testsupport::writeFile(secret, "mine\n"));
    const QString xml = dir.file(QStringLiteral("desc.xml"));
    ASSERT_TRUE(QFile::link(secret, xml) && testsupport::giveTo(xml, testsupport::kAlice));
    // The export has to fail as a whole: the link's target keeps its text, and the link itself is
    // still there and not replaced by a file.
    EXPECT_FALSE(CDssXMLExport::DssFileXMLExport(dss, xml, QString()));
    EXPECT_EQ(readFile(secret), "mine\n");
    EXPECT_TRUE(QFileInfo(xml).isSymLink());
}

TEST(DssXmlExport, EncryptedWithoutPasswordEndsAfterDictationType)
{
    TempDir dir;
    const QString dss = makeDescribedDictation(dir);
    // The type mark alone makes a dictation count as encrypted; its note blocks are not readable.
    QFile f(dss);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // The three-letter type mark starts at offset 1, behind the block count. write sends the three
    // letters without a terminator, so the byte after the mark keeps its value.
    f.seek(1);
    f.write("enc");
    f.close();
    const QString xml = dir.file(QStringLiteral("enc.xml"));
    // A missing password is no error: the export succeeds with a shorter description.
    ASSERT_TRUE(CDssXMLExport::DssFileXMLExport(dss, xml, QString()));
    const QByteArray text = readFile(xml);
    EXPECT_TRUE(text.contains("\t\t<Encrypted>YES</Encrypted>\r\n"));
    // The enclosing elements are still closed after the last readable field, so the shortened
    // description remains complete XML.
    EXPECT_TRUE(
        text.contains("\t\t<DictationType>Dictation</DictationType>\r\n\t</AccompanyingNote>\r\n</Dictation>\r\n"));
    EXPECT_FALSE(text.contains("MsgAuthor"));
    EXPECT_FALSE(text.contains("DictationData"));
}

TEST(DssXmlExport, EmptyDataRowsAndNoMarks)
{
    TempDir dir;
    const QString dss = dir.file(QStringLiteral("plain.dss"));
    {
        CDssFile file;
        ASSERT_EQ(file.SaveAs(dss, true), 0);
        // The block closes and destroys the file object before the export opens the same path.
        file.Close(true);
    }
    const QString xml = dir.file(QStringLiteral("plain.xml"));
    ASSERT_TRUE(CDssXMLExport::DssFileXMLExport(dss, xml, QString()));
    const QByteArray text = readFile(xml);
    EXPECT_TRUE(text.contains("\t\t\t<NumInfos>0</NumInfos>\r\n\t\t</InstructionMarks>"));
    // Without rows the count is -1 and not 0, unlike the marks, which count 0.
    EXPECT_TRUE(text.contains("\t\t\t<RowCount>-1</RowCount>\r\n\t\t</DictationData>"));
}
