// Serial numbers, model tables, firmware definitions and files, and the recorder at a drive root.
#include "ModuleFixture.h"

#include "base/Gs1CheckDigit.h"
#include "base/MmcRedirect.h"
#include "cards/CConnectedKorvo.h"
#include "cards/CDeviceInfo.h"
#include "cards/CDriveDeviceInfo.h"
#include "cards/CFirmwareFileInfo.h"
#include "cards/CKorvoFirmware.h"
#include "cards/CModelInfo.h"
#include "cards/CMountTable.h"
#include "cards/DeviceModels.h"
#include "cards/SuffixedIdString.h"
#include "dictfile/container/CDssHeader.h"
#include "dictfile/DictationBlocks.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using testsupport::TempDir;
using testsupport::writeFile;

namespace {
// 17 data digits and their check digit.
const QString kSerial = QStringLiteral("000000000000000017");
// Article 73562 at positions 2 to 6.
QString serialWithArticle(const char* article)
{
    // Two zeros, five article digits and ten more make the 17 data digits. For 73562 the weighted
    // sum is 3*7 + 3 + 3*5 + 6 + 3*2 + 3*1 = 54, so the check digit is 6 and the serial reads
    // 007356200000000016.
    const QString data = QStringLiteral("00") + article + QStringLiteral("0000000001");
    return data + QString::number(Utils::Gs1CheckDigit(data));
}
} // namespace

TEST(SerialNumbers, CheckDigitsAndSuffixForms)
{
    // Weights 3 and 1 alternate from the right, so the lone 1 counts 3 and 7 is what brings the
    // sum to 10. A character that is no digit gives -1, which cannot be mistaken for a check
    // digit.
    EXPECT_EQ(Utils::Gs1CheckDigit(u"00000000000000001"), 7);
    EXPECT_EQ(Utils::Gs1CheckDigit(u"0000000000000000A"), -1);
    EXPECT_TRUE(SuffixedIdString(kSerial).IsValid(-1));
    EXPECT_FALSE(SuffixedIdString("000000000000000018").IsValid(-1));
    // Eighteen characters with a letter at position 7: the length satisfies PRESENT, while DIGITS
    // looks at the characters themselves.
    const SuffixedIdString letter("0000000A0000000017");
    EXPECT_FALSE(letter.CheckDigits(SuffixedIdString::DIGITS));
    EXPECT_TRUE(letter.CheckDigits(SuffixedIdString::PRESENT));
    EXPECT_FALSE(SuffixedIdString("00000000000001").CheckDigits(SuffixedIdString::PRESENT)); // short

    // The marker is "-i" in either case, and Format writes it back in lower case. With "-X" the
    // suffix is still split off, but the text is invalid and Format drops the tail. A serial
    // without any suffix is valid, and a text too short to be a serial comes back from Format
    // unchanged.
    struct Row
    {
        QString text;
        bool marker;
        QString suffix;
        bool validAll;
        bool validNoSuffixCheck;
        QString format;
    } rows[] = {
        {kSerial + "-i123456", true, "123456", true, true, kSerial + "-i123456"},
        {kSerial + "-I123456", true, "123456", true, true, kSerial + "-i123456"},
        {kSerial + "-X123456", false, "123456", false, false, kSerial},
        {kSerial + "-i12a456", true, "12a456", false, true, kSerial + "-i12a456"},
        {kSerial, false, "", true, true, kSerial},
        {"12345", false, "", false, false, "12345"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text.toStdString());
        const SuffixedIdString s(r.text);
        EXPECT_EQ(s.HasMarker(), r.marker);
        EXPECT_EQ(s.GetSuffix(), r.suffix);
        EXPECT_EQ(s.IsValid(-1), r.validAll);
        EXPECT_EQ(s.IsValid(1 | 2 | 4), r.validNoSuffixCheck);
        EXPECT_EQ(s.Format(), r.format);
    }
    // Bit 8 brings in the suffix digits: the same text passes with bits 1, 2 and 4 in the table
    // above and fails here on the letter a.
    EXPECT_FALSE(SuffixedIdString(kSerial + "-i12a456").IsValid(8 | 2));
    EXPECT_EQ(SuffixedIdString(serialWithArticle("73562")).GetArticleNumber(), "73562");
}

