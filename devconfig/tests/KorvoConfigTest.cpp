// The recorder settings page: the three lists built from author records read off configuration files,
// the rules between settings, the read-back of the cells, and the page itself offscreen in a sheet
// writing into a real configuration file.
#include "base/UtilsStrings.h"
#include "cards/CKorvoProperties.h"
#include "controls/CPropertySheet.h"
#include "devconfig/CKorvoConfigDlg.h"
#include "devconfig/tests/DevconfigFixture.h"
#include "platform/TextCodec.h"

#include <QCoreApplication>
#include <QSet>

#include <set>

namespace {

using Model = CKorvoConfigModel;
using Entry = CKorvoConfigModel::CDataFunctionList;

// The model files its rows under the name shown to the user, not under the key in the
// configuration file, so the tests translate a key with this before looking anything up. The text
// comes from the current language module, which means that it can be called only after the base
// SetUp has opened one.
QString NameOf(const char* key)
{
    return Utils::LoadStringA(CKorvoProperties::GetNext(key, KorvoProperty::FirstRowOfKey).UIName());
}

// A configuration file with a default user and one author (USER2, "Anna Berg").
QByteArray Ini(const QByteArray& device, const QByteArray& silent, const QByteArray& feature = QByteArray(),
    const QByteArray& author = QByteArray())
{
    // DEVICE and SILENT are always written, even when empty, but FEATURE and USER2 only when they
    // have lines; the country tests rely on a file without a FEATURE section. The next section
    // name follows directly, so the lines passed in must end with CR LF. USER2 belongs to NAME2 in
    // the author list.
    QByteArray text = "[AUTHORLIST]\r\nNAME1=J\xfcrgen M\xfcller,JM\r\nNAME2=Anna Berg,AB\r\n";
    text += "[DEVICE]\r\n" + device + "[SILENT]\r\n" + silent;
    if (!feature.isEmpty()) text += "[FEATURE]\r\n" + feature;
    if (!author.isEmpty()) text += "[USER2]\r\n" + author;
    return text;
}

// Every setting of the table with its default; the access keys with their nibbles' defaults.
QByteArray DefaultProfile(const QByteArray& extraDevice = QByteArray(), const QByteArray& extraSilent = QByteArray())
{
    // Each section is collected in a map before it is written. An extra line thus replaces the
    // default for its key instead of adding a second line with it, and the keys come out sorted.
    QMap<QByteArray, QByteArray> sections[3];
    const char* names[3] = {"DEVICE", "SILENT", "FEATURE"};
    // A key can have several rows in the table, and its first row settles the value. The insertion
    // stands last in the condition below, so a row skipped for its section or for being special
    // does not use up the key.
    std::set<QByteArray> seen;
    for (int i = 0; i < CKorvoProperties::s_NumProperties; ++i) {
        const CKorvoProperty& row = CKorvoProperties::s_Properties[i];
        int s = -1;
        for (int n = 0; n < 3; ++n)
            if (qstrcmp(row.IniSection(), names[n]) == 0) s = n;
        if (s < 0 || row.IsSpecial() || !seen.insert(row.IniKey()).second) continue;
        const QByteArray key = row.IniKey();
        QByteArray value;
        // Here two settings share one number, one in the low four bits and one in the high four.
        // The loop starts at the first row of the key and runs over the rows that follow with the
        // same key: a default of on adds 1 for the low part and 16 for the high part, so both on
        // give 17.
        if (int(row.Field()) == 0x0F || int(row.Field()) == 0xF0) {
            int v = 0;
            for (const CKorvoProperty* r = &row; qstrcmp(r->IniKey(), row.IniKey()) == 0; ++r)
                if (r->Default().BoolValue()) v |= int(r->Field()) == 0xF0 ? 16 : 1;
            value = QByteArray::number(v);
        } else {
            value = platform::toWindows1252(CMMCContainer::GetDefaultValue(row));
        }
        sections[s].insert(key, value);
    }
    // The line is cut at its first equals sign, so a value may contain further ones. trimmed()
    // takes off the CR that stays after splitting at LF, and the empty piece after the last line
    // is skipped.
    auto apply = [](QMap<QByteArray, QByteArray>& map, const QByteArray& lines) {
        for (const QByteArray& line : lines.split('\n')) {
            const QByteArray l = line.trimmed();
            if (l.isEmpty()) continue;
            map.insert(l.left(l.indexOf('=')), l.mid(l.indexOf('=') + 1));
        }
    };
    // The extras have to be applied after the defaults, because the later insertion wins.
    apply(sections[0], extraDevice);
    apply(sections[1], extraSilent);
    QByteArray text = "[AUTHORLIST]\r\nNAME1=J\xfcrgen M\xfcller,JM\r\n";
    for (int n = 0; n < 3; ++n) {
        text += QByteArray("[") + names[n] + "]\r\n";
        for (auto it = sections[n].cbegin(); it != sections[n].cend(); ++it)
            text += it.key() + "=" + it.value() + "\r\n";
    }
    return text;
}

// Connects a configuration file with the model. Read writes and parses the file, Build takes the
// model through the steps of an opening page, and ReadBack plays the part of the lists when the
// page is read again. All three work on the one path conf, so a new Read or Build replaces the
// file of the one before.
struct KorvoConfig : DevconfigFixture
{
    QString conf;

    void SetUp() override
    {
        DevconfigFixture::SetUp();
        conf = dir.file("HVConf.ini");
    }

    // Parses the whole file but returns one section, as a copy. A section that is absent is
    // reported as a failure and gives empty data.
    CMMCContainer::CAuthorData Read(const QByteArray& ini, const QString& section = "DEFAULT_USER")
    {
        EXPECT_TRUE(testsupport::writeFile(conf, ini));
        CMMCContainer::CDataMap data;
        CMMCContainer::DataFromIni(conf, data);
        EXPECT_TRUE(data.contains(section)) << qPrintable(section);
        return data.value(section);
    }

