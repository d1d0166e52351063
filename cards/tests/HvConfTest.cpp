/*
 * Exercises the reading, writing and renumbering of recorder settings in HVConf.ini through the
 * static functions of CMMCContainer. A test typically writes raw bytes with Conf, calls a function
 * and compares the maps or the file's bytes, so key order, CRLF line ends and Windows-1252 letters
 * matter. The map key DEFAULT_USER stands for [DEVICE] and the first author; USER2 and up stand
 * for the sections of the same name and the entries NAME2 and up. Secrets are stored encrypted, so
 * Conf loads the password store's key before anything is read or written.
 */
#include "base/UtilsStrings.h"
#include "cards/CKorvoProperties.h"
#include "cards/CMMCContainer.h"
#include "dictfile/container/CDssFileHeader.h"
#include "testsupport/TestSupport.h"
#include "users/CGData.h"
#include "users/MachineDefaults.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using C = CMMCContainer;

struct Conf
{
    // Declared before the two paths, because members are initialised in this order and both paths
    // are built from the folder.
    testsupport::TempDir dir;
    QString ini = dir.file("HVConf.ini");
    QString head = dir.file("dsshead.bin");

    Conf()
    {
        // The password store's key of an installation.
        QString error;
        // EXPECT and not ASSERT, because gtest's fatal assertions return from the function and
        // cannot be used in a constructor.
        EXPECT_TRUE(users::LoadMachineDefaults(users::DefaultMachineSettingsFile(), &error)) << qPrintable(error);
    }

    // A failed ASSERT leaves just this function; the calling test goes on with whatever the file
    // holds.
    void write(const QByteArray& bytes) { ASSERT_TRUE(testsupport::writeFile(ini, bytes)); }
    QByteArray bytes() const { return testsupport::readFile(ini); }
    // Saves a fresh dictation header as the template that the author functions take besides the
    // ini file. Tests that need one call this first; the others have no file at that path.
    void makeTemplate()
    {
        CDssFileHeader f;
        ASSERT_EQ(f.SaveAs(head, true), 0);
        ASSERT_EQ(f.Close(true), 0);
    }
};

// The tests look for this text in the file, which works because encrypting the same password again
// gives the same text.
QString enc(const QString& plain)
{
    QString stored;
    EXPECT_TRUE(CGData::EncryptPassword(plain, stored, 1));
    return stored;
}

} // namespace

// ---- profiles ----

TEST(HvConfProfiles, ReadsDeviceSilentFeaturesAndListedAuthorProfiles)
{
    // [USER3] is in the file both times, but its profile appears only when NAME3 lists the author.
    // NAME4 has no comma and so gives no name, which leaves [USER4] out in both runs.
    for (const bool withName3 : {false, true}) {
        Conf c;
        c.write(QByteArray("[device]\r\n PRIO = 5 \r\nVERSION=1;2;3;4\r\nNOSUCHKEY=1\r\nBT_ID=M\xE4rz\r\n"
                           "; comment\r\n[SILENT]\r\nA_PIN_CHANGE=240\r\n[FEATURE]\r\nF_PIN=1\r\n"
                           "[AUTHORLIST]\r\nNAME1=J\xFCrgen M\xFCller,JM\r\nNAME2= Anna, Berg,AB\r\nNAME4=NoComma\r\n")
            + (withName3 ? "NAME3=Carl,CC\r\n" : "")
            + "[USER2]\r\nPRIO=3\r\nTPSEL=T1\r\nA_PIN_CHANGE=240\r\nMICMUTE=1\r\nRCSEL=x\r\n"
              "[USER3]\r\nPRIO=4\r\n[USER4]\r\nPRIO=7\r\n[OTHER]\r\nPRIO=9\r\n");
        C::CDataMap data;
        data.insert("USER9", C::CAuthorData {}); // not in the author list: dropped
        // The false result does not mean that nothing was read: the map is filled all the same.
        EXPECT_FALSE(C::DataFromIni(c.ini, data));
        QStringList keys = {"DEFAULT_USER", "USER2"};
        if (withName3) keys.append("USER3");
        EXPECT_EQ(data.keys(), keys);

        const C::CAuthorData& dev = data["DEFAULT_USER"];
        // Section names match in either case, blanks around key and value go, and the unknown
        // NOSUCHKEY is dropped. The byte E4 has to arrive as the letter it stands for in
        // Windows-1252.
        EXPECT_EQ(dev.m_mapProperties,
            (C::CKeyMap {{"PRIO", "5"}, {"VERSION", "1;2;3;4"}, {"BT_ID", QString::fromUtf8("M\u00e4rz")}}));
        EXPECT_EQ(dev.m_mapSilent, (C::CKeyMap {{"A_PIN_CHANGE", "240"}}));
        EXPECT_EQ(dev.m_mapFeatures, (C::CKeyMap {{"F_PIN", "1"}}));
        EXPECT_EQ(dev.m_strAuthorName, QString::fromUtf8("J\u00fcrgen M\u00fcller"));

        const C::CAuthorData& a = data["USER2"];
        // The entry is split at its last comma, so " Anna, Berg,AB" keeps the comma inside the
        // name.
        EXPECT_EQ(a.m_strAuthorName, "Anna, Berg");
        EXPECT_EQ(a.m_strSection, "USER2");
        // An author's section holds ordinary and silent keys side by side; the reader sorts them
        // into two maps. TPSEL and A_PIN_CHANGE from [USER2] turn up in neither.
        EXPECT_EQ(a.m_mapProperties, (C::CKeyMap {{"PRIO", "3"}, {"RCSEL", "x"}}));
        EXPECT_EQ(a.m_mapSilent, (C::CKeyMap {{"MICMUTE", "1"}}));
        // The author's section has no features of its own; the profile carries those of the
        // device.
        EXPECT_EQ(a.m_mapFeatures, dev.m_mapFeatures);
        if (withName3) {
            EXPECT_EQ(data["USER3"].m_strAuthorName, "Carl");
        }
        EXPECT_EQ(C::AuthorNames().value("NAME4"), QString());
    }
}