TEST(ModelTables, ModelsFirmwareFilesAndArticles)
{
    // The article inside the serial selects the variant, which is marked by the top bit: 5320 is
    // 0x14C8, so article 73562 turns it into 0x800014C8. An article without an entry leaves the
    // plain number.
    const CModelInfo ds = CModelInfo::FromArticle(5320, serialWithArticle("73562"));
    EXPECT_EQ(ds.GetNumber(), 0x800014C8u);
    EXPECT_EQ(ds.GetName(), "Trekka mB (DS)");
    const CModelInfo alto = CModelInfo::FromArticle(5320, serialWithArticle("00000"));
    EXPECT_EQ(alto.GetNumber(), 5320u);
    EXPECT_EQ(alto.GetName(), "Korvo Alto");
    EXPECT_EQ(CModelInfo(615).GetName(), "Korvo 0615");
    // The top bit alone carries no recorder number, so even a known article cannot make it valid.
    EXPECT_FALSE(CModelInfo::FromArticle(0x80000000u, "73562").IsValid());

    // 0x14BE is 5310. The variant bit changes the folder, but the file name and Matches go by the
    // number without it.
    const CFirmwareFileInfo trekka(0x800014BE);
    EXPECT_EQ(trekka.GetFolderName(), "TrekkaA");
    EXPECT_EQ(trekka.GetFileName(), "hv5310.hex");
    EXPECT_TRUE(trekka.Matches(5310));
    const CFirmwareFileInfo brio(611);
    EXPECT_EQ(brio.GetFolderName(), "HV0611");
    EXPECT_EQ(brio.GetFileName(), "hv0611.hex");
    for (uint32_t n : {611u, 616u, 0x80000268u}) EXPECT_TRUE(CModelInfo(n).CannotUpdateAlone()) << n;
    for (uint32_t n : {5310u, 801u}) EXPECT_FALSE(CModelInfo(n).CannotUpdateAlone()) << n;
    // The article alone yields the variant form, 616 (0x268) plus the top bit. Zero stands for an
    // unknown or empty article.
    EXPECT_EQ(DeviceModels::NumberOfArticle("73962"), 0x80000268u);
    EXPECT_EQ(DeviceModels::NumberOfArticle(""), 0u);
    EXPECT_EQ(DeviceModels::NumberOfArticle("99999"), 0u);
}