    // A model built as the page builds it on opening.
    std::unique_ptr<Model> Build(
        const QByteArray& ini, bool four, const QString& section = "DEFAULT_USER", const QStringList& aHead = {})
    {
        // The order counts. The path, the author data and the head access values must be in place
        // before the rows are built from them. The rows are then reshuffled and sorted, and the
        // plans are noted as shown so that a later read-back has something to compare the cells
        // with.
        auto m = std::make_unique<Model>(four);
        m->m_strIniPath = conf;
        m->SetAuthorData(Read(ini, section));
        m->m_bAHeadFromData = section == "DEFAULT_USER";
        // Either all six head access values are given or none; with any other number the model
        // keeps what it has.
        if (aHead.size() == 6) m->SetAHeadValues(aHead[0], aHead[1], aHead[2], aHead[3], aHead[4], aHead[5]);
        m->InitUIContainerList();
        m->ReshuffleUIContainerList();
        Model::SortItems(m->m_mapLockable, m->m_mapLockableSorted);
        Model::SortItems(m->m_mapPlain, m->m_mapPlainSorted);
        Model::SortItems(m->m_mapFeatures, m->m_mapFeaturesSorted);
        m->NoteShown(plans(*m, true), true);
        m->NoteShown(plans(*m, false), false);
        return m;
    }
    static QList<Model::RowPlan> plans(Model& m, bool lockable) { return lockable ? m.PlanLockable() : m.PlanPlain(); }

    // The cells as the lists show them, with some changed by the user, read back.
    static void ReadBack(Model& m, const QMap<QString, QStringList>& changes = {})
    {
        // The plans stand in for the visible lists: cells 1, 2 and 3 are value, switch and access.
        // Both lists are read back, the lockable one first, just as a page with two lists has to.
        for (bool lockable : {true, false}) {
            QList<Model::CellTexts> rows;
            for (const Model::RowPlan& p : plans(m, lockable)) {
                Model::CellTexts t {p.name, p.cells[1].Shown(), p.cells[2].Shown(), p.cells[3].Shown()};
                const QStringList c = changes.value(p.name);
                // A null string means that the user left the cell alone, which is why isNull is
                // asked and not isEmpty. A change list may also be shorter than three, and then
                // the later cells are untouched.
                if (c.size() > 0 && !c[0].isNull()) t.value = c[0];
                if (c.size() > 1 && !c[1].isNull()) t.sw = c[1];
                if (c.size() > 2 && !c[2].isNull()) t.access = c[2];
                rows << t;
            }
            m.LoadAuthorData(rows, lockable);
        }
    }

    // These are functions rather than constants because the texts exist only while a language
    // module is current.
    QString on() const { return Utils::LoadStringA(14409); }
    QString off() const { return Utils::LoadStringA(14408); }
    QString locked() const { return Utils::LoadStringA(14417); }
    QString free() const { return Utils::LoadStringA(14416); }
};

std::optional<Entry> Find(const Model& m, const char* key)
{
    // Looks among the lockable rows first and then among the plain ones; feature rows are not
    // searched. The result is a copy, so it stays usable after the model is gone, and nullopt
    // means that the setting got no row at all.
    const QString name = NameOf(key);
    if (m.m_mapLockable.contains(name)) return m.m_mapLockable.value(name);
    if (m.m_mapPlain.contains(name)) return m.m_mapPlain.value(name);
    return std::nullopt;
}

// ---- building ----

TEST_F(KorvoConfig, StoredValuesShowAsTheirChoices)
{
    struct Case
    {
        const char* device;
        const char* silent;
        const char* feature;
        const char* key;
        const char* shown; // nullptr: no row
        unsigned shownId = 0; // else the text of this id
    };
    // Some settings lose their row when the stored number has no choice, such as TPMODE=7, while
    // others show the number itself, such as LIGHT_DIM=-1. DSS=0 and DSS=1 look the same, so the
    // shown text alone does not tell the stored value. A country outside the list, FR with EN and
    // DE, shows EN.
    const Case cases[] = {
        {"TPMODE=7\r\n", "", "", "TPMODE", nullptr},
        {"TPMODE=3\r\n", "", "", "TPMODE", "", 14411},
        {"DSS=2\r\n", "", "", "DSS", "DSS Pro"},
        {"DSS=1\r\n", "", "", "DSS", "DSS"},
        {"DSS=0\r\n", "", "", "DSS", "DSS"},
        {"DSS=3\r\n", "", "", "DSS", nullptr},
        {"FOLDER=0\r\n", "", "", "FOLDER", "", CKorvoConfigModel::IDS_NO_FOLDER},
        {"FOLDER=C\r\n", "", "", "FOLDER", "C"},
        {"COUNTRY=FR\r\n", "", "F_COUNTRIES=EN,DE\r\n", "COUNTRY", "EN"},
        {"COUNTRY=DE\r\n", "", "F_COUNTRIES=EN,DE\r\n", "COUNTRY", "DE"},
        {"VOLUME=0\r\n", "", "", "VOLUME", "0"},
        {"AUMODE=1\r\n", "", "", "AUMODE", "", 14410},
        {"AUMODE=3\r\n", "", "", "AUMODE", "", 14411},
        {"USBCONNECT=1\r\n", "", "", "USBCONNECT", "", 14419},
        {"LIGHT_DIM=5\r\n", "", "", "LIGHT_DIM", "", 14227},
        {"LIGHT_DIM=-1\r\n", "", "", "LIGHT_DIM", "-1"},
        {"CONFERENCE=-2\r\n", "", "", "CONFERENCE", "-2"},
        {"CONFERENCE=3\r\n", "", "", "CONFERENCE", nullptr},
        {"ACKBEEP=2\r\n", "", "", "ACKBEEP", nullptr},
        {"", "A_VAMODE=17\r\n", "", "VA", nullptr},
        {"", "EDITSTART=0\r\n", "", "EDITSTART", "", 14425},
    };
    for (bool four : {true, false})
        for (const Case& c : cases) {
            auto m = Build(Ini(c.device, c.silent, c.feature), four);
            const auto e = Find(*m, c.key);
            SCOPED_TRACE(std::string(c.device) + c.silent + (four ? " four" : " three"));
            if (!c.shown) {
                EXPECT_FALSE(e);
                continue;
            }
            ASSERT_TRUE(e);
            // Where shownId is set the expected text is taken from the language module, and the
            // empty string in the shown column is a filler.
            EXPECT_EQ(e->strValue, c.shownId ? Utils::LoadStringA(c.shownId) : QString(c.shown));
        }
}

TEST_F(KorvoConfig, LockValuesGiveSwitchAndAccess)
{
    struct Case
    {
        const char* lock;
        QString sw, access;
        bool accessGrey;
    };
    // A lock value joins two parts: the low four bits are the switch and the high four the access.
    // 17 is 16 + 1, switch on and access free; 1 is on but locked; 33 is 2 * 16 + 1, on with an
    // access part of 2, for which no choice exists.
    const Case cases[] = {
        {"17", on(), free(), false}, {"16", off(), free(), false}, {"1", on(), locked(), false},
        {"0", off(), locked(), false}, {"33", on(), "2", true}, // an access part without a choice stays as its number
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lock);
        auto m = Build(Ini("VA=1\r\n", QByteArray("A_VAMODE=") + c.lock + "\r\n"), true);
        const auto e = Find(*m, "VA");
        ASSERT_TRUE(e);
        EXPECT_EQ(e->strSwitch, c.sw);
        EXPECT_EQ(e->strAccess, c.access);
        EXPECT_EQ(e->bAccessReadOnly, c.accessGrey);
        EXPECT_TRUE(m->m_AuthorDataView.m_mapSilent.isEmpty()); // building uses the lock values up
    }
    // Without its lock value the switch and access cells are read-only.
    auto m = Build(Ini("VA=1\r\n", "EDITSTART=1\r\n"), true);
    EXPECT_TRUE(Find(*m, "VA")->bSwitchReadOnly);
    EXPECT_TRUE(Find(*m, "VA")->bAccessReadOnly);
    // Three columns: a locked access makes the value read-only; a free one leaves it editable.
    EXPECT_TRUE(Find(*Build(Ini("PRMODE=1\r\n", "A_PRMODE=1\r\n"), false), "PRMODE")->bValueReadOnly);
    // 17 has an access part of 1, which is free, while the 1 in the line before has an access part
    // of 0, which is locked. With no access column to show this, the lock appears as a value that
    // cannot be edited.
    EXPECT_FALSE(Find(*Build(Ini("PRMODE=1\r\n", "A_PRMODE=17\r\n"), false), "PRMODE")->bValueReadOnly);
}