TEST(HvConfProfiles, MissingFileLeavesTheMapAndNoCopyBehind)
{
    Conf c;
    C::CDataMap data;
    data.insert("DEFAULT_USER", C::CAuthorData {{{"PRIO", "1"}}, {}, {}, "DEFAULT_USER", "X"});
    const C::CDataMap before = data;
    C::DataFromIni(c.ini, data);
    EXPECT_EQ(data.keys(), before.keys());
    EXPECT_EQ(data["DEFAULT_USER"].m_mapProperties, before["DEFAULT_USER"].m_mapProperties);
    // Reading must not create the missing file, nor leave a working copy or lock file in the
    // folder.
    EXPECT_TRUE(QDir(c.dir.path()).entryList(QDir::Files).isEmpty());
}

TEST(HvConfProfiles, RecorderFormReadAndWrittenBackIsByteIdentical)
{
    Conf c;
    // MICMUTE stands in [SILENT] for the device but directly in [USER2] for the author, and
    // writing has to put both back there. The literal is split after \xE4 because the following
    // 'f' is a hex digit and would be taken into the escape.
    const QByteArray file("[DEVICE]\r\nVERSION=3;12;1.04;2.00\r\nSERIALBARCODE=012345678901234567\r\nPRIO=16\r\n"
                          "BT_ID=Gr\xE4"
                          "fin\r\n[SILENT]\r\nMICMUTE=0\r\n[FEATURE]\r\nF_PIN=1\r\n"
                          "[AUTHORLIST]\r\nNAME1=\xC4nne,AE\r\nNAME2=Bo,BO\r\n[USER2]\r\nPRIO=4\r\nMICMUTE=1\r\n");
    c.write(file);
    C::CDataMap data;
    C::DataFromIni(c.ini, data);
    ASSERT_EQ(data.size(), 2);
    for (const auto& profile : data) EXPECT_TRUE(C::DataToIni(c.ini, profile)) << profile.m_strSection.toStdString();
    EXPECT_EQ(c.bytes(), file);
    EXPECT_FALSE(QFile::exists(c.ini + ".lck"));
}

TEST(HvConfProfiles, WriteSectionRules)
{
    Conf c;
    const QByteArray start("[DEVICE]\r\nPRIO=5\r\nVERSION=1\r\n[FEATURE]\r\nF_PIN=1\r\n[USER2]\r\nPRIO=3\r\n");
    // The result is false when nothing could be written or a value was refused for a line break.
    // PRIO=1x alone gives false, but together with a valid BT_ID it is skipped and the call gives
    // true. An empty value is allowed and clears the key. VERSION and SERIALPCB are left out of an
    // author's section without failing the call.
    struct Case
    {
        QString section;
        C::CKeyMap keys;
        bool result;
        QByteArray expected;
    } const cases[] = {
        {"DEVICE", {{"PRIO", "1x"}}, false, start}, // nothing written
        {"DEVICE", {{"PRIO", "1x"}, {"BT_ID", "A"}}, true,
            "[DEVICE]\r\nPRIO=5\r\nVERSION=1\r\nBT_ID=A\r\n[FEATURE]\r\nF_PIN=1\r\n[USER2]\r\nPRIO=3\r\n"},
        {"DEVICE", {{"PRIO", ""}}, true,
            "[DEVICE]\r\nPRIO=\r\nVERSION=1\r\n[FEATURE]\r\nF_PIN=1\r\n[USER2]\r\nPRIO=3\r\n"},
        {"USER2", {{"VERSION", "9"}, {"SERIALPCB", "1"}, {"PRIO", "7"}}, true,
            "[DEVICE]\r\nPRIO=5\r\nVERSION=1\r\n[FEATURE]\r\nF_PIN=1\r\n[USER2]\r\nPRIO=7\r\n"},
        {"DEVICE", {{"NOSUCHKEY", "1"}}, false, start},
        // A refused value fails the call; the other keys are written.
        {"DEVICE", {{"BT_ID", "a\r\nb"}, {"PRIO", "2"}}, false,
            "[DEVICE]\r\nPRIO=2\r\nVERSION=1\r\n[FEATURE]\r\nF_PIN=1\r\n[USER2]\r\nPRIO=3\r\n"},
    };
    for (const auto& k : cases) {
        // The file is reset for each case, so one case's changes do not reach the next.
        c.write(start);
        EXPECT_EQ(C::WriteSection(c.ini, k.section, k.keys), k.result) << k.keys.firstKey().toStdString();
        EXPECT_EQ(c.bytes(), k.expected) << k.keys.firstKey().toStdString();
    }

    // The device profile never writes [FEATURE]; an empty profile writes nothing and says so.
    c.write(start);
    C::CAuthorData dev {{{"PRIO", "6"}}, {}, {{"F_PIN", "0"}}, "DEFAULT_USER", ""};
    EXPECT_TRUE(C::DataToIni(c.ini, dev));
    EXPECT_EQ(
        c.bytes(), QByteArray("[DEVICE]\r\nPRIO=6\r\nVERSION=1\r\n[FEATURE]\r\nF_PIN=1\r\n[USER2]\r\nPRIO=3\r\n"));
    EXPECT_FALSE(C::DataToIni(c.ini, C::CAuthorData {{}, {}, {}, "USER2", ""}));
}

