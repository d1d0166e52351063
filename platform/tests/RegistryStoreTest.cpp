#include "platform/RegistryStore.h"

#include "platform/SharedTextFile.h"
#include "testsupport/TestSupport.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <functional>

using platform::RegistryStore;
using platform::RegistryValue;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

TEST(RegistryStore, ValuesOfEveryTypeRoundTripThroughTheFile)
{
    TempDir dir;
    const QString path = dir.file("sub/registry.reg");
    const QString key = "Software\\Halvorn Systems GmbH\\Vessikon\\Settings";
    const QList<QPair<QString, RegistryValue>> values = {
        {"Text", RegistryValue::fromString("C:\\path \"quoted\"")},
        {"", RegistryValue::fromString("default value")},
        {"Lines", RegistryValue::fromString("one\r\ntwo")},
        {"Expand", RegistryValue::fromString("$HOME/x", platform::RegExpandSz)},
        {"Multi", RegistryValue::fromStringList({"a", QString::fromUtf8("bü")})},
        {"Count", RegistryValue::fromDword(0x8000001a)},
        {"Big", RegistryValue::fromQword(0x1122334455667788ULL)},
        {"Blob", RegistryValue::fromBinary(QByteArray(100, '\x5a'))},
    };
    {
        RegistryStore reg(path, RegistryStore::Root::CurrentUser);
        for (const auto& [name, v] : values) ASSERT_TRUE(reg.setValue(key, name, v)) << qPrintable(reg.errorString());
    }
    const QByteArray text = readFile(path);
    EXPECT_TRUE(text.startsWith("REGEDIT4\n"));
    EXPECT_TRUE(text.contains("[HKEY_CURRENT_USER\\Software\\Halvorn Systems GmbH\\Vessikon\\Settings]\n"));
    EXPECT_TRUE(text.contains("\"Text\"=\"C:\\\\path \\\"quoted\\\"\"\n"));
    EXPECT_TRUE(text.contains("@=\"default value\"\n"));
    EXPECT_TRUE(text.contains("\"Count\"=dword:8000001a\n"));
    EXPECT_TRUE(text.contains("\"Multi\"=hex(7):61,00,62,c3,bc,00,00\n"));
    EXPECT_FALSE(text.contains("one\r\ntwo"));

    RegistryStore again(path, RegistryStore::Root::CurrentUser);
    for (const auto& [name, v] : values) EXPECT_EQ(again.value(key.toUpper(), name.toLower()), v) << qPrintable(name);
    EXPECT_EQ(again.value(key, "Multi")->toStringList(), (QStringList {"a", QString::fromUtf8("bü")}));
    EXPECT_EQ(again.valueNames(key).size(), values.size());
    EXPECT_EQ(again.subKeys("software\\halvorn systems gmbh"), QStringList {"Vessikon"});
    EXPECT_EQ(again.subKeys(""), QStringList {"Software"});
    EXPECT_TRUE(again.keyExists("SOFTWARE\\Halvorn Systems GmbH"));
}

TEST(RegistryStore, ReadsExportFilesAndDeletes)
{
    TempDir dir;
    const QString path = dir.file("machine.reg");
    ASSERT_TRUE(writeFile(path,
        "REGEDIT4\r\n\r\n"
        "; exported\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\A\\B]\r\n"
        "\"Bin\"=hex:01,02,\\\r\n  03\r\n"
        "\"N\"=dword:00000010\r\n"
        "\"n\"=dword:00000020\r\n"
        "[HKEY_CURRENT_USER\\Software\\Other]\r\n"
        "\"X\"=\"not this root\"\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\A\\C]\r\n"));
    RegistryStore reg(path, RegistryStore::Root::LocalMachine);
    EXPECT_EQ(reg.value("Software\\A\\B", "bin")->data, QByteArray("\x01\x02\x03"));
    EXPECT_EQ(reg.value("Software\\A\\B", "N")->toDword(), 32u); // the last of two spellings, as an import
    EXPECT_TRUE(reg.keyExists("Software\\A")); // implied parent
    EXPECT_FALSE(reg.keyExists("Software\\Other"));
    EXPECT_EQ(reg.subKeys("Software\\A"), (QStringList {"B", "C"}));

    EXPECT_TRUE(reg.deleteValue("Software\\A\\B", "N"));
    EXPECT_TRUE(reg.deleteValue("Software\\A\\B", "absent"));
    EXPECT_FALSE(reg.deleteValue("Software\\Nope", "N"));
    EXPECT_FALSE(reg.value("Software\\A\\B", "N").has_value());
    EXPECT_TRUE(reg.deleteKey("software\\a"));
    EXPECT_FALSE(reg.deleteKey("software\\a"));
    EXPECT_FALSE(reg.keyExists("Software\\A\\B"));
    EXPECT_TRUE(reg.keyExists("Software"));
}