TEST(FirmwareDefinitions, LookupsByNumberFolderAndFile)
{
    const QString serial = serialWithArticle("73562");
    // A firmware number of 0 means that the definition follows from the recorder number and the
    // article. A given one, such as 5321, decides the folder and replaces the variant's name,
    // while the name still shows the recorder number 5320. The serial may also be just the five
    // article digits. In the last row the article's variant bit does not reach the firmware
    // number, which stays 616.
    struct Row
    {
        uint32_t number;
        QString serial;
        uint32_t firmware;
        const char* name;
        const char* folder;
        uint32_t firmwareNumber;
    } rows[] = {
        {5320, serial, 0, "Trekka B (DS)", "TrekkaB2", 5320},
        {5320, serial, 5321, "Korvo 5320", "HV5321", 5321},
        {5320, "73562", 0, "Trekka B (DS)", "TrekkaB2", 5320},
        {611, "", 0, "Korvo 0611", "HV0611", 611},
        {616, serialWithArticle("73962"), 0, "Trekka D", "TrekkaD", 616},
    };
    for (const Row& r : rows) {
        const CKorvoFirmwareDefs d = CKorvoFirmwareDefs::FWDefByNumberAndSerNo(r.number, r.serial, r.firmware);
        EXPECT_EQ(d.GetUIName(), r.name);
        EXPECT_EQ(d.GetFolderName(), r.folder);
        EXPECT_EQ(d.GetFirmwareNumber(), r.firmwareNumber);
    }

    // Case does not matter in folder or file name, and the result carries the folder in the
    // table's own spelling. HV0800 goes with hv0801.hex, so the number in the folder need not
    // equal the one in the file, yet hv0802.hex is refused there. A folder that names no recorder,
    // like "other", leaves the decision to the file name.
    struct Guess
    {
        const char* path;
        const char* name; // empty: invalid
        const char* folder;
    } guesses[] = {
        {"/fw/HV0800/hv0801.hex", "Korvo Vela Key", "HV0800"},
        {"/fw/hv0800/HV0801.HEX", "Korvo Vela Key", "HV0800"},
        {"/fw/HV0800/hv0802.hex", "", ""},
        {"/fw/HV0611/hv0611.hex", "Korvo Brio 1", "HV0611"},
        {"/fw/HV0615/hv0615.hex", "Korvo 0615", "HV0615"},
        {"/fw/other/hv0615.hex", "Korvo 0615", "HV0615"},
        {"/fw/HV0611/hv0611.bin", "", ""}, // folder and name must agree
        {"", "", ""},
    };
    for (const Guess& g : guesses) {
        const CKorvoFirmwareDefs d = CKorvoFirmware::GuessFirmwareDef(g.path);
        EXPECT_EQ(d.GetUIName(), g.name) << g.path;
        EXPECT_EQ(d.GetFolderName(), g.folder) << g.path;
    }
    // One reason for refusal per name: wrong extension, wrong prefix, no digits, and the number
    // zero.
    for (const char* file : {"/x/hv0611.bin", "/x/xx0611.hex", "/x/hv.hex", "/x/hv0000.hex"})
        EXPECT_FALSE(CKorvoFirmwareDefs::FWDefByHexFile(file).IsValid()) << file;
    EXPECT_FALSE(CKorvoFirmwareDefs::FWDefByFolder("/x/HV/").IsValid());

    // Both edges of the block: 600 and 621 belong to it, while 599 and 622 just outside can be
    // updated alone.
    for (auto [n, alone] : {std::pair {599u, true}, {600u, false}, {621u, false}, {622u, true}})
        EXPECT_EQ(CKorvoFirmwareDefs(n).CanUpdateAlone(), alone) << n;
}

TEST(FirmwareVersions, ComparisonsAndTexts)
{
    const CKorvoFirmwareDefs brio = CKorvoFirmwareDefs::FWDefByFolder("/fw/HV0611/");
    // The arguments are major, minor, build, loader major and loader minor. Minor versions compare
    // as numbers, so 5 is below 10 although "1.10" sorts before "1.5" as text, and they outrank
    // the build, where a has 12 against 0.
    const CFirmwareVersion a(brio, 1, 5, 12, 1, 2), b(brio, 1, 10, 0, 0, 0);
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(b > a);
    EXPECT_FALSE(a == b);
    // The same figures as a, so nothing but the firmware number tells them apart.
    const CFirmwareVersion other(CKorvoFirmwareDefs(616), 1, 5, 12, 1, 2);
    EXPECT_FALSE(a == other); // different firmware numbers are never equal
    EXPECT_TRUE(a != other);
    EXPECT_TRUE(a >= other); // while the orderings still compare
    EXPECT_TRUE(a <= other);
    EXPECT_TRUE(a == CFirmwareVersion(brio, 1, 5, 12, 9, 9)); // the loader takes no part

    // The full form is number;build;version;loader;number. The first flag stops after the version,
    // the second leaves out just the repeated number at the end.
    EXPECT_EQ(a.GetVersionString(true, false), "0611;12;1.5");
    EXPECT_EQ(a.GetVersionString(false, true), "0611;12;1.5;1.2");
    EXPECT_EQ(a.GetVersionString(false, false), "0611;12;1.5;1.2;0611");
    EXPECT_EQ(a.GetHumanReadableVersionString(), "Korvo Brio 1 (Version 1.5 Build 12)");
    EXPECT_EQ(CFirmwareVersion().GetVersionString(), "");
    EXPECT_EQ(CFirmwareVersion().GetHumanReadableVersionString(), "");
}