TEST(HvConfProfiles, DefaultValues)
{
    using namespace KorvoProperty;
    // A row built here and not taken from the table: although its default is the integer 8,
    // GetDefaultValue has to return an empty text for it.
    constexpr CKorvoProperty language8(KorvoPropertyEnum(0x7777), "DEVICE", "X", WholeValue, KorvoPropertyType(8),
        KorvoDefault::Integer(8), true, 0, false, 0, NoValueType);
    EXPECT_EQ(C::GetDefaultValue(CKorvoProperties::GetNext("PRIO", FirstRowOfKey)), "16");
    EXPECT_EQ(C::GetDefaultValue(CKorvoProperties::GetNext("COUNTRY", FirstRowOfKey)), "EN");
    EXPECT_EQ(C::GetDefaultValue(language8), "");
    EXPECT_EQ(C::GetDefaultValue(CKorvoProperties::GetNext("A_PIN_CHANGE", FirstRowOfKey)), "0");
    EXPECT_EQ(C::GetDefaultValue(CKorvoProperties::Terminator()), "");
}

// ---- [TRANSFER] ----

TEST(HvConfTransfer, SecretsPortSubjectAndBody)
{
    Conf c;
    c.write("[TRANSFER]\r\nMAX_EMAIL=5\r\n");
    C::CKeyMap keys {{"SIM_PIN1", "1234"}, {"SMTP_PWD1", QString::fromUtf8("g\u00e4st")},
        {"SMTP_BODY", "Line 1\r\nLine 2"}, {"SMTP_NAME", QString::fromUtf8("B\u00e4r")}};
    EXPECT_TRUE(C::WriteTransferSect(keys, c.ini));
    // The map is passed by reference and grows from the 4 given keys to 15. SMTP_PORT is one of
    // those added and is written as 0 instead of empty.
    EXPECT_EQ(keys.size(), 15); // missing keys were added empty
    const QByteArray bytes = c.bytes();
    EXPECT_TRUE(bytes.contains("MAX_EMAIL=5\r\n"));
    EXPECT_TRUE(bytes.contains("SMTP_PORT=0\r\n"));
    // A CRLF in the body is stored as a backslash and an n, since a value has to fit on one line;
    // reading turns it back into CRLF.
    EXPECT_TRUE(bytes.contains("SMTP_BODY=Line 1\\nLine 2\r\n"));
    EXPECT_TRUE(bytes.contains("SMTP_NAME=B\xE4r\r\n"));
    EXPECT_TRUE(bytes.contains(("SIM_PIN1=" + enc("1234") + "\r\n").toLatin1()));
    EXPECT_FALSE(bytes.contains("1234"));

    C::CKeyMap back;
    C::ReadTransferSect(back, c.ini);
    EXPECT_EQ(back["SIM_PIN1"], "1234");
    EXPECT_EQ(back["SMTP_PWD1"], QString::fromUtf8("g\u00e4st"));
    EXPECT_EQ(back["SMTP_BODY"], "Line 1\r\nLine 2");
    EXPECT_EQ(back["SMTP_PORT"], "0");
    // The subject was written empty and reads back as the text from the resources; further down, a
    // subject of its own is kept.
    EXPECT_EQ(back["SMTP_SUBJECT"], Utils::LoadStringA(10186));
    EXPECT_FALSE(back.contains("MAX_EMAIL"));

    c.write("[TRANSFER]\r\nSMTP_SUBJECT=Hi\r\n");
    back.clear();
    C::ReadTransferSect(back, c.ini);
    // A port missing from the file reads as empty. The "0" above came from the file, where the
    // write had put it.
    EXPECT_EQ(back["SMTP_PORT"], "");
    EXPECT_EQ(back["SMTP_SUBJECT"], "Hi");

    // A lone line feed cannot stand in one line: refused, and the call says so.
    C::CKeyMap bad {{"SMTP_BODY", "a\nb"}};
    EXPECT_FALSE(C::WriteTransferSect(bad, c.ini));
}