TEST_F(KorvoConfig, PairsMakeOneRowNamedByThePlainKey)
{
    // In this pair the access sits in the low part of the A_ key, unlike the lock values above: 16
    // has a low part of 0 and shows as locked, 17 shows as free. The value comes from the plain
    // key, and the A_ key gets no row of its own.
    auto both = Build(Ini("", "A_MICMUTE=16\r\nMICMUTE=1\r\n"), true);
    ASSERT_TRUE(Find(*both, "MICMUTE"));
    EXPECT_FALSE(both->m_mapLockable.contains(NameOf("A_MICMUTE")));
    EXPECT_EQ(Find(*both, "MICMUTE")->strValue, on());
    EXPECT_EQ(Find(*both, "MICMUTE")->strAccess, locked());
    EXPECT_FALSE(Find(*both, "MICMUTE")->bValueReadOnly);

    auto onlyA = Build(Ini("", "A_MICMUTE=17\r\n"), true);
    ASSERT_TRUE(Find(*onlyA, "MICMUTE"));
    // With the A_ key alone there is no stored value to show or change, so the value cell is empty
    // and read-only while the access still appears.
    EXPECT_TRUE(Find(*onlyA, "MICMUTE")->strValue.isEmpty());
    EXPECT_TRUE(Find(*onlyA, "MICMUTE")->bValueReadOnly);
    EXPECT_EQ(Find(*onlyA, "MICMUTE")->strAccess, free());

    // An author's head modes show the default user's access, read-only.
    const QByteArray author = "HEAD_TPMODE=x\r\nA_HEAD_TPMODE=17\r\nHEAD_AUMODE=y\r\nA_HEAD_AUMODE=17\r\n";
    // The six strings are the default user's access values. The first belongs to HEAD_AUMODE and
    // overrides the author's own 17, so the cell is locked and grey; the empty ones leave the
    // author's values in force and editable.
    auto page = Build(Ini("", "", "", author), true, "USER2", {"16", "", "", "", "", ""});
    EXPECT_EQ(Find(*page, "HEAD_AUMODE")->strAccess, locked());
    EXPECT_TRUE(Find(*page, "HEAD_AUMODE")->bAccessReadOnly);
    EXPECT_EQ(Find(*page, "HEAD_TPMODE")->strAccess, free()); // none given: the author's own
    EXPECT_FALSE(Find(*page, "HEAD_TPMODE")->bAccessReadOnly);
    EXPECT_EQ(Find(*page, "HEAD_TPMODE")->strValue, "x");
}