namespace {
// A firmware file head: record start, count, address, type, then the version digits.
QByteArray firmwareHead(const char* number, const char* build, const char* rest = "01050102")
{
    // The first nine characters are the record's start, count, address and type. Then follow four
    // digits of number, four of build, and two each for major, minor, loader major and loader
    // minor. The last line is the Intel HEX end record.
    return QByteArray(":10000000") + number + build + rest + "FFFFFFFF\r\n:00000001FF\r\n";
}
} // namespace

TEST(FirmwareFiles, ScansTakeTheLaterFileAndRefuseShortOnesAndLinks)
{
    TempDir fw;
    QDir(fw.path()).mkpath("HV0611/deeper/HV0616");
    ASSERT_TRUE(writeFile(fw.file("HV0611/hv0611.hex"), firmwareHead("0611", "0011")));
    ASSERT_TRUE(writeFile(fw.file("HV0611/HV0611b.HEX"), firmwareHead("0611", "0012")));
    ASSERT_TRUE(writeFile(fw.file("HV0611/hv0611c.hex"), ":100000000611009901")); // 19 bytes: no version
    ASSERT_TRUE(writeFile(fw.file("HV0611/hv0611d.hex"), firmwareHead("0616", "0013"))); // wrong number
    // Build 77 would beat build 12 if a scan followed the link to this file.
    ASSERT_TRUE(writeFile(fw.file("elsewhere.hex"), firmwareHead("0611", "0077")));
    ASSERT_TRUE(QFile::link(fw.file("elsewhere.hex"), fw.file("HV0611/hv0611z.hex")));
    ASSERT_TRUE(writeFile(fw.file("HV0611/deeper/HV0616/hv0616.hex"), firmwareHead("0616", "0003", "02000100")));

    const CKorvoFirmware one(fw.file("HV0611/hv0611.hex"));
    EXPECT_TRUE(one.IsValid());
    // The digits are read as decimal: "0011" is build 11, not 17, and "01050102" is version 1.5
    // with loader 1.2.
    EXPECT_EQ(one.VersionSWBuild(), 11u);
    EXPECT_EQ(one.VersionSWMajor(), 1u);
    EXPECT_EQ(one.VersionSWMinor(), 5u);
    EXPECT_EQ(one.VersionLoaderMajor(), 1u);
    EXPECT_EQ(one.VersionLoaderMinor(), 2u);
    EXPECT_FALSE(CKorvoFirmware(fw.file("HV0611/hv0611c.hex")).IsValid());
    EXPECT_FALSE(CKorvoFirmware(fw.file("HV0611/hv0611d.hex")).IsValid());
    EXPECT_FALSE(CKorvoFirmware(fw.file("HV0611/hv0611z.hex")).IsValid());

    CKorvoFirmware::Map map;
    // The result counts firmware numbers rather than files: two good files share 611. This scan
    // stays in the one folder and does not reach HV0616 below it.
    EXPECT_EQ(CKorvoFirmware::ScanDirForFirmwares(fw.file("HV0611"), map), 1);
    EXPECT_EQ(map[611].VersionSWBuild(), 12u); // the later of the two
    EXPECT_EQ(CKorvoFirmware::GetFirmware(fw.file("HV0611"), 611).VersionSWBuild(), 12u);
    EXPECT_FALSE(CKorvoFirmware::GetFirmware(fw.file("HV0611"), 616).IsValid());
    // This scan descends into subfolders, so it also finds HV0616 two levels below HV0611.
    EXPECT_EQ(CKorvoFirmware::ScanForAllFirmwares(fw.path(), map), 2);
    // The flag picks the readable text or the full version string. "0616", "0003" and "02000100"
    // become build 3, version 2.0 and loader 1.0.
    EXPECT_EQ(CKorvoFirmware::ScanForAllFirmwares(fw.path(), true),
        "Korvo Brio 1 (Version 1.5 Build 12), Korvo Brio 2 (Version 2.0 Build 3)");
    EXPECT_EQ(CKorvoFirmware::ScanForAllFirmwares(fw.path(), false), "0611;12;1.5;1.2;0611, 0616;3;2.0;1.0;0616");
    EXPECT_EQ(CKorvoFirmware::ScanForAllFirmwares(fw.file("none"), true), "");
}