// A workstation without the password store's keys reads no secret; what it writes back keeps those stored.
TEST(HvConfTransfer, AWorkstationWithoutTheStoresKeysKeepsTheSecretsItCannotRead)
{
    Conf c;
    c.makeTemplate();
    c.write(("[TRANSFER]\r\nSIM_PIN1=" + enc("1234") + "\r\nSMTP_PWD1=" + enc("mail-pw")
        + "\r\nSMTP_HOST=old.example\r\n[AUTHORLIST]\r\nNAME1=Dict,DICT\r\nNAME2=Ann,AB\r\n[USER2]\r\nPWD_DEFAULT1="
        + enc("ann-pw") + "\r\n")
                .toLatin1());
    {
        testsupport::EnvGuard keyless;
        // The variable now names a file that the test has not created, so no key can be found
        // there. The guard ends with the block, and the reads after it have the keys again.
        keyless.set("ZURUZI_REGISTRY_MACHINE", c.dir.file("empty.reg").toLocal8Bit());
        C::CKeyMap keys;
        C::ReadTransferSect(keys, c.ini);
        // An assertion, because the rest proves something only if the stored PIN really came back
        // empty here.
        ASSERT_EQ(keys["SIM_PIN1"], "");
        keys["SMTP_HOST"] = "new.example";
        // The map now holds an empty SIM_PIN1 and SMTP_PWD1. Written as they are, they would wipe
        // the stored secrets; the reads after the block show that the old ones stayed.
        EXPECT_TRUE(C::WriteTransferSect(keys, c.ini));
        C::CAuthor ann;
        ASSERT_TRUE(C::AuthorFromIni(1, ann, c.head, c.ini, false));
        ASSERT_EQ(ann.m_strPassword, "");
        // Changing another value makes the author's profile be written, while the password that
        // could not be read is still empty in the record.
        ann.m_nPrio = 3;
        EXPECT_TRUE(C::AuthorToIni(1, ann, c.head, c.ini, false));
    }
    C::CKeyMap back;
    C::ReadTransferSect(back, c.ini);
    EXPECT_EQ(back["SMTP_HOST"], "new.example");
    EXPECT_EQ(back["SIM_PIN1"], "1234");
    EXPECT_EQ(back["SMTP_PWD1"], "mail-pw");
    C::CAuthor ann;
    ASSERT_TRUE(C::AuthorFromIni(1, ann, c.head, c.ini, false));
    EXPECT_EQ(ann.m_nPrio, 3);
    EXPECT_EQ(ann.m_strPassword, "ann-pw");
}

// ---- list entries ----

TEST(HvConfEntries, BuildAndSplit)
{
    // Commas are taken out of the ident because the last comma of an entry separates name and
    // ident. An ident of commas alone leaves nothing and gives no entry; a missing name is
    // replaced by the ident.
    EXPECT_EQ(C::HvConfEntryFromUser("A,B", "Smith, Jo", nullptr), "Smith, Jo,AB");
    EXPECT_EQ(C::HvConfEntryFromUser(",", "X", nullptr), "");
    EXPECT_EQ(C::HvConfEntryFromUser("JS", "", nullptr), "JS,JS");

    // Without a comma the whole text is the ident. In "Bob," the ident is empty, so the name
    // serves as both. A leading "NAME3=" and blanks are removed.
    struct Case
    {
        QString entry;
        int result;
        QString ident, name;
    } const cases[] = {
        {"Smith, Jo,AB", 1, "AB", "Smith, Jo"},
        {"NoComma", 1, "NoComma", ""},
        {"Bob,", 1, "Bob", "Bob"},
        {"NAME3= Ann , AN ", 1, "AN", "Ann"},
        {"", 0, "", ""},
    };
    for (const auto& k : cases) {
        // Filled beforehand, so that the empty entry shows that both outputs are cleared and not
        // just left alone.
        QString ident = "old", name = "old";
        EXPECT_EQ(C::HvConfUserFromEntry(k.entry, ident, name, nullptr), k.result) << k.entry.toStdString();
        EXPECT_EQ(ident, k.ident) << k.entry.toStdString();
        EXPECT_EQ(name, k.name) << k.entry.toStdString();
    }

    QString entry;
    // The result is the number behind the key name, 12 here, and 0 stands for failure. That is why
    // NAME0, a key without a number and a line without "=" all give 0, and why no line is built
    // for number 0.
    EXPECT_EQ(C::HvConfEntryFromLine("NAME12 = Ann,AN", entry, "NAME"), 12u);
    EXPECT_EQ(entry, "Ann,AN");
    EXPECT_EQ(C::HvConfEntryFromLine("NAME0=x", entry, "NAME"), 0u);
    EXPECT_EQ(C::HvConfEntryFromLine("NAME=x", entry, "NAME"), 0u);
    EXPECT_EQ(C::HvConfEntryFromLine("NAME1", entry, "NAME"), 0u);
    EXPECT_EQ(C::HvConfEntryToLine("x", 0, "NAME"), "");
    EXPECT_EQ(C::HvConfUserToLine("AB", "Ann", 2, nullptr), "NAME2=Ann,AB");
    QString ident, name;
    EXPECT_EQ(C::HvConfUserFromLine("NAME2=Ann,AB", ident, name, nullptr), 2u);
    EXPECT_EQ(ident + "/" + name, "AB/Ann");
}