TEST_F(KorvoConfig, CountryList)
{
    struct Case
    {
        const char* feature;
        const char* country;
        QStringList list;
    };
    // A comma at the end is ignored, but one at the start stays part of the first entry. The
    // stored COUNTRY is used only where F_COUNTRIES is present and empty; without that key the
    // list is just EN, even with COUNTRY=FR in the file.
    const Case cases[] = {
        {"F_COUNTRIES=EN,DE\r\n", "", {"EN", "DE"}},
        {"F_COUNTRIES=EN,DE,\r\n", "", {"EN", "DE"}},
        {"F_COUNTRIES=,DE\r\n", "", {",DE"}},
        {"F_COUNTRIES=\r\n", "COUNTRY=FR\r\n", {"FR"}},
        {"F_COUNTRIES=\r\n", "", {"EN"}},
        {"F_PIN=1\r\n", "", {"EN"}}, // features without a country list and no country: never empty
        {"", "COUNTRY=FR\r\n", {"EN"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.feature);
        auto m = Build(Ini(c.country, "", c.feature), true);
        EXPECT_EQ(m->m_arrCountry, c.list);
    }
    // A single country shows as text and its switch is read-only.
    auto m = Build(Ini("COUNTRY=DE\r\n", "A_COUNTRY=17\r\n", "F_COUNTRIES=DE\r\n"), true);
    EXPECT_TRUE(Find(*m, "COUNTRY")->bSwitchReadOnly);
    // COUNTRY is the only device setting in this file, so the first planned row is its row. With a
    // single entry there is nothing to choose from, and cell 1, the value, is planned as grey text
    // instead of a combo box.
    EXPECT_EQ(m->PlanLockable().first().cells[1].kind, Model::CellPlan::Grey);
}

// ---- rules ----

TEST_F(KorvoConfig, RulesForceAndLock)
{
    // "DSS" forces the encryption off and the coder to 12, all read-only.
    for (bool four : {true, false}) {
        // All three stored values disagree with the rule on purpose: the coder is 16 and the
        // encryption's switch part is on. Building the rows must already show the forced values,
        // before the user touches anything, and with either number of columns.
        auto m = Build(Ini("DSS=1\r\nREC_CRYPT=0\r\nCODER=16\r\n", "A_DSS=17\r\nA_REC_CRYPT=17\r\n"), four);
        const Entry crypt = *Find(*m, "REC_CRYPT");
        EXPECT_EQ(crypt.strValue, Utils::LoadStringA(14408));
        EXPECT_EQ(crypt.strSwitch, off());
        EXPECT_TRUE(crypt.bValueReadOnly && crypt.bSwitchReadOnly);
        EXPECT_EQ(Find(*m, "CODER")->strValue, "12");
        EXPECT_TRUE(Find(*m, "CODER")->bValueReadOnly);
    }
    // Encryption on forces "DSS Pro".
    auto pro = Build(Ini("DSS=1\r\nREC_CRYPT=2\r\n", "A_DSS=17\r\n"), true);
    // The encryption decides which way the rule works. Stored as 0 it yields to the format "DSS";
    // stored as on, here with 2, it wins and the stored format of 1 is shown as "DSS Pro".
    EXPECT_EQ(Find(*pro, "DSS")->strValue, "DSS Pro");
    EXPECT_TRUE(Find(*pro, "DSS")->bValueReadOnly);

    // Both beeps off: the warning beep's switch is on and cannot change.
    auto beeps = Build(Ini("WARNBEEP=0\r\nACKBEEP=0\r\n", ""), true);
    // The file has no lock value for the warning beep, so this switch text comes from the rule
    // alone.
    EXPECT_EQ(Find(*beeps, "WARNBEEP")->strSwitch, on());
    EXPECT_TRUE(Find(*beeps, "WARNBEEP")->bSwitchReadOnly);

    // The data list switched off turns the dictation data off.
    auto data = Build(Ini("DATALIST=1\r\nDICTDATA=1\r\n", "A_DATALIST=16\r\n"), true);
    // 16 has a low part of 0, which is switch off. That overrules both stored values of 1, first
    // for the data list and through it for the dictation data.
    EXPECT_EQ(Find(*data, "DATALIST")->strValue, off());
    EXPECT_EQ(Find(*data, "DICTDATA")->strValue, off());
    EXPECT_TRUE(Find(*data, "DICTDATA")->bValueReadOnly);

    // The sub-folder number pointing at the folder's own position: no folder, switch off and fixed.
    auto folder = Build(Ini("FOLDER=B\r\nSUBFOLDER=2\r\n", "A_FOLDER=17\r\n"), true);
    // B is the second letter and the sub-folder number is 2, so both mean the same position and
    // the folder is given up. With 3 in the example below the positions differ and B stays.
    EXPECT_EQ(Find(*folder, "FOLDER")->strValue, Utils::LoadStringA(CKorvoConfigModel::IDS_NO_FOLDER));
    EXPECT_EQ(Find(*folder, "FOLDER")->strSwitch, off());
    EXPECT_TRUE(Find(*folder, "FOLDER")->bSwitchReadOnly);
    auto other = Build(Ini("FOLDER=B\r\nSUBFOLDER=3\r\n", "A_FOLDER=17\r\n"), true);
    EXPECT_EQ(Find(*other, "FOLDER")->strValue, "B");
    // No folder entry is made for a sub-folder alone.
    auto alone = Build(Ini("SUBFOLDER=0\r\n", ""), true);
    EXPECT_FALSE(Find(*alone, "FOLDER"));

    // A switched-off country shows "EN".
    auto country = Build(Ini("COUNTRY=DE\r\n", "A_COUNTRY=0\r\n", "F_COUNTRIES=EN,DE\r\n"), true);
    EXPECT_EQ(Find(*country, "COUNTRY")->strValue, "EN");
}

// ---- read-back ----

TEST_F(KorvoConfig, ReadBackConvertsOnlyChangedCells)
{
    struct Case
    {
        const char* device;
        const char* silent;
        const char* key; // whose cell changes (nullptr: none)
        // Up to three new cell texts in the order value, switch, access; a null string leaves its
        // cell as it was shown.
        QStringList change;
        const char* section; // DEVICE or SILENT
        const char* writtenKey;
        const char* written; // nullptr: the key is absent
    };
    const QString none = Utils::LoadStringA(CKorvoConfigModel::IDS_NO_FOLDER);
    // Two rules show even when no cell changes: FOLLOW_DICT is kept within 0 and 5940, so 7000
    // becomes 5940 and -3 becomes 0, and DSS=1 without encryption turns coder 16 into 12. Other
    // untouched values survive although the screen cannot show them exactly, such as DSS=0. An
    // unknown text, the "x" for AUMODE, leaves the stored value. For 2147483647 just the low four
    // bits count, 15 * 16 + 1 = 241.
    const Case cases[] = {
        {"FOLLOW_DICT=7000\r\n", "", nullptr, {}, "DEVICE", "FOLLOW_DICT", "5940"},
        {"FOLLOW_DICT=-3\r\n", "", nullptr, {}, "DEVICE", "FOLLOW_DICT", "0"},
        {"FOLLOW_DICT=300\r\n", "", "FOLLOW_DICT", {"9000"}, "DEVICE", "FOLLOW_DICT", "5940"},
        {"DSS=1\r\n", "", "DSS", {"DSS Pro"}, "DEVICE", "DSS", "2"},
        {"DSS=2\r\n", "", "DSS", {"DSS"}, "DEVICE", "DSS", "1"},
        {"DSS=0\r\n", "", nullptr, {}, "DEVICE", "DSS", "0"},
        {"FOLDER=C\r\n", "", "FOLDER", {none.toLower()}, "DEVICE", "FOLDER", "0"},
        {"FOLDER=0\r\n", "", "FOLDER", {"B"}, "DEVICE", "FOLDER", "B"},
        {"FOLDER=G\r\n", "", nullptr, {}, "DEVICE", "FOLDER", "G"},
        {"VOLUME=0\r\n", "", nullptr, {}, "DEVICE", "VOLUME", "0"},
        {"VOLUME=0\r\n", "", "VOLUME", {"3"}, "DEVICE", "VOLUME", "3"},
        {"AUMODE=1\r\n", "", "AUMODE", {"x"}, "DEVICE", "AUMODE", "1"},
        {"TPMODE=1\r\n", "A_TPMODE=17\r\n", "TPMODE", {QString(), off()}, "SILENT", "A_TPMODE", "16"},
        {"TPMODE=1\r\n", "A_TPMODE=17\r\n", "TPMODE", {QString(), QString(), locked()}, "SILENT", "A_TPMODE", "1"},
        // A part outside its list counts as a nibble, whatever number it holds.
        {"TPMODE=1\r\n", "A_TPMODE=17\r\n", "TPMODE", {QString(), QString(), "2147483647"}, "SILENT", "A_TPMODE",
            "241"},
        {"TPMODE=1\r\n", "A_TPMODE=33\r\n", nullptr, {}, "SILENT", "A_TPMODE", "33"},
        {"PRMODE=5\r\n", "A_PRMODE=17\r\n", nullptr, {}, "DEVICE", "PRMODE", "5"},
        {"PRMODE=5\r\n", "A_PRMODE=17\r\n", "PRMODE", {off()}, "DEVICE", "PRMODE", "0"},
        {"", "EDITSTART=0\r\n", "EDITSTART", {Utils::LoadStringA(14424)}, "SILENT", "EDITSTART", "1"},
        {"", "MICMUTE=0\r\nA_MICMUTE=17\r\n", "MICMUTE", {on(), QString(), locked()}, "SILENT", "A_MICMUTE", "16"},
        {"", "MICMUTE=0\r\nA_MICMUTE=17\r\n", "MICMUTE", {on()}, "SILENT", "MICMUTE", "1"},
        {"", "A_MICMUTE=17\r\n", "MICMUTE", {QString(), QString(), locked()}, "SILENT", "MICMUTE", nullptr},
        {"", "A_INDEX=17\r\n", "A_INDEX", {QString(), off()}, "SILENT", "A_INDEX", "16"},
        {"VA=1\r\n", "", "VA", {off()}, "SILENT", "A_VAMODE", nullptr},
        {"DSS=1\r\n", "", "DSS", {"DSS Pro"}, "SILENT", "A_DSS", nullptr},
        {"DSS=1\r\nREC_CRYPT=0\r\nCODER=16\r\n", "", nullptr, {}, "DEVICE", "CODER", "12"},
        {"DSS=1\r\nREC_CRYPT=1\r\n", "", nullptr, {}, "DEVICE", "DSS", "2"},
    };
    for (bool four : {true, false})
        for (const Case& c : cases) {
            // Three columns have no access cell to change.
            if (!four && c.change.size() > 2) continue;
            SCOPED_TRACE(std::string(c.device) + c.silent + (c.key ? c.key : "") + (four ? " four" : " three"));
            auto m = Build(Ini(c.device, c.silent), four);
            // A copy taken before the read-back. Its key lists are compared afterwards, so that a
            // switch shown or changed without a lock value in the file cannot bring a new key into
            // being.
            const auto before = m->m_AuthorData;
            QMap<QString, QStringList> changes;
            if (c.key) changes.insert(NameOf(c.key), c.change);
            ReadBack(*m, changes);
            const auto& map
                = QByteArray(c.section) == "DEVICE" ? m->m_AuthorData.m_mapProperties : m->m_AuthorData.m_mapSilent;
            if (c.written)
                EXPECT_EQ(map.value(c.writtenKey), c.written);
            else
                EXPECT_FALSE(map.contains(c.writtenKey));
            // No key is ever added.
            EXPECT_EQ(m->m_AuthorData.m_mapProperties.keys(), before.m_mapProperties.keys());
            EXPECT_EQ(m->m_AuthorData.m_mapSilent.keys(), before.m_mapSilent.keys());
        }
}

TEST_F(KorvoConfig, ThreeColumnsTakeTheStoredAccess)
{
    auto m = Build(Ini("TPMODE=1\r\n", "A_TPMODE=17\r\n"), false);
    // Three columns have no access cell to read back, so the access part of the stored value is
    // remembered here by name. For 17 that is 1; with the switch turned off the new lock value is
    // 1 * 16 + 0 = 16.
    EXPECT_EQ(m->m_mapAccessIndex.value(NameOf("TPMODE")), 1);
    ReadBack(*m, {{NameOf("TPMODE"), {QString(), off()}}});
    EXPECT_EQ(m->m_AuthorData.m_mapSilent.value("A_TPMODE"), "16");
}

TEST_F(KorvoConfig, NamesSortByTheirBytes)
{
    // The order goes by character codes, not by the alphabet of a language: capital Z comes before
    // small a, the A-umlaut after z, and a name before a longer one that starts with it.
    EXPECT_LT(Model::CompareNames("Zeta", "alpha"), 0);
    EXPECT_GT(Model::CompareNames(QString::fromUtf8("\u00c4b"), "zz"), 0);
    EXPECT_LT(Model::CompareNames("ab", "abc"), 0);
    EXPECT_EQ(Model::CompareNames("ab", "ab"), 0);
    Model::CContainer source;
    for (const char* n : {"b", "B", "a", "\xc3\x84"}) {
        Entry e;
        e.strName = QString::fromUtf8(n);
        source.insert(e.strName, e);
    }
    // The sorted container runs backwards, from the greatest name to the smallest, whereas the
    // lists on the page ascend. Code that goes through it must allow for that.
    Model::CSortedContainer sorted;
    Model::SortItems(source, sorted);
    QStringList order;
    for (const auto& e : sorted) order << e.strName;
    EXPECT_EQ(order, (QStringList {QString::fromUtf8("\u00c4"), "b", "a", "B"})); // greatest first
}

// ---- language modules ----

TEST_F(KorvoConfig, EveryModuleGivesTheSettingsDistinctNames)
{
    // Ids are gathered in a set, so several table rows that share one name count once. Rows
    // without a name, or from sections other than these three, are left out.
    std::set<unsigned> ids;
    for (int i = 0; i < CKorvoProperties::s_NumProperties; ++i) {
        const CKorvoProperty& row = CKorvoProperties::s_Properties[i];
        const QByteArray section = row.IniSection();
        if (row.UIName() != 0 && (section == "DEVICE" || section == "SILENT" || section == "FEATURE"))
            ids.insert(row.UIName());
    }
    ASSERT_FALSE(ids.empty());
    for (const char* file : {"/Resource.rcc", "/Resource_DE.rcc"}) {
        SCOPED_TRACE(file);
        auto lang = platform::ResourceModule::open(testsupport::binaryDir() + file);
        ASSERT_TRUE(lang);
        QMap<QString, unsigned> seen;
        for (unsigned id : ids) {
            // The module is passed explicitly, so each language is checked without changing the
            // current one. The names have to differ because the model uses them as keys, and two
            // settings with the same text would fall together into one row.
            const QString text = Utils::LoadStringA(lang.get(), id);
            EXPECT_FALSE(text.isEmpty()) << id;
            EXPECT_FALSE(seen.contains(text)) << id << " and " << seen.value(text) << ": " << qPrintable(text);
            seen.insert(text, id);
        }
    }
}

// ---- the page ----

struct KorvoPage : KorvoConfig
{
    // Runs real pages inside a real sheet. The sheet is given plain pointers to the pages, which
    // this fixture owns, so the sheet has to be destroyed before them.
    std::unique_ptr<CPropertySheet> sheet;
    std::vector<std::unique_ptr<CKorvoConfigDlg>> pages;

    // Reads the section from the file at conf, so a test writes the file before calling this. The
    // sheet is made with the first page and used again for later ones. The returned reference
    // stays valid when more pages are added, since the vector moves the owning pointers and not
    // the pages.
    CKorvoConfigDlg& AddPage(bool four, const QString& section = "DEFAULT_USER")
    {
        CMMCContainer::CDataMap data;
        CMMCContainer::DataFromIni(conf, data);
        auto page = std::make_unique<CKorvoConfigDlg>(four);
        page->m_strIniPath = conf;
        page->m_bAHeadFromData = section == "DEFAULT_USER";
        page->SetAuthorData(data.value(section));
        if (!sheet) sheet = std::make_unique<CPropertySheet>(QStringLiteral("Settings"));
        sheet->AddPage(page.get());
        pages.push_back(std::move(page));
        return *pages.back();
    }
    void Open()
    {
        ASSERT_TRUE(sheet->Create());
        // Lets events that were queued while the sheet was being created be handled before a test
        // looks at the lists.
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        // The order must stay: close the sheet, destroy it, then free the pages it points to. The
        // base comes last because it takes away the language module and the prompt sink.
        if (sheet) sheet->done(0);
        sheet.reset();
        pages.clear();
        KorvoConfig::TearDown();
    }
    static int Row(CXListCtrl& list, const QString& name)
    {
        // Finds a row by its shown name and returns -1 when there is none. Row numbers hold only
        // until the next rebuild, so the tests ask again before each use.
        for (int i = 0; i < list.GetItemCount(); ++i)
            if (list.GetItemText(i, 0) == name) return i;
        return -1;
    }
    static QStringList Names(CXListCtrl& list)
    {
        QStringList names;
        for (int i = 0; i < list.GetItemCount(); ++i) names << list.GetItemText(i, 0);
        return names;
    }
    // The user closes a combo cell on another entry.
    static void Pick(CXListCtrl& list, int row, int column, const QString& text)
    {
        // Setting the text does not by itself tell the page about a choice, so the signal of a
        // closed combo box is sent by hand. The events are handled afterwards so that a rebuild of
        // the lists is finished before the test goes on.
        list.SetItemText(row, column, text);
        emit list.WM_XLISTCTRL_COMBO_OK(row, column);
        QCoreApplication::processEvents();
    }
};

TEST_F(KorvoPage, OkOnAnUnchangedPageKeepsTheFile)
{
    struct Case
    {
        const char* what;
        QByteArray ini;
        QString section;
        bool four;
    };
    // A consistent profile: "DSS" with encryption and its switch off, as the recorder keeps it.
    const QByteArray profile = DefaultProfile(
        "VOLUME=0\r\nAUMODE=1\r\nLIGHT_DIM=-1\r\n", "A_REC_CRYPT=16\r\nA_FOLDER=32\r\nA_DSS=33\r\nA_VAMODE=5\r\n");
    // Several of these values have no matching choice: country XX, folder Q, a PRMODE of -1 and an
    // access part of 2 in A_TPMODE. They must come through OK exactly as they are, not replaced by
    // what the cells happen to show.
    const QByteArray author = Ini("", "", "F_COUNTRIES=EN,DE\r\n",
        "VOLUME=0\r\nAUMODE=1\r\nTPMODE=1\r\nA_TPMODE=33\r\nPRMODE=-1\r\nCOUNTRY=XX\r\nA_COUNTRY=1\r\nFOLDER=Q\r\n"
        "MICMUTE=1\r\nA_MICMUTE=17\r\nHEAD_AUMODE=abc\r\nA_HEAD_AUMODE=17\r\n");
    const Case cases[] = {
        {"profile, four columns", profile, "DEFAULT_USER", true},
        {"profile, three columns", profile, "DEFAULT_USER", false},
        {"author, four columns", author, "USER2", true},
        {"author, three columns", author, "USER2", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(testsupport::writeFile(conf, c.ini));
        CKorvoConfigDlg& page = AddPage(c.four, c.section);
        // The page shows these default-user access values in place of the author's own.
        // A_HEAD_AUMODE is 17 in the file against the 16 given here, and the 17 must still be
        // there afterwards.
        if (c.section != "DEFAULT_USER") page.SetAHeadValues("16", "16", "16", "16", "16", "");
        Open();
        ASSERT_TRUE(page.IsCreated());
        EXPECT_GT(page.m_listLockable.GetItemCount(), 0);
        ASSERT_TRUE(sheet->PressButton(CPropertySheet::PSBTN_OK));
        const QByteArray after = testsupport::readFile(conf);
        EXPECT_EQ(after, c.ini);
        // The comparison above has already failed at this point. The loops name the differing
        // lines in both directions, which is easier to read than two whole files.
        if (after != c.ini) {
            const QList<QByteArray> a = after.split('\n'), b = c.ini.split('\n');
            for (const QByteArray& line : a)
                if (!b.contains(line)) ADD_FAILURE() << "written: " << line.constData();
            for (const QByteArray& line : b)
                if (!a.contains(line)) ADD_FAILURE() << "was: " << line.constData();
        }
        EXPECT_TRUE(sink.prompts().isEmpty());
        // The sheet goes first because it still points to the page; the next case then starts with
        // a new sheet.
        sheet.reset();
        pages.clear();
    }
}

TEST_F(KorvoPage, RowsAscendAndTriggersRebuild)
{
    ASSERT_TRUE(testsupport::writeFile(conf,
        Ini("WARNBEEP=1\r\nACKBEEP=1\r\nCLOCKVIEW=1\r\nVOLUME=4\r\nDSS=2\r\nREC_CRYPT=0\r\n",
            "A_CLOCKVIEW=17\r\nA_DSS=17\r\nA_REC_CRYPT=17\r\n", "F_PIN=1\r\nF_INDEX=0\r\n")));
    CKorvoConfigDlg& page = AddPage(true);
    Open();
    CXListCtrl& list = page.m_listLockable;
    for (CXListCtrl* l : {&page.m_listLockable, &page.m_listPlain, &page.m_listFeatures}) {
        const QStringList names = Names(*l);
        ASSERT_FALSE(names.isEmpty());
        // Strictly less, so the check also rules out the same name appearing twice in a list.
        for (int i = 1; i < names.size(); ++i) EXPECT_LT(Model::CompareNames(names[i - 1], names[i]), 0);
    }
    EXPECT_EQ(list.GetColumns(), 4);

    const QString warn = NameOf("WARNBEEP"), ack = NameOf("ACKBEEP"), clock = NameOf("CLOCKVIEW");
    // A choice that is no trigger waits for OK.
    Pick(list, Row(list, clock), 1, off());
    EXPECT_EQ(page.m_AuthorData.m_mapProperties.value("CLOCKVIEW"), "1");
    // The new text stands in the cell, but the author data still has the old value: an ordinary
    // choice is read back only with OK or with the next rebuild.
    EXPECT_EQ(list.GetItemText(Row(list, clock), 1), off());

    // The warning beep turned off, then the confirmation beep: the page rebuilds and fixes the switch.
    Pick(list, Row(list, warn), 1, off());
    EXPECT_EQ(page.m_AuthorData.m_mapProperties.value("WARNBEEP"), "0");
    EXPECT_EQ(page.m_AuthorData.m_mapProperties.value("CLOCKVIEW"), "0"); // read back with the rebuild
    Pick(list, Row(list, ack), 1, off());
    // Column 2 is the switch. With both beeps off the rule turns it on, and a cell without a combo
    // array offers the user no choice.
    EXPECT_EQ(list.GetItemText(Row(list, warn), 2), on());
    EXPECT_EQ(list.GetComboArray(Row(list, warn), 2), nullptr);

    // Format "DSS" forces the encryption and the coder.
    const QString dss = NameOf("DSS"), crypt = NameOf("REC_CRYPT");
    Pick(list, Row(list, dss), 1, "DSS");
    EXPECT_EQ(list.GetItemText(Row(list, crypt), 2), off());
    EXPECT_EQ(list.GetComboArray(Row(list, crypt), 1), nullptr);

    // The access column of a trigger only updates its entry.
    QTreeWidgetItem* item = list.topLevelItem(Row(list, dss));
    Pick(list, Row(list, dss), 3, locked());
    EXPECT_EQ(page.m_mapLockable.value(dss).strAccess, locked());
    EXPECT_EQ(list.topLevelItem(Row(list, dss)), item);
    EXPECT_EQ(page.m_AuthorData.m_mapSilent.value("A_DSS"), "17");

    ASSERT_TRUE(sheet->PressButton(CPropertySheet::PSBTN_OK));
    CMMCContainer::CDataMap data;
    CMMCContainer::DataFromIni(conf, data);
    const auto& written = data.value("DEFAULT_USER");
    EXPECT_EQ(written.m_mapProperties.value("DSS"), "1");
    EXPECT_EQ(written.m_mapProperties.value("WARNBEEP"), "0");
    EXPECT_EQ(written.m_mapProperties.value("ACKBEEP"), "0");
    // 17 with its access locked loses the 16 and keeps the switch: 1. The encryption's lock value
    // goes the other way, from 17 to 16, because the format "DSS" forced its switch off.
    EXPECT_EQ(written.m_mapSilent.value("A_DSS"), "1");
    EXPECT_EQ(written.m_mapSilent.value("A_REC_CRYPT"), "16");
    EXPECT_EQ(written.m_mapProperties.value("VOLUME"), "4");
    // The warning beep's switch was shown as on by the rule, but the file never had a lock value
    // for it, and saving must not add one.
    EXPECT_FALSE(written.m_mapSilent.contains("A_WARNBEEP"));
}

TEST_F(KorvoPage, ThreeColumnsShowNoAccessColumn)
{
    ASSERT_TRUE(testsupport::writeFile(conf, Ini("TPMODE=1\r\nGRMODE=1\r\n", "A_TPMODE=1\r\nA_GRMODE=17\r\n")));
    CKorvoConfigDlg& page = AddPage(false);
    Open();
    CXListCtrl& list = page.m_listLockable;
    EXPECT_EQ(list.GetColumns(), 3);
    // A locked setting cannot be changed; a free one can.
    EXPECT_EQ(list.GetComboArray(Row(list, NameOf("TPMODE")), 1), nullptr);
    // The list hands out a pointer to the page's own array of choices, so comparing addresses
    // shows which set of choices the cell offers.
    EXPECT_EQ(list.GetComboArray(Row(list, NameOf("GRMODE")), 1), &page.m_arrMode4);
    EXPECT_EQ(list.GetComboArray(Row(list, NameOf("GRMODE")), 2), &page.m_arrOnOff);
}

TEST_F(KorvoPage, APageNeverShownWritesNothing)
{
    // The author's 7000 lies above the limit of 5940 and would be cut down if the second page were
    // read back. An unchanged file therefore shows that the page was left out.
    const QByteArray ini = Ini("FOLLOW_DICT=300\r\n", "A_FOLLOW_DICT=17\r\n", "", "FOLLOW_DICT=7000\r\n");
    ASSERT_TRUE(testsupport::writeFile(conf, ini));
    CKorvoConfigDlg& first = AddPage(true);
    CKorvoConfigDlg& second = AddPage(true, "USER2");
    Open();
    EXPECT_TRUE(first.IsCreated());
    EXPECT_FALSE(second.IsCreated());
    ASSERT_TRUE(sheet->PressButton(CPropertySheet::PSBTN_OK));
    EXPECT_EQ(testsupport::readFile(conf), ini);
}

TEST_F(KorvoPage, AFileThatCannotBeWrittenKeepsTheSheetOpen)
{
    ASSERT_TRUE(testsupport::writeFile(conf, Ini("VOLUME=4\r\n", "")));
    CKorvoConfigDlg& page = AddPage(true);
    // The card's copy went away and a file took the folder's name.
    const QString blocked = dir.file("gone");
    // A plain file standing where a folder is needed makes the write fail whatever rights the test
    // runs with, which taking away permissions would not do for an administrator.
    ASSERT_TRUE(testsupport::writeFile(blocked, "x"));
    // The path is changed after AddPage has loaded the settings from the real file, so the page
    // has rows to show and only the writing goes wrong.
    page.m_strIniPath = blocked + "/HVConf.ini";
    Open();
    // PressButton succeeds because the button could be pressed; the failed write shows in the
    // sheet staying open and in a single warning that names the user and the file.
    ASSERT_TRUE(sheet->PressButton(CPropertySheet::PSBTN_OK));
    EXPECT_TRUE(sheet->isVisible());
    ASSERT_EQ(sink.prompts().size(), 1);
    EXPECT_EQ(sink.last().kind, "warning");
    EXPECT_TRUE(sink.last().text.contains(QString::fromUtf8("J\u00fcrgen M\u00fcller")));
    EXPECT_TRUE(sink.last().text.contains(QStringLiteral("HVConf.ini")));
}

TEST_F(KorvoPage, NothingTheFileTakesIsNoFailure)
{
    // The writer passes over a number setting holding text; that alone is no failed write.
    const QByteArray ini = Ini("VOLUME=4\r\n", "", "", "VOLUME=loud\r\n");
    ASSERT_TRUE(testsupport::writeFile(conf, ini));
    AddPage(true, "USER2");
    Open();
    ASSERT_TRUE(sheet->PressButton(CPropertySheet::PSBTN_OK));
    // The sheet closes without a message, in contrast to the test above: passing over a value is
    // not treated as an error, and the text in the file stays as it was.
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_TRUE(sink.prompts().isEmpty());
    EXPECT_EQ(testsupport::readFile(conf), ini);
}

} // namespace