namespace {
// A recorder's configuration file, written in Windows-1252 under mixed-case names.
void writeRecorder(const QString& root, const QString& serial, const QByteArray& pcb, const QString& version)
{
    // The reader asks for SYSTEM/HvConf.ini, so on a case-sensitive file system these names are
    // found only if the lookup ignores case.
    QDir(root).mkpath("System");
    QByteArray text = "[Device]\r\nSERIALBARCODE=" + serial.toLatin1() + "\r\nSerialPCB=" + pcb
        + "\r\nVERSION=" + version.toLatin1() + "\r\n";
    // ASSERT_TRUE leaves just this helper; the calling test records the failure and goes on.
    ASSERT_TRUE(writeFile(root + "/System/hvconf.INI", text));
}
} // namespace

TEST(ConnectedRecorders, ReadTheConfigurationLocallyAndOnTheClientDrive)
{
    ModuleFixture module;
    ASSERT_TRUE(module.binding->IsActive(1));
    const QString ds = serialWithArticle("73562");
    struct Row
    {
        QString serial;
        // Raw bytes, so that 0xC4 reaches the file unchanged. Its literal is split in two because
        // a hex escape would otherwise swallow the digits after it.
        QByteArray pcb;
        QString version;
        // Depends on the version text: four fields, a number other than zero and dotted versions.
        // The serial plays no part, as the row ending in 18 shows.
        bool korvoValid;
        // A fifth field wins over the first: "0611;12;1.5;1.2;0616" gives 616.
        uint32_t firmwareNumber;
        // Needs a valid version text and also a serial with the right check digit.
        bool deviceValid;
        // Built from the first version field and the serial's article, so it stays 611 where the
        // firmware number is 616.
        uint32_t model;
        // Eight zeros replace a number that is not exactly eight digits; the device stays valid.
        QString devicePcb;
        // Follows the firmware number, not the model.
        QString folder;
    } rows[] = {
        {kSerial, "12345678", "0611;12;1.5;1.2", true, 611, true, 611, "12345678", "HV0611"},
        {kSerial, "12345678", "0611;12;15;1.2;0611", false, 0, false, 0, "", ""},
        {"000000000000000018", "12345678", "0611;12;1.5;1.2;0611", true, 611, false, 0, "", ""},
        {kSerial, "12A45678", "0611;12;1.5;1.2", true, 611, true, 611, "00000000", "HV0611"},
        {kSerial, "1234", "0611;12;1.5;1.2", true, 611, true, 611, "00000000", "HV0611"},
        {kSerial,
            "\xC4"
            "1234567",
            "0611;12;1.5;1.2", true, 611, true, 611, "00000000", "HV0611"},
        {ds, "12345678", "5320;3;1.2;1.0", true, 5320, true, 0x800014C8, "12345678", "TrekkaB2"},
        {kSerial, "12345678", "0611;12;1.5;1.2;0616;9;" + QString(3000, u';'), true, 616, true, 611, "12345678",
            "HV0616"},
        {kSerial, "12345678", "0;12;1.5;1.2", false, 0, false, 0, "", ""},
        {kSerial, "12345678", "0611;12;1.5", false, 0, false, 0, "", ""},
    };
    for (bool client : {false, true}) {
        for (const Row& r : rows) {
            SCOPED_TRACE(r.version.left(40).toStdString() + " " + r.pcb.toStdString() + (client ? " client" : ""));
            TempDir local;
            const QString folder = client ? module.client.path() : local.path();
            // The client folder is shared by the rows, so the previous recorder has to go before
            // the next is written.
            QDir(folder).removeRecursively();
            QDir().mkpath(folder);
            writeRecorder(folder, r.serial, r.pcb, r.version);
            if (client) MmcRedirect::Set(module.binding.get());
            const QString root = client ? QStringLiteral("E:/") : local.path();

            CConnectedKorvo korvo(root);
            // Holds for rows with a bad version text too: online does not imply valid.
            EXPECT_TRUE(korvo.IsOnline());
            EXPECT_EQ(korvo.IsValid(), r.korvoValid);
            EXPECT_EQ(korvo.GetFirmwareNumber(), r.firmwareNumber);
            EXPECT_EQ(korvo.GetFileSerNo(), r.serial);
            EXPECT_EQ(korvo.GetFilePcbNo().toLatin1(), r.pcb); // kept as written, decoded from Windows-1252
            // The raw text is cut at 255 characters; the longest row writes 3023.
            EXPECT_EQ(korvo.GetFileVersionStringRaw(), r.version.left(255));

            const CDriveDeviceInfo device(root);
            EXPECT_EQ(device.IsValid(), r.deviceValid);
            EXPECT_EQ(device.IsConnected(), r.deviceValid);
            EXPECT_EQ(device.GetNumber(), r.model);
            EXPECT_EQ(device.GetPcbSerial(), r.devicePcb);
            EXPECT_EQ(device.GetFirmware().GetFolderName(), r.folder);
            // Cleared before the next local pass and before the fixture frees the binding. The
            // EXPECT checks above do not leave the loop body, so this line is reached after a
            // failed one too.
            MmcRedirect::Set(nullptr);
        }
    }
    // The model of the Trekka with its firmware record.
    TempDir dir;
    writeRecorder(dir.path(), ds, "12345678", "5320;3;1.2;1.0");
    const CDeviceInfo info(dir.path());
    EXPECT_EQ(info.GetName(), "Trekka mB (DS)");
    EXPECT_EQ(info.GetFirmware().GetFileName(), "hv5320.hex");
    EXPECT_EQ(info.GetFirmware().GetMajor(), 1u);
    EXPECT_EQ(info.GetFirmware().GetMinor(), 2u);
    EXPECT_EQ(info.GetSerialNumber(), ds);

    // Roots: the client letter form, a missing folder, none.
    EXPECT_EQ(CConnectedKorvo("E:/").GetDeviceFilePath(), "E:/SYSTEM/HVConf.ini");
    EXPECT_FALSE(CConnectedKorvo(dir.file("missing")).IsOnline());
    EXPECT_FALSE(CConnectedKorvo().IsOnline());
    EXPECT_FALSE(CConnectedKorvo::IsOnline(QString()));
    // An empty root gives an empty path, not one that starts at the file system root. In the next
    // line the trailing slash is not doubled.
    EXPECT_EQ(DeviceModels::InfoFilePath(""), "");
    EXPECT_EQ(DeviceModels::InfoFilePath("/media/card/"), "/media/card/SYSTEM/HvConf.ini");
    EXPECT_FALSE(CDriveDeviceInfo(dir.file("missing")).IsConnected());
}