// ---- authors ----

TEST(HvConfAuthors, WrittenAndReadBack)
{
    Conf c;
    c.makeTemplate();
    c.write("[DEVICE]\r\nPRIO=16\r\n[AUTHORLIST]\r\nNAME1=Old,OL\r\nNAME5=Gone,GO\r\n");
    C::CAuthor first;
    first.m_strIdent = "JM";
    first.m_strName = QString::fromUtf8("J\u00fcrgen, M\u00e4rz");
    first.m_strTypist = "TY";
    first.m_strWorkType = "Letter";
    first.m_strNoRef = "R1";
    first.m_strTheme = "Subject";
    first.m_nPrio = 0;
    // Index 0 belongs to NAME1 and [DEVICE], index 1 to NAME2 and [USER2]. This call passes true,
    // and the old NAME5 has to be gone at the end; the next two pass false and must keep the
    // entries written before them.
    ASSERT_TRUE(C::AuthorToIni(0, first, c.head, c.ini, true));
    C::CAuthor second;
    second.m_strIdent = "A,B"; // commas leave the ident
    second.m_strName = "Ann";
    second.m_strPassword = "pw";
    // Beyond the range: it is stored as 16, just as the first author's 0 is stored as 1, while the
    // third author's 5 stays as it is.
    second.m_nPrio = 40;
    ASSERT_TRUE(C::AuthorToIni(1, second, c.head, c.ini, false));
    C::CAuthor third;
    third.m_strIdent = "CC";
    third.m_nPrio = 5;
    ASSERT_TRUE(C::AuthorToIni(2, third, c.head, c.ini, false));

    const QByteArray bytes = c.bytes();
    EXPECT_TRUE(bytes.contains("[AUTHORLIST]\r\nNAME1=J\xFCrgen, M\xE4rz,JM\r\nNAME2=Ann,AB\r\nNAME3=CC,CC\r\n"));
    EXPECT_FALSE(bytes.contains("NAME5"));
    EXPECT_TRUE(bytes.contains("[DEVICE]\r\nPRIO=1\r\n"));
    EXPECT_TRUE(bytes.contains("[NO_REF]\r\nNAME1=R1\r\n"));
    EXPECT_TRUE(bytes.contains("[THEME]\r\nNAME1=Subject\r\n"));
    // The selections that were not set are still written as empty keys, and the password stands in
    // its encrypted form.
    EXPECT_TRUE(bytes.contains(
        ("[USER2]\r\nTPSEL=\r\nGRSEL=\r\nWTSEL=\r\nNRSEL=\r\nPWD_DEFAULT1=" + enc("pw") + "\r\nPRIO=16\r\n")
            .toLatin1()));

    // One record reads all three: nothing of author 2 stays with author 3.
    C::CAuthor r;
    ASSERT_TRUE(C::AuthorFromIni(0, r, c.head, c.ini, false));
    EXPECT_EQ(r.m_strIdent, "JM");
    EXPECT_EQ(r.m_strName, first.m_strName);
    EXPECT_EQ(r.m_strTypist, "TY");
    EXPECT_EQ(r.m_strWorkType, "Letter");
    EXPECT_EQ(r.m_strTheme, "Subject");
    EXPECT_EQ(r.m_nPrio, 1);
    EXPECT_EQ(r.m_strPassword, "");
    ASSERT_TRUE(C::AuthorFromIni(1, r, c.head, c.ini, true));
    EXPECT_EQ(r.m_strPassword, "pw");
    EXPECT_EQ(r.m_nPrio, 16);
    ASSERT_TRUE(C::AuthorFromIni(2, r, c.head, c.ini, true));
    EXPECT_EQ(r.m_strPassword, "");
    EXPECT_EQ(r.m_nPrio, 5);
    // There is no NAME4, so the read fails.
    EXPECT_FALSE(C::AuthorFromIni(3, r, c.head, c.ini, true));

    // "PRIO" 40 in a profile reads as 16.
    c.write("[AUTHORLIST]\r\nNAME2=B,B\r\n[USER2]\r\nPRIO=40\r\n");
    ASSERT_TRUE(C::AuthorFromIni(1, r, c.head, c.ini, true));
    EXPECT_EQ(r.m_nPrio, 16);
    // No first author in the list: the template still gives one.
    ASSERT_TRUE(C::AuthorFromIni(0, r, c.head, c.ini, true));
    // NAME1 is not in the file now. JM comes from the template, where the first AuthorToIni call
    // of this test stored the author along with the ini file.
    EXPECT_EQ(r.m_strIdent, "JM");
    // No template: "DICT".
    ASSERT_TRUE(C::AuthorFromIni(0, r, c.dir.file("none.bin"), c.ini, true));
    EXPECT_EQ(r.m_strIdent, "DICT");
    EXPECT_EQ(r.m_strTypist, "");
}