// Files written by other tools: what an import reads is what the store reads, and what the store
// writes is read back.
TEST(RegistryStore, HostileFilesReadAsAnImportReadsThem)
{
    TempDir dir;
    struct Case
    {
        const char* what;
        QByteArray text;
        quint32 a; // the value of "A" read; 0: absent
    } cases[] = {
        {"comment ending in a backslash", "REGEDIT4\n[HKEY_CURRENT_USER\\K]\n; see C:\\\n\"A\"=dword:00000007\n", 7},
        {"CR line ends only", "REGEDIT4\r[HKEY_CURRENT_USER\\K]\r\"A\"=dword:00000005\r", 5},
        {"a name given twice", "REGEDIT4\n[HKEY_CURRENT_USER\\K]\n\"A\"=dword:00000001\n\"a\"=dword:00000002\n", 2},
        {"a closing comment with a backslash", "REGEDIT4\n[HKEY_CURRENT_USER\\K]\n; end \\", 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.file(QString("hostile%1.reg").arg(n++));
        ASSERT_TRUE(writeFile(path, c.text));
        {
            RegistryStore reg(path, RegistryStore::Root::CurrentUser);
            const auto a = reg.value("K", "A");
            EXPECT_EQ(a ? a->toDword() : 0u, c.a);
            // A value the store appends is read back, after a reload too.
            ASSERT_TRUE(reg.setValue("K", "New", RegistryValue::fromDword(9)));
            EXPECT_EQ(reg.value("K", "New")->toDword(), 9u);
            ASSERT_TRUE(reg.setValue("K", "A", RegistryValue::fromDword(3)));
        }
        RegistryStore again(path, RegistryStore::Root::CurrentUser);
        ASSERT_TRUE(again.value("K", "New").has_value()) << readFile(path).constData();
        EXPECT_EQ(again.value("K", "New")->toDword(), 9u);
        EXPECT_EQ(again.value("K", "A")->toDword(), 3u);
    }
}

TEST(RegistryStore, RefusesNamesThatBreakTheFormat)
{
    TempDir dir;
    RegistryStore reg(dir.file("r.reg"), RegistryStore::Root::CurrentUser);
    EXPECT_FALSE(reg.setValue("Software\\x]\n[HKEY_LOCAL_MACHINE\\y", "v", RegistryValue::fromDword(1)));
    EXPECT_FALSE(reg.setValue("Software\\x", "a\nb", RegistryValue::fromDword(1)));
    EXPECT_FALSE(reg.setValue("", "v", RegistryValue::fromDword(1)));
}

TEST(RegistryStore, EnvironmentMovesTheRoots)
{
    TempDir dir;
    qputenv("ZURUZI_REGISTRY_USER", dir.file("u.reg").toUtf8());
    qputenv("ZURUZI_REGISTRY_MACHINE", dir.file("m.reg").toUtf8());
    EXPECT_EQ(RegistryStore::instance(RegistryStore::Root::CurrentUser)->path(), dir.file("u.reg"));
    EXPECT_EQ(RegistryStore::instance(RegistryStore::Root::LocalMachine)->path(), dir.file("m.reg"));
    ASSERT_TRUE(
        RegistryStore::instance(RegistryStore::Root::LocalMachine)->setValue("K", "v", RegistryValue::fromDword(3)));
    EXPECT_TRUE(readFile(dir.file("m.reg")).contains("[HKEY_LOCAL_MACHINE\\K]"));
    qunsetenv("ZURUZI_REGISTRY_USER");
    qunsetenv("ZURUZI_REGISTRY_MACHINE");
    EXPECT_TRUE(RegistryStore::instance(RegistryStore::Root::CurrentUser)
                    ->path()
                    .endsWith("Halvorn Systems GmbH/registry.reg"));
}

// A write edits the lines it changes and keeps every other line: comments, lines it cannot read,
// the other root's keys, values of the root itself.
TEST(RegistryStore, WritesKeepLinesTheyDoNotChange)
{
    TempDir dir;
    const QString path = dir.file("user.reg");
    const QByteArray before = "REGEDIT4\r\n"
                              "\r\n"
                              "; kept by hand\r\n"
                              "[HKEY_CURRENT_USER\\Software\\A]\r\n"
                              "\"Broken\"=hex:zz,01\r\n"
                              "\"Count\"=dword:00000001\r\n"
                              "; after the count\r\n"
                              "\"Old\"=\"x\"\r\n"
                              "\"Unknown\"=qword:5\r\n"
                              "\r\n"
                              "[HKEY_LOCAL_MACHINE\\Software\\Other]\r\n"
                              "\"Machine\"=\"stays\"\r\n"
                              "\r\n"
                              "[HKEY_CURRENT_USER]\r\n"
                              "\"RootValue\"=\"stays\"\r\n";
    ASSERT_TRUE(writeFile(path, before));
    RegistryStore reg(path, RegistryStore::Root::CurrentUser);
    ASSERT_TRUE(reg.setValue("software\\a", "COUNT", RegistryValue::fromDword(2)));
    ASSERT_TRUE(reg.setValue("Software\\A", "New", RegistryValue::fromString("n")));
    ASSERT_TRUE(reg.deleteValue("Software\\A", "old"));
    ASSERT_TRUE(reg.setValue("Software\\B", "b", RegistryValue::fromBinary(QByteArray("\x01\x02", 2))));
    EXPECT_EQ(readFile(path),
        "REGEDIT4\r\n"
        "\r\n"
        "; kept by hand\r\n"
        "[HKEY_CURRENT_USER\\Software\\A]\r\n"
        "\"Broken\"=hex:zz,01\r\n"
        "\"COUNT\"=dword:00000002\r\n"
        "; after the count\r\n"
        "\"Unknown\"=qword:5\r\n"
        "\"New\"=\"n\"\r\n"
        "\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Other]\r\n"
        "\"Machine\"=\"stays\"\r\n"
        "\r\n"
        "[HKEY_CURRENT_USER]\r\n"
        "\"RootValue\"=\"stays\"\r\n"
        "\r\n"
        "[HKEY_CURRENT_USER\\Software\\B]\r\n"
        "\"b\"=hex:01,02\r\n");
    EXPECT_FALSE(reg.value("Software\\A", "Broken").has_value());

    // Deleting a key takes its lines and leaves its parent.
    ASSERT_TRUE(reg.deleteKey("Software\\B"));
    EXPECT_TRUE(readFile(path).endsWith("[HKEY_CURRENT_USER]\r\n\"RootValue\"=\"stays\"\r\n\r\n"));
    EXPECT_TRUE(reg.keyExists("Software"));
}

// A file cut inside a long hex value (a crash, a hand edit) ends in a line continued with "\": a value
// written after it reads back, and the cut line stays as it was.
TEST(RegistryStore, AValueWrittenAfterACutHexLineReadsBack)
{
    struct Case
    {
        const char* name;
        QByteArray cut;
        QString key;
    } cases[] = {
        {"no line end, same key", "\"Blob\"=hex:01,02,\\", "Software\\A"},
        {"line end, same key", "\"Blob\"=hex:01,02,\\\r\n", "Software\\A"},
        {"no line end, new key", "\"Blob\"=hex:01,02,\\", "Software\\B"},
        {"blanks after the backslash", "\"Blob\"=hex:01,02,\\  ", "Software\\A"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const QString path = dir.file("user.reg");
        const QByteArray before
            = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\A]\r\n\"Count\"=dword:00000001\r\n" + c.cut;
        ASSERT_TRUE(writeFile(path, before));
        RegistryStore reg(path, RegistryStore::Root::CurrentUser);
        ASSERT_TRUE(reg.setValue(c.key, "New", RegistryValue::fromString("n"))) << c.name;
        EXPECT_TRUE(readFile(path).startsWith(before)) << c.name;
        RegistryStore fresh(path, RegistryStore::Root::CurrentUser);
        EXPECT_EQ(fresh.value(c.key, "New").value_or(RegistryValue()).toString(), "n") << c.name;
        EXPECT_EQ(fresh.value("Software\\A", "Count").value_or(RegistryValue()).toDword(), 1u) << c.name;
        ASSERT_TRUE(reg.setValue(c.key, "Later", RegistryValue::fromDword(7))) << c.name;
        RegistryStore again(path, RegistryStore::Root::CurrentUser);
        EXPECT_EQ(again.value(c.key, "Later").value_or(RegistryValue()).toDword(), 7u) << c.name;
        EXPECT_EQ(again.value(c.key, "New").value_or(RegistryValue()).toString(), "n") << c.name;
    }
}

TEST(RegistryStore, RefusesToWriteAFileItCannotKeep)
{
    TempDir dir;
    const QString path = dir.file("utf16.reg");
    // A UTF-16 export as another program writes it.
    const QString text = QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n");
    QByteArray utf16("\xff\xfe");
    utf16.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    ASSERT_TRUE(writeFile(path, utf16));
    RegistryStore reg(path, RegistryStore::Root::CurrentUser);
    EXPECT_FALSE(reg.setValue("A", "v", RegistryValue::fromDword(1)));
    EXPECT_FALSE(reg.errorString().isEmpty());
    EXPECT_FALSE(reg.createKey("B"));
    EXPECT_EQ(readFile(path), utf16);
}

TEST(RegistryStoreTransaction, OneReplaceForManyChangesAndNothingOnAbort)
{
    TempDir dir;
    const QString path = dir.file("user.reg");
    RegistryStore reg(path, RegistryStore::Root::CurrentUser);
    ASSERT_TRUE(reg.setValue("Software\\A", "Count", RegistryValue::fromDword(1)));
    const QByteArray before = readFile(path);
    const quint64 replaced = platform::SharedTextFile::replacements();
    {
        RegistryStore::Transaction t(reg);
        ASSERT_TRUE(t.isActive()) << qPrintable(t.errorString());
        const quint32 count = t->value("Software\\A", "Count")->toDword();
        ASSERT_TRUE(t->setValue("Software\\A", "Count", RegistryValue::fromDword(count + 1)));
        EXPECT_EQ(reg.value("Software\\A", "Count")->toDword(), 2u); // the store itself sees it too
        ASSERT_TRUE(t->setValue("Software\\A\\Sub", "x", RegistryValue::fromString("y")));
        ASSERT_TRUE(t->deleteValue("Software\\A", "Count"));
        ASSERT_TRUE(t->setValue("Software\\A", "Count", RegistryValue::fromDword(3)));
        EXPECT_EQ(readFile(path), before);
        EXPECT_TRUE(t.commit()) << qPrintable(t.errorString());
    }
    EXPECT_EQ(platform::SharedTextFile::replacements(), replaced + 1);
    RegistryStore other(path, RegistryStore::Root::CurrentUser);
    EXPECT_EQ(other.value("Software\\A", "Count")->toDword(), 3u);
    EXPECT_EQ(other.value("Software\\A\\Sub", "x")->toString(), "y");

    const QByteArray committed = readFile(path);
    {
        RegistryStore::Transaction t(reg);
        ASSERT_TRUE(t->deleteKey("Software\\A"));
        EXPECT_FALSE(reg.keyExists("Software\\A"));
    }
    EXPECT_EQ(readFile(path), committed);
    EXPECT_TRUE(reg.keyExists("Software\\A\\Sub"));
}

// A value set to what its line already says is not written again (a program's end stores its paths each
// time); a real change still is, in a small store and in one read in pieces.
TEST(RegistryStore, AValueSetAsItStandsIsNotWrittenAgain)
{
    QByteArray padding = "[HKEY_CURRENT_USER\\Pad]\n";
    for (int v = 0; v < 4000; ++v) padding += "\"v" + QByteArray::number(v) + "\"=\"" + QByteArray(80, 'p') + "\"\n";
    TempDir dir;
    for (const bool large : {false, true}) {
        SCOPED_TRACE(large ? "large" : "small");
        const QString path = dir.file(large ? "large.reg" : "small.reg");
        ASSERT_TRUE(writeFile(path,
            "REGEDIT4\n\n" + (large ? padding : QByteArray()) + "[HKEY_CURRENT_USER\\Software\\A]\n\"Path\"=\"/a\"\n"));
        RegistryStore reg(path, RegistryStore::Root::CurrentUser);
        const QByteArray before = readFile(path);
        const quint64 replaced = platform::SharedTextFile::replacements();
        ASSERT_TRUE(reg.setValue("Software\\A", "Path", RegistryValue::fromString("/a")));
        EXPECT_EQ(platform::SharedTextFile::replacements(), replaced);
        ASSERT_TRUE(reg.setValue("Software\\A", "Path", RegistryValue::fromString("/b")));
        EXPECT_EQ(platform::SharedTextFile::replacements(), replaced + 1);
        QByteArray after = before;
        after.replace("\"Path\"=\"/a\"", "\"Path\"=\"/b\"");
        EXPECT_TRUE(readFile(path) == after);
        EXPECT_EQ(RegistryStore(path, RegistryStore::Root::CurrentUser).value("Software\\A", "Path")->toString(), "/b");
    }
}

// A 10 MB value (as continued hex lines) elsewhere in the store: small values read and write as without it,
// and the large one comes back whole, its lines untouched by the small writes.
TEST(RegistryStore, LargeValueLeavesSmallValuesAlone)
{
    TempDir dir;
    const QString path = dir.file("big.reg");
    QByteArray blob(10 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < blob.size(); ++i) blob[i] = char((i * 7919) >> 3);
    {
        RegistryStore reg(path, RegistryStore::Root::CurrentUser);
        ASSERT_TRUE(reg.setValue("Software\\A", "Small", RegistryValue::fromString("one")));
        ASSERT_TRUE(reg.setValue("Software\\Big", "Table", RegistryValue::fromBinary(blob)));
        ASSERT_TRUE(reg.setValue("Software\\Z", "After", RegistryValue::fromDword(7)));
    }
    const QByteArray written = readFile(path);
    const qsizetype tableAt = written.indexOf("\"Table\"=hex:");
    ASSERT_GE(tableAt, 0);
    const qsizetype tableEnd = written.indexOf("\n[", tableAt);
    const QByteArray tableLines = written.mid(tableAt, tableEnd - tableAt);

    RegistryStore reg(path, RegistryStore::Root::CurrentUser);
    EXPECT_EQ(reg.value("Software\\A", "Small")->toString(), "one");
    EXPECT_EQ(reg.value("Software\\Z", "After")->toDword(), 7u);
    ASSERT_TRUE(reg.setValue("Software\\A", "Small", RegistryValue::fromString("two")));
    // The index after a replaced line is the index of the text as it now stands.
    RegistryStore fresh(QString(), RegistryStore::Root::CurrentUser);
    fresh.parseText(reg.toText());
    for (const QString key : {"Software\\A", "Software\\Z"})
        for (const QString& name : fresh.valueNames(key)) EXPECT_EQ(reg.value(key, name), fresh.value(key, name));
    ASSERT_TRUE(reg.setValue("Software\\A", "SMALL", RegistryValue::fromString("two")));
    EXPECT_EQ(reg.valueNames("Software\\A"), QStringList {"SMALL"});
    ASSERT_TRUE(reg.setValue("Software\\Z", "New", RegistryValue::fromString("three")));
    ASSERT_TRUE(reg.deleteValue("Software\\Z", "After"));

    const QByteArray after = readFile(path);
    EXPECT_TRUE(after.contains(tableLines));
    EXPECT_EQ(after.size(),
        written.size() + qsizetype(sizeof "\"New\"=\"three\"\n") - 1 - qsizetype(sizeof "\"After\"=dword:00000007\n")
            + 1);
    RegistryStore again(path, RegistryStore::Root::CurrentUser);
    EXPECT_EQ(again.value("Software\\A", "Small")->toString(), "two");
    EXPECT_EQ(again.value("Software\\Z", "New")->toString(), "three");
    EXPECT_FALSE(again.value("Software\\Z", "After"));
    EXPECT_EQ(again.valueNames("Software\\Big"), QStringList {"Table"});
    const auto table = again.value("Software\\BIG", "table");
    ASSERT_TRUE(table);
    EXPECT_EQ(table->type, platform::RegBinary);
    EXPECT_TRUE(table->data == blob);
}

// Long continued lines are read as an import reads them, also where a part of the data is not a byte: such a
// line is no value (an earlier line of the name stays), and one that holds a byte per part is.
TEST(RegistryStore, LongContinuedHexLines)
{
    QByteArray good = "\"V\"=hex:", bad;
    for (int i = 0; i < 40000; ++i)
        good += QByteArray::number(i % 256, 16).rightJustified(2, '0') + (i % 25 == 24 ? ",\\\n  " : ",");
    good += "0x1f\n";
    bad = good;
    bad.replace(20000, 2, "1g");
    for (const auto& [line, readable] : {std::pair {good, true}, std::pair {bad, false}}) {
        RegistryStore reg(QString(), RegistryStore::Root::CurrentUser);
        reg.parseText("REGEDIT4\n\n[HKEY_CURRENT_USER\\K]\n\"V\"=dword:00000001\n" + line);
        const auto v = reg.value("K", "V");
        ASSERT_TRUE(v);
        if (readable) {
            ASSERT_EQ(v->data.size(), 40001);
            EXPECT_EQ(v->data.at(255), char(255));
            EXPECT_EQ(v->data.back(), char(0x1f));
        } else {
            EXPECT_EQ(v->toDword(), 1u);
        }
        // Every line of the name that reads goes; one that does not stays as it is.
        ASSERT_TRUE(reg.deleteValue("K", "V"));
        EXPECT_FALSE(reg.value("K", "V"));
        EXPECT_EQ(reg.toText().contains(line), !readable);
        EXPECT_FALSE(reg.toText().contains("dword:00000001"));
    }
}

// A last line ending in several "\" would take a key added after it into its data: the write is refused
// and the file stays as it was, also where the line is long enough for the index to remember it.
TEST(RegistryStore, KeyAfterALineThatSwallowsItIsRefused)
{
    TempDir dir;
    QByteArray longData;
    for (int i = 0; i < 30000; ++i) longData += "aa,bb,cc,dd,\\\r\n  ";
    for (const QByteArray& data : {QByteArray(), longData}) {
        const QString path = dir.file(QString("cut-%1.reg").arg(data.size()));
        const QByteArray text = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n\"h\"=hex:" + data + "aa,bb\\\\\\";
        ASSERT_TRUE(writeFile(path, text));
        RegistryStore reg(path, RegistryStore::Root::CurrentUser);
        EXPECT_FALSE(reg.setValue("B", "v", RegistryValue::fromDword(1)));
        EXPECT_FALSE(reg.errorString().isEmpty());
        EXPECT_TRUE(readFile(path) == text);
    }
}

namespace {

// Every key, value name and value the store reads, in order.
QStringList everything(RegistryStore& reg, const QString& key = {})
{
    QStringList out;
    for (const QString& name : reg.valueNames(key)) {
        const auto v = reg.value(key, name);
        out << key + u'|' + name + u'=' + (v ? QString::number(v->type) + u':' + v->data.toHex() : QString("-"));
    }
    for (const QString& sub : reg.subKeys(key)) out << everything(reg, key.isEmpty() ? sub : key + u'\\' + sub);
    return out;
}

// Hex data over continued lines as an export writes it, about `bytes` bytes.
QByteArray hexLines(int bytes, const QByteArray& eol)
{
    QByteArray out = "hex:";
    for (int i = 0; i < bytes; ++i)
        out += QByteArray::number(i % 256, 16).rightJustified(2, '0') + (i % 25 == 24 ? ",\\" + eol + "  " : ",");
    return out + "ff";
}

// Hex data over continued lines of 4 to 190 bytes each, some with blanks around them, so that line ends fall
// on every place of the blocks a scan looks at.
QByteArray unevenHexLines()
{
    QByteArray out = "hex:";
    for (int line = 0; out.size() < 300000; ++line) {
        for (int i = 0; i <= line % 61; ++i) out += "5a,";
        out += (line % 5 == 0 ? "\\ \t\n" : "\\\n") + QByteArray(line % 3, ' ');
    }
    return out + "5a";
}

} // namespace

// A file larger than the store reads at once is read in pieces; it must read as the same text read whole,
// also where a long line ends in an unusual way, and a value after a long one reads right.
TEST(RegistryStore, LargeFileReadInPiecesReadsAsAWholeText)
{
    const QByteArray padding = [] {
        QByteArray out;
        for (int k = 0; k < 30; ++k) {
            out += "[HKEY_CURRENT_USER\\Pad\\K" + QByteArray::number(k) + "]\n";
            for (int v = 0; v < 100; ++v) out += "\"v" + QByteArray::number(v) + "\"=\"" + QByteArray(80, 'p') + "\"\n";
        }
        return out;
    }();
    const QByteArray longText(300000, 't');
    const struct
    {
        const char* what;
        QByteArray lines;
        bool keyAfter = true; // false: the line takes the next key's line into it
    } cases[] = {
        {"long hex value", "\"Blob\"=" + hexLines(200000, "\n") + "\n"},
        {"long hex value that does not read",
            "\"Blob\"=dword:00000003\n\"Blob\"=" + hexLines(200000, "\n").replace(300000, 2, "zz") + "\n"},
        {"long hex value, then a key",
            "\"Blob\"=" + hexLines(200000, "\n") + "\n[HKEY_CURRENT_USER\\In]\n\"x\"=dword:1\n"},
        {"double backslash before blank lines",
            "\"Blob\"=" + hexLines(200000, "\n") + ",\\\\\n\n\n  aa\n\"y\"=dword:2\n"},
        {"a line of one backslash", "\"Blob\"=" + hexLines(200000, "\n") + ",\\\\\n\\\n\n  aa\n\"y\"=dword:2\n"},
        {"long text over continued lines", "\"Text\"=\"" + longText + "\\\n" + longText + "\"\n"},
        {"long text that does not read", "\"Text\"=\"early\"\n\"Text\"=\"" + longText + "\n\"y\"=dword:2\n"},
        // Read in pieces from the line's start: a run of "\" over a piece's end, and blanks over it.
        {"backslashes over a piece's end",
            "\"Text\"=\"" + longText.left(262144 - 11) + "\\\\\\\\\\\\\n\n \n\n  more\"\n\"y\"=dword:2\n"},
        {"blanks over a piece's end",
            "\"Text\"=\"" + longText.left(262144 - 12) + "\\" + QByteArray(9, ' ') + "\n  more\"\n\"y\"=dword:2\n"},
        {"long comment", ";" + longText + longText + "\n\"y\"=dword:2\n"},
        {"long value line without a line end", "\"Blob\"=" + hexLines(200000, "\n") + ",\\", false},
        {"lines ending in CR", "\"Blob\"=" + hexLines(200000, "\r") + "\r\"y\"=dword:2\r"},
        {"continued lines of every length", "\"Blob\"=" + unevenHexLines() + "\n\"y\"=dword:2\n"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray text = "REGEDIT4\n\n" + padding + "[HKEY_CURRENT_USER\\Big]\n\"a\"=\"before\"\n" + c.lines
            + "\n" + "[HKEY_CURRENT_USER\\After]\n\"z\"=\"after\"\n" + padding;
        const QString path = dir.file(QString("big-%1.reg").arg(&c - cases));
        ASSERT_TRUE(writeFile(path, text));
        RegistryStore whole(QString(), RegistryStore::Root::CurrentUser);
        whole.parseText(text);
        RegistryStore file(path, RegistryStore::Root::CurrentUser);
        EXPECT_EQ(file.keyExists("After"), c.keyAfter);
        EXPECT_EQ(everything(file), everything(whole));
        EXPECT_TRUE(file.toText() == text);
        // A store whose first look at the file is under its lock, for a change, writes what the whole text
        // gives.
        const bool wrote = whole.setValue("After", "w", RegistryValue::fromDword(9));
        RegistryStore writer(path, RegistryStore::Root::CurrentUser);
        EXPECT_EQ(writer.setValue("After", "w", RegistryValue::fromDword(9)), wrote);
        EXPECT_TRUE(readFile(path) == whole.toText());
    }
}

// A large file read in pieces sees another program's change, and a change of its own keeps the large value's
// lines byte for byte.
TEST(RegistryStore, LargeFileSeesOtherWritersAndKeepsItsLines)
{
    TempDir dir;
    const QString path = dir.file("big.reg");
    const QByteArray blob = "\"Blob\"=" + hexLines(400000, "\r\n") + "\r\n";
    ASSERT_TRUE(writeFile(path,
        "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Big]\r\n" + blob
            + "\r\n[HKEY_CURRENT_USER\\A]\r\n\"n\"=dword:00000001\r\n"));
    RegistryStore mine(path, RegistryStore::Root::CurrentUser);
    ASSERT_EQ(mine.value("A", "n"), RegistryValue::fromDword(1));
    {
        RegistryStore other(path, RegistryStore::Root::CurrentUser);
        ASSERT_TRUE(other.setValue("A", "n", RegistryValue::fromDword(2)));
    }
    EXPECT_EQ(mine.value("A", "n"), RegistryValue::fromDword(2));
    ASSERT_TRUE(mine.deleteValue("A", "n"));
    ASSERT_TRUE(mine.setValue("Big", "Small", RegistryValue::fromString("s")));
    EXPECT_EQ(readFile(path),
        "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Big]\r\n" + blob + "\"Small\"=\"s\"\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n");
    RegistryStore again(path, RegistryStore::Root::CurrentUser);
    EXPECT_EQ(again.value("Big", "Blob")->data.size(), 400001);
}

// Changes of a large file, kept as the loaded version with changes and written by copying its unchanged
// ranges, give the file the whole text would give, byte for byte, and read right afterwards, in the same
// store and in a new one; a value another program wrote after the load is kept.
TEST(RegistryStore, LargeFileChangesWriteWhatTheWholeTextWould)
{
    const QByteArray text = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n\"n\"=dword:00000001\r\n\"s\"=\"short\"\r\n\r\n"
                            "[HKEY_CURRENT_USER\\Big]\r\n\"Blob\"="
        + hexLines(400000, "\r\n") + "\r\n\r\n[HKEY_CURRENT_USER\\Z]\r\n\"after\"=\"z\"\r\n";
    const struct
    {
        const char* what;
        std::function<bool(RegistryStore&)> change;
    } cases[] = {
        {"same length before the large value",
            [](RegistryStore& r) { return r.setValue("A", "n", RegistryValue::fromDword(2)); }},
        {"longer before it",
            [](RegistryStore& r) { return r.setValue("A", "s", RegistryValue::fromString("longer")); }},
        {"new value before it", [](RegistryStore& r) { return r.setValue("A", "new", RegistryValue::fromDword(3)); }},
        {"new value after it in its key",
            [](RegistryStore& r) { return r.setValue("Big", "Small", RegistryValue::fromString("s")); }},
        {"new key at the end", [](RegistryStore& r) { return r.setValue("N\\Sub", "v", RegistryValue::fromDword(4)); }},
        {"value removed before it", [](RegistryStore& r) { return r.deleteValue("A", "n"); }},
        {"key removed after it", [](RegistryStore& r) { return r.deleteKey("Z"); }},
        {"the large value replaced",
            [](RegistryStore& r) { return r.setValue("Big", "Blob", RegistryValue::fromDword(5)); }},
        {"the large value's key removed", [](RegistryStore& r) { return r.deleteKey("Big"); }},
        {"many changes in one transaction",
            [](RegistryStore& r) {
                RegistryStore::Transaction t(r);
                return t.isActive() && t->setValue("Z", "after", RegistryValue::fromString("changed"))
                    && t->setValue("A", "n", RegistryValue::fromDword(6)) && t->deleteValue("A", "s")
                    && t->setValue("Big", "Blob", RegistryValue::fromDword(7))
                    && t->setValue("Big", "Small", RegistryValue::fromDword(8)) && t.commit();
            }},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.file(QString("big-%1.reg").arg(&c - cases));
        ASSERT_TRUE(writeFile(path, text));
        RegistryStore whole(QString(), RegistryStore::Root::CurrentUser);
        whole.parseText(text);
        RegistryStore file(path, RegistryStore::Root::CurrentUser);
        ASSERT_EQ(file.value("A", "n"), RegistryValue::fromDword(1));

        QProcess other;
        other.start(testsupport::binaryDir() + "/settings_writer", {"reg", path, "Other", "1"});
        ASSERT_TRUE(other.waitForFinished(60000));
        ASSERT_EQ(other.exitCode(), 0);
        ASSERT_TRUE(whole.setValue("Software\\Test", "Other0", RegistryValue::fromDword(0)));

        ASSERT_TRUE(c.change(whole));
        ASSERT_TRUE(c.change(file)) << qPrintable(file.errorString());
        EXPECT_TRUE(readFile(path) == whole.toText());
        const QStringList expected = everything(whole);
        EXPECT_EQ(everything(file), expected);
        RegistryStore again(path, RegistryStore::Root::CurrentUser);
        EXPECT_EQ(everything(again), expected);
    }
}

// A store holding a large binary value (continued hex lines) and a large text (one quoted line, with quotes and
// backslashes in it): a small write elsewhere leaves every other byte of the file as it was, and both large
// values read back whole, in the store that wrote and in a new one.
TEST(RegistryStore, SmallWritesBesideLargeValuesKeepEveryOtherByte)
{
    QByteArray blob(1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < blob.size(); ++i) blob[i] = char((i * 7919) >> 3);
    QString text;
    for (int i = 0; text.size() < 3 * 1024 * 1024; ++i)
        text += QString::number(i) + (i % 7 == 0 ? "\\" : i % 11 == 0 ? "\"" : " ");
    QByteArray exported;
    {
        RegistryStore memory(QString(), RegistryStore::Root::CurrentUser);
        memory.parseText("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n\"n\"=dword:00000001\r\n");
        ASSERT_TRUE(memory.setValue("Big", "Blob", RegistryValue::fromBinary(blob)));
        ASSERT_TRUE(memory.setValue("Big", "Text", RegistryValue::fromString(text)));
        ASSERT_TRUE(memory.setValue("Z", "after", RegistryValue::fromString("z")));
        exported = memory.toText();
    }
    const qsizetype textAt = exported.indexOf("\"Text\"=\""), zAt = exported.indexOf("\r\n[HKEY_CURRENT_USER\\Z]");
    ASSERT_GT(textAt, 0);
    ASSERT_GT(zAt - textAt, 3 * 1024 * 1024);
    const qsizetype nAt = exported.indexOf("\"n\"=dword:00000001\r\n"), nEnd = nAt + 20;
    auto spliced = [&](qsizetype from, qsizetype to, const QByteArray& with) {
        return exported.left(from) + with + exported.mid(to);
    };
    const struct
    {
        const char* what;
        std::function<bool(RegistryStore&)> change;
        QByteArray expected;
    } cases[] = {
        {"same length before them", [](RegistryStore& r) { return r.setValue("A", "n", RegistryValue::fromDword(2)); },
            spliced(nAt, nEnd, "\"n\"=dword:00000002\r\n")},
        {"new value before them", [](RegistryStore& r) { return r.setValue("A", "m", RegistryValue::fromDword(3)); },
            spliced(nEnd, nEnd, "\"m\"=dword:00000003\r\n")},
        {"new value after the large text",
            [](RegistryStore& r) { return r.setValue("Big", "Small", RegistryValue::fromString("s")); },
            spliced(zAt, zAt, "\"Small\"=\"s\"\r\n")},
        {"value after them", [](RegistryStore& r) { return r.setValue("Z", "after", RegistryValue::fromString("zz")); },
            exported.left(exported.size() - 5) + "\"zz\"\r\n"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.file(QString("big-%1.reg").arg(&c - cases));
        ASSERT_TRUE(writeFile(path, exported));
        RegistryStore reg(path, RegistryStore::Root::CurrentUser);
        ASSERT_TRUE(c.change(reg)) << qPrintable(reg.errorString());
        EXPECT_TRUE(readFile(path) == c.expected);
        RegistryStore again(path, RegistryStore::Root::CurrentUser);
        for (RegistryStore* r : {&reg, &again}) {
            EXPECT_TRUE(r->value("Big", "Text") == RegistryValue::fromString(text));
            EXPECT_TRUE(r->value("big", "blob") == RegistryValue::fromBinary(blob));
            EXPECT_EQ(r->valueNames("Big").mid(0, 2), (QStringList {"Blob", "Text"}));
        }
    }
}

// The long lines of a large file are kept in the user's cache with the version they were found in: a new
// store loading that version takes them from there and reads only the rest, and its reads and writes come out
// as from the whole text. A version changed by another program, or a cache that is cut or damaged, is read
// anew.
TEST(RegistryStore, LongLinesFromTheCacheOnlyForTheVersionTheyWereFoundIn)
{
    QByteArray blob(1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < blob.size(); ++i) blob[i] = char((i * 7919) >> 3);
    QByteArray exported;
    {
        RegistryStore memory(QString(), RegistryStore::Root::CurrentUser);
        memory.parseText("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n\"n\"=dword:00000001\r\n");
        ASSERT_TRUE(memory.setValue("Big", "Blob", RegistryValue::fromBinary(blob)));
        ASSERT_TRUE(memory.setValue("Big", "Text", RegistryValue::fromString(QString(300000, u'x'))));
        ASSERT_TRUE(memory.setValue("Z", "after", RegistryValue::fromString("z")));
        exported = memory.toText();
    }
    TempDir dir;
    const QString path = dir.file("big.reg");
    const QString cache = qEnvironmentVariable("XDG_CACHE_HOME") + "/Halvorn Systems GmbH/registry-index/"
        + QCryptographicHash::hash(QFileInfo(path).absoluteFilePath().toUtf8(), QCryptographicHash::Sha1).toHex();
    ASSERT_TRUE(writeFile(path, exported));
    // What a store reads from the file, against the same text indexed whole in memory.
    auto readsAsTheText = [&](RegistryStore& r) {
        RegistryStore whole(QString(), RegistryStore::Root::CurrentUser);
        whole.parseText(readFile(path));
        for (const QString key : {"A", "Big", "Z"}) {
            EXPECT_EQ(r.valueNames(key), whole.valueNames(key)) << qPrintable(key);
            for (const QString& name : whole.valueNames(key))
                EXPECT_TRUE(r.value(key, name) == whole.value(key, name)) << qPrintable(key + "/" + name);
        }
    };
    auto fromCache = [&](const std::function<void(RegistryStore&)>& use) {
        const quint64 before = RegistryStore::linesFromCache();
        RegistryStore r(path, RegistryStore::Root::CurrentUser);
        use(r);
        readsAsTheText(r);
        return RegistryStore::linesFromCache() - before;
    };
    auto read = [](RegistryStore& r) { EXPECT_TRUE(r.value("Z", "after").has_value()); };
    EXPECT_EQ(fromCache(read), 0u); // found by reading, and kept
    EXPECT_EQ(fromCache(read), 2u);
    // A write keeps those of the version it wrote; the next writer takes them and moves them.
    EXPECT_EQ(fromCache([](RegistryStore& r) { ASSERT_TRUE(r.setValue("A", "m", RegistryValue::fromDword(3))); }), 2u);
    EXPECT_EQ(fromCache([](RegistryStore& r) { ASSERT_TRUE(r.setValue("A", "n", RegistryValue::fromDword(2))); }), 2u);
    EXPECT_EQ(fromCache([](RegistryStore& r) { ASSERT_TRUE(r.deleteValue("A", "m")); }), 2u);
    exported.replace("\"n\"=dword:00000001", "\"n\"=dword:00000002");
    EXPECT_TRUE(readFile(path) == exported);

    // Another program writes the file in place, without the lock, the same size: the binary value now ends
    // inside its lines, and one of them is a value of its own.
    const qsizetype inBlob = exported.indexOf("\"Blob\"=hex:") + 5000;
    const qsizetype cut = exported.indexOf("\\\r\n", inBlob), from = cut + 3, to = exported.indexOf("\r\n", from);
    QByteArray changed = exported;
    changed[cut] = ' ';
    changed.replace(from, to - from, "\"Q\"=\"" + QByteArray(to - from - 6, 'q') + '"');
    ASSERT_EQ(changed.size(), exported.size());
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.seek(cut));
        ASSERT_EQ(f.write(changed.mid(cut, to - cut)), to - cut);
    }
    ASSERT_TRUE(readFile(path) == changed);
    EXPECT_EQ(fromCache(read), 0u);
    EXPECT_TRUE(RegistryStore(path, RegistryStore::Root::CurrentUser).value("Big", "Q").has_value());

    // A cache cut short or changed is not taken.
    ASSERT_TRUE(writeFile(path, exported));
    EXPECT_EQ(fromCache(read), 0u);
    EXPECT_EQ(fromCache(read), 2u);
    const QByteArray kept = readFile(cache);
    ASSERT_FALSE(kept.isEmpty());
    // A value's name changed (names are kept in UTF-16).
    QByteArray renamed = kept;
    renamed.replace(QByteArray("\0T\0e\0x\0t", 8), QByteArray("\0T\0e\0x\0u", 8));
    ASSERT_NE(renamed, kept);
    for (const QByteArray& damaged : {kept.left(kept.size() / 2), renamed}) {
        ASSERT_TRUE(writeFile(cache, damaged));
        EXPECT_EQ(fromCache(read), 0u);
    }
}