TEST(ConnectedRecorders, MajorMinor)
{
    // Digits are needed on both sides of the first dot, and whatever follows a second dot is
    // ignored.
    struct Row
    {
        const char* text;
        bool ok;
        uint32_t major, minor;
    } rows[] = {{"1.5", true, 1, 5}, {"12.34", true, 12, 34}, {"15", false, 0, 0}, {"1.", false, 0, 0},
        {".15", false, 0, 0}, {"115", false, 0, 0}, {"1.2.3", true, 1, 2}};
    for (const Row& r : rows) {
        // Starting from 9 shows that a refused text sets both results to 0 instead of leaving them
        // untouched.
        uint32_t major = 9, minor = 9;
        EXPECT_EQ(CConnectedKorvo::MajorMinor(r.text, major, minor), r.ok) << r.text;
        EXPECT_EQ(major, r.major) << r.text;
        EXPECT_EQ(minor, r.minor) << r.text;
    }
}

TEST(MountTable, BlockMountsWithDecodedNames)
{
    // Lines in the mountinfo layout, where a varying number of optional fields ends at a lone "-".
    // Four of the nine survive: 30, 41, 42 and 47. The others have no block device (22), a
    // relative mount point (43), missing fields (44), a device number that is not numeric (45) or
    // no separator (46).
    const QByteArray table = "22 1 0:21 / /proc rw,nosuid shared:12 - proc proc rw\n"
                             "30 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                             "41 30 8:17 / /media/user/MY\\040CARD rw,nosuid shared:30 - vfat /dev/sdb1 rw\n"
                             "42 30 8:33 /sub /media/user/back\\134slash\\0 rw - vfat /dev/sdc1 rw\n"
                             "43 30 8:49 / relative rw - vfat /dev/sdd1 rw\n"
                             "44 30 8:65 / /media/short\n"
                             "45 30 x:y / /media/bad rw - vfat /dev/sde1 rw\n"
                             "46 30 8:81 / /media/nodash rw shared:1 vfat /dev/sdf1 rw\n"
                             "47 30 8:97 / /media/a\\7777 rw - vfat /dev/sdg1 rw";
    const auto e = CMountTable::Parse(table);
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(e[0].mountPoint, "/");
    // Octal escapes: \040 is 32, a space, and \134 in the next entry is 92, a backslash.
    EXPECT_EQ(e[1].mountPoint, "/media/user/MY CARD");
    EXPECT_EQ(e[1].source, "/dev/sdb1");
    EXPECT_EQ(e[1].fsType, "vfat");
    EXPECT_EQ(e[1].major, 8u);
    EXPECT_EQ(e[1].minor, 17u);
    EXPECT_EQ(e[2].mountPoint, "/media/user/back\\slash\\0"); // a cut-off escape stays as written
    EXPECT_EQ(e[2].root, "/sub");
    // Octal 777 is 511, more than one byte can hold, so the escape stays as written.
    EXPECT_EQ(e[3].mountPoint, "/media/a\\7777");
}