TEST(HvConfAuthors, TemplateThatDoesNotOpenLeavesTheAuthorList)
{
    Conf c;
    const QByteArray file("[AUTHORLIST]\r\nNAME1=Ann,AN\r\nNAME2=Bo,BO\r\n");
    c.write(file);
    C::CAuthor a;
    a.m_strIdent = "X";
    // One path leads nowhere, the other to a file that exists but is no dictation header. The call
    // passes true as in the test above, so the template has to be opened before the list is
    // touched, or the entries would be lost.
    for (const QString& head : {c.dir.file("missing.bin"), c.ini}) {
        EXPECT_FALSE(C::AuthorToIni(0, a, head, c.ini, true));
        EXPECT_EQ(c.bytes(), file);
    }
    a.m_strIdent.clear();
    EXPECT_FALSE(C::AuthorToIni(1, a, c.head, c.ini, true));
    EXPECT_EQ(c.bytes(), file);
}

// ---- typists and recipients ----

TEST(HvConfLists, TypistsAndRecipients)
{
    Conf c;
    QByteArray typists("[TYPISTLIST]\r\n");
    // Twenty entries, NAME2 to NAME21, with NAME1 left free.
    for (int i = 2; i <= 21; ++i)
        typists
            += "NAME" + QByteArray::number(i) + "=T " + QByteArray::number(i) + ",T" + QByteArray::number(i) + "\r\n";
    c.write(typists);
    C::CRecipientList list;
    ASSERT_TRUE(C::ReadTypistSect(list, c.ini));
    EXPECT_EQ(list.m_First.m_strIdent, "");
    // A section gives at most 20 entries, the first one included. Without NAME1 all twenty fit
    // into the others; with NAME1 added below, 19 places remain and T21 drops out. NAME1 stands
    // last in the file, so the number counts and not the position.
    EXPECT_EQ(list.m_mapOthers.size(), 20);
    EXPECT_EQ(list.m_mapOthers["T21"].m_strName, "T 21");
    EXPECT_EQ(C::HvConfTypistNameOfIdent("T7", c.ini), "T 7");
    EXPECT_EQ(C::HvConfTypistNameOfIdent("T99", c.ini), "");

    c.write(typists + "NAME1=First,F1\r\n");
    list = {};
    ASSERT_TRUE(C::ReadTypistSect(list, c.ini));
    EXPECT_EQ(list.m_First.m_strIdent, "F1");
    EXPECT_EQ(list.m_mapOthers.size(), 19);
    EXPECT_FALSE(list.m_mapOthers.contains("T21"));

    c.write("[RECIPIENTLIST]\r\nNAME1=A,A1\r\nSMTP_ADDR1=a@x\r\nNAME2=B,B2\r\nNAME3=C,C3\r\nSMTP_ADDR3=c@x\r\n");
    list = {};
    ASSERT_TRUE(C::ReadRecipientSect(list, c.ini));
    // A1 is the first recipient and goes to m_First. B2 has no address and is left out, which a
    // typist would not be.
    EXPECT_EQ(list.m_mapOthers.keys(), QStringList {"C3"});
    EXPECT_EQ(list.m_mapOthers["C3"].m_strAddress, "c@x");
    list = {};
    ASSERT_TRUE(C::ReadTypistSect(list, c.ini)); // no such section
    EXPECT_TRUE(list.m_mapOthers.isEmpty());

    C::CRecipientList out;
    // The first place is written even without ident and name, so that the others start at number
    // 2. G has no address: it is written as a typist with an empty SMTP_ADDR2 but left out of the
    // recipients.
    out.m_First.m_strAddress = "first@x";
    out.m_mapOthers.insert("G", {"G", QString::fromUtf8("G\u00e4rtner"), ""});
    out.m_mapOthers.insert("N", {"N", "", "n@x"}); // no name: not written
    // The old NAME9 must vanish: writing replaces the section and does not merge into it.
    c.write("[TYPISTLIST]\r\nNAME9=Old,OL\r\n");
    ASSERT_TRUE(C::WriteTypistSect(out, c.ini));
    EXPECT_EQ(
        c.bytes(), QByteArray("[TYPISTLIST]\r\nNAME1=\r\nSMTP_ADDR1=first@x\r\nNAME2=G\xE4rtner,G\r\nSMTP_ADDR2=\r\n"));
    ASSERT_TRUE(C::WriteRecipientSect(out, c.ini));
    EXPECT_TRUE(c.bytes().endsWith("[RECIPIENTLIST]\r\nNAME1=\r\nSMTP_ADDR1=first@x\r\n"));
}

// ---- restructuring after an edit of the author list ----

namespace {

C::CAuthorData profile(const QString& section, const QString& name, const C::CKeyMap& keys)
{
    return C::CAuthorData {keys, {}, {}, section, name};
}

// The position in the list is the author's index, with 0 for the first author. The calls below
// pass the number of names as the count as well.
C::CAuthorList authorList(const QStringList& names)
{
    C::CAuthorList list;
    for (int i = 0; i < names.size(); ++i) list[i].m_strName = names[i];
    return list;
}

} // namespace

TEST(HvConfRestructure, RemovedProfilesAndRenumbering)
{
    Conf c;
    c.write("[DEVICE]\r\nPRIO=16\r\n[USER2]\r\nPRIO=2\r\n[USER3]\r\nPRIO=3\r\n[USER4]\r\nPRIO=4\r\n");
    C::CDataMap data {{"DEFAULT_USER", profile("DEFAULT_USER", "A", {{"PRIO", "16"}})},
        {"USER2", profile("USER2", "B", {{"PRIO", "2"}})}, {"USER3", profile("USER3", "C", {{"PRIO", "3"}})},
        {"USER4", profile("USER4", "D", {{"PRIO", "4"}})}};
    // C is missing from the new list, so its [USER3] goes and D moves down from USER4 to USER3.
    // The moved profile is written as a new section, which is why [USER3] now stands behind
    // [USER4], whose old section stays in the file.
    C::RestructureHvConf(data, authorList({"A", "B", "D"}), c.ini, "A", "", "", 3, false);
    EXPECT_EQ(data.keys(), (QStringList {"DEFAULT_USER", "USER2", "USER3"}));
    EXPECT_EQ(data["USER3"].m_strAuthorName, "D");
    EXPECT_EQ(data["USER3"].m_strSection, "USER3");
    EXPECT_EQ(c.bytes(),
        QByteArray("[DEVICE]\r\nPRIO=16\r\n[USER2]\r\nPRIO=2\r\n[USER4]\r\nPRIO=4\r\n[USER3]\r\nPRIO=4\r\n"));

    // Nothing removed: nothing renumbered.
    C::CDataMap gaps {{"DEFAULT_USER", profile("DEFAULT_USER", "A", {})}, {"USER2", profile("USER2", "B", {})},
        {"USER5", profile("USER5", "E", {})}};
    C::RestructureHvConf(gaps, authorList({"A", "B", "E"}), c.ini, "A", "", "", 3, false);
    EXPECT_EQ(gaps.keys(), (QStringList {"DEFAULT_USER", "USER2", "USER5"}));
}

TEST(HvConfRestructure, NewFirstAuthor)
{
    const QByteArray file("[DEVICE]\r\nVERSION=1;2\r\nPRIO=5\r\nAPOFF=10\r\n[SILENT]\r\nA_PIN_CHANGE=240\r\n"
                          "[USER2]\r\nPRIO=9\r\n");
    // Builds a new profile for each block, since RestructureHvConf changes the map it is given.
    auto device = [] {
        C::CAuthorData d {
            {{"VERSION", "1;2"}, {"PRIO", "5"}, {"APOFF", "10"}}, {{"A_PIN_CHANGE", "240"}}, {}, "DEFAULT_USER", "A"};
        return d;
    };
    {
        // With a profile, without take over: the two exchange values and names.
        Conf c;
        c.write(file);
        C::CDataMap data {{"DEFAULT_USER", device()}, {"USER2", profile("USER2", "B", {{"PRIO", "9"}})}};
        // B moves to the front and A takes B's place, so PRIO 5 and 9 change sides. VERSION
        // describes the device and stays in [DEVICE].
        C::RestructureHvConf(data, authorList({"B", "A"}), c.ini, "B", "", "", 2, false);
        EXPECT_EQ(data["DEFAULT_USER"].m_strAuthorName, "B");
        EXPECT_EQ(data["DEFAULT_USER"].m_mapProperties["PRIO"], "9");
        EXPECT_EQ(data["USER2"].m_strAuthorName, "A");
        EXPECT_EQ(data["USER2"].m_mapProperties["PRIO"], "5");
        EXPECT_TRUE(c.bytes().contains("[DEVICE]\r\nVERSION=1;2\r\nPRIO=9\r\n"));
        EXPECT_TRUE(c.bytes().contains("[USER2]\r\nPRIO=5\r\n"));
    }
    {
        // With take over: the device takes the author's values; the author's profile goes.
        Conf c;
        c.write(file);
        C::CDataMap data {{"DEFAULT_USER", device()}, {"USER2", profile("USER2", "B", {{"PRIO", "9"}})}};
        C::RestructureHvConf(data, authorList({"B", "A"}), c.ini, "B", "", "", 2, true);
        EXPECT_EQ(data.keys(), QStringList {"DEFAULT_USER"});
        EXPECT_EQ(data["DEFAULT_USER"].m_mapProperties["PRIO"], "9");
        EXPECT_FALSE(c.bytes().contains("[USER2]"));
    }
    {
        // Without a profile: writable keys return to their defaults, read-only ones stay.
        Conf c;
        c.write(file);
        C::CDataMap data {{"DEFAULT_USER", device()}};
        // A is not in the new list, so there is nobody to exchange with. PRIO returns to 16 and
        // A_PIN_CHANGE to 0. The [USER2] section has no profile in the map and is left untouched.
        C::RestructureHvConf(data, authorList({"N"}), c.ini, "N", "", "", 1, false);
        EXPECT_EQ(data.keys(), QStringList {"DEFAULT_USER"});
        EXPECT_EQ(c.bytes(),
            QByteArray("[DEVICE]\r\nVERSION=1;2\r\nPRIO=16\r\nAPOFF=10\r\n[SILENT]\r\nA_PIN_CHANGE=0\r\n"
                       "[USER2]\r\nPRIO=9\r\n"));
    }
}