TEST(SerialNumbers, TheDictationsMessagingIdCarriesTheSameCheckDigit)
{
    CDssHeader header;
    EXPECT_EQ(header.GetMessagingSystem(), "DSS-Lib"); // made by the library
    header.Block2().SetDeviceId("DS5000");
    header.Block2().SetDeviceSerialNumber("735629123456");
    const QString id = header.GetMessagingSystem();
    // From 735629123456 the article 73562 lands at positions 2 to 6, the 9 is dropped, and 123456
    // ends the 17 data digits. Their weighted sum is 3*26 + 28 = 106, which makes the check digit
    // 4.
    EXPECT_EQ(id.left(17), "03735620070123456"); // position 5 of the field is not part of it
    EXPECT_TRUE(SuffixedIdString(id).IsValid(-1));
    EXPECT_EQ(CModelInfo::FromArticle(5320, id).GetName(), "Trekka mB (DS)");
    // A field that is too short, or has a letter in it as below, gives an empty ID rather than a
    // partial one.
    header.Block2().SetDeviceSerialNumber("7356291234");
    EXPECT_EQ(header.GetMessagingSystem(), "");
    header.Block2().SetDeviceSerialNumber("7356A9123456");
    EXPECT_EQ(header.GetMessagingSystem(), "");
    // With this device ID the serial is not consulted: the one with the letter is still set.
    header.Block2().SetDeviceId("DSS-Lib");
    EXPECT_EQ(header.GetMessagingSystem(), "DSS-Lib");
}