TEST(HvConfRestructure, FormerDictGoesAboveEveryProfileSection)
{
    Conf c;
    c.write("[DEVICE]\r\nPRIO=5\r\n[USER3]\r\nPRIO=3\r\n[USER4]\r\nPRIO=4\r\n");
    C::CDataMap data {{"DEFAULT_USER", profile("DEFAULT_USER", "DICT", {{"PRIO", "5"}})},
        {"USER3", profile("USER3", "C", {{"PRIO", "3"}})}, {"USER4", profile("USER4", "D", {{"PRIO", "4"}})}};
    // The device profile of DICT makes way for N. USER2 is free, but DICT gets USER5, one above
    // the highest section in use, so C and D keep their numbers. [DEVICE] falls back to the
    // default PRIO 16, and the old 5 moves along to [USER5].
    EXPECT_TRUE(C::RestructureHvConf(data, authorList({"N", "C", "D"}), c.ini, "N", "", "", 3, false));
    EXPECT_EQ(data.keys(), (QStringList {"DEFAULT_USER", "USER3", "USER4", "USER5"}));
    EXPECT_EQ(data["USER4"].m_strAuthorName, "D");
    EXPECT_EQ(data["USER5"].m_strAuthorName, "DICT");
    EXPECT_EQ(c.bytes(),
        QByteArray("[DEVICE]\r\nPRIO=16\r\n[USER3]\r\nPRIO=3\r\n[USER4]\r\nPRIO=4\r\n[USER5]\r\nPRIO=5\r\n"));

    C::CDataMap alone {{"DEFAULT_USER", profile("DEFAULT_USER", "DICT", {})}};
    // Here the DICT profile has no values to carry along, and the result is false.
    EXPECT_FALSE(C::RestructureHvConf(alone, authorList({"N"}), c.ini, "N", "", "", 1, false));
}

TEST(HvConfRestructure, TellsWhetherEveryWriteWentThrough)
{
    auto data = [] {
        return C::CDataMap {{"DEFAULT_USER", profile("DEFAULT_USER", "A", {{"PRIO", "16"}})},
            {"USER2", profile("USER2", "B", {{"PRIO", "2"}})}, {"USER3", profile("USER3", "C", {{"PRIO", "3"}})}};
    };
    Conf c;
    c.write("[DEVICE]\r\nPRIO=16\r\n[USER2]\r\nPRIO=2\r\n[USER3]\r\nPRIO=3\r\n");
    // Set to the opposite of the expected result before each call, so that a function that leaves
    // the flag alone fails the test.
    bool written = false;
    auto ok = data();
    // B is gone, so C moves from USER3 to USER2; this is the write whose result the flag reports.
    C::RestructureHvConf(ok, authorList({"A", "C"}), c.ini, "A", "", "", 2, false, &written);
    EXPECT_TRUE(written);

    // The moved profile cannot be written: the file's folder is gone.
    auto failing = data();
    written = true;
    C::RestructureHvConf(
        failing, authorList({"A", "C"}), c.dir.file("gone/HVConf.ini"), "A", "", "", 2, false, &written);
    EXPECT_FALSE(written);

    // A profile with nothing the file takes is no failure.
    C::CDataMap empty {{"DEFAULT_USER", profile("DEFAULT_USER", "A", {})}, {"USER2", profile("USER2", "B", {})},
        {"USER3", profile("USER3", "C", {{"UNKNOWN_KEY", "1"}})}};
    // C moves here too, but its one key is unknown to the file, so nothing is written.
    // WriteSection answers false to such a key, and that must not count as a failed write.
    written = false;
    C::RestructureHvConf(empty, authorList({"A", "C"}), c.ini, "A", "", "", 2, false, &written);
    EXPECT_TRUE(written);
}
