// Arbitrary configuration files through the profile reader, then the recorder settings page's building,
// rules and read-back of every profile in both layouts, with cells changed to arbitrary choices and
// texts, and a rebuild: nothing crashes and the read-back never adds a key to a profile.
// Smoke inputs: 3000
#include "cards/CKorvoProperties.h"
#include "cards/CMMCContainer.h"
#include "devconfig/CKorvoConfigModel.h"
#include "fuzz/FuzzText.h"
#include "platform/ResourceModule.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

// Each input becomes an ini file, taken byte for byte or composed from known keys and values,
// which DataFromIni splits into profiles. Exercise then takes every profile through a
// CKorvoConfigModel once per layout: it builds the lists, plans the rows, and reads back cell
// texts that Cells has partly replaced. Reader supplies all choices from the input bytes, so a
// given input replays the same way. A failed check traps, which the fuzzer records as a crash.
void check(bool ok)
{
    if (!ok) __builtin_trap();
}

// Cursor over bytes it does not own. Past the end next() gives 0 instead of failing, so callers
// need no length checks.
struct Reader
{
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    bool empty() const { return pos >= size; }
    uint8_t next() { return pos < size ? data[pos++] : 0; }
};

// Built once from the non-special rows of the property table, each key listed once. The last extra
// entry is empty and produces a line that begins with the equals sign.
QStringList& Keys()
{
    static QStringList keys = [] {
        QStringList list;
        for (int i = 0; i < CKorvoProperties::s_NumProperties; ++i) {
            const CKorvoProperty& row = CKorvoProperties::s_Properties[i];
            if (!row.IsSpecial() && !list.contains(QLatin1String(row.IniKey()))) list << QLatin1String(row.IniKey());
        }
        list << "UNKNOWN"
             << "a_micmute"
             << "A_"
             << "";
        return list;
    }();
    return keys;
}

// Mixes plain numbers with edge cases: 4294967296 is one more than 32 unsigned bits hold, " 12"
// has a leading blank, and "x=y" puts a second equals sign on the line.
const char* const kValues[] = {"0", "1", "2", "3", "4", "7", "15", "16", "17", "32", "33", "255", "-1", "-3", "7000",
    "5940", "DSS", "DSS Pro", "EN,DE", ",DE", "EN,", "", "abc", "4294967296", " 12", "C", "x=y"};
const char* const kSections[] = {"DEVICE", "SILENT", "FEATURE", "AUTHORLIST", "USER2", "USER3", "user9", "OTHER"};

// A configuration file made of the table's keys and interesting values, chosen by the input.
QByteArray Structured(Reader& r)
{
    QByteArray text;
    while (!r.empty()) {
        const uint8_t op = r.next();
        // The remainder picks the line: 0 a section, 1 a NAME entry, 2 and 3 a key with a listed
        // value, 4 a key with a number.
        if (op % 5 == 0) {
            text += QByteArray("[") + kSections[r.next() % std::size(kSections)] + "]\r\n";
        } else if (op % 5 == 1) {
            text += "NAME" + QByteArray::number(r.next() % 4) + "=Name " + QByteArray::number(op) + ",ID\r\n";
        } else {
            const QString& key = Keys()[r.next() % Keys().size()];
            QByteArray value = kValues[r.next() % std::size(kValues)];
            // The listed value has already used up its byte, so this case takes four bytes in all.
            // With op 9 and a last byte of 0xFD the value is -3.
            if (op % 5 == 4) value = QByteArray::number(int(int8_t(r.next())));
            text += key.toLatin1() + "=" + value + "\r\n";
        }
    }
    return text;
}

// Returns one row per plan, in plan order, starting from the texts the plan shows.
QList<CKorvoConfigModel::CellTexts> Cells(const QList<CKorvoConfigModel::RowPlan>& plans, Reader& r)
{
    QList<CKorvoConfigModel::CellTexts> rows;
    for (const CKorvoConfigModel::RowPlan& p : plans) {
        CKorvoConfigModel::CellTexts t {p.name, p.cells[1].Shown(), p.cells[2].Shown(), p.cells[3].Shown()};
        QString* cells[] = {&t.value, &t.sw, &t.access};
        for (int c = 0; c < 3; ++c) {
            const uint8_t b = r.next();
            // A byte divisible by 3 changes the cell. Exhausted input reads as 0, so all remaining
            // cells change too: a filled combo takes its first entry, other cells take "0".
            if (b % 3 != 0) continue;
            const CKorvoConfigModel::CellPlan& plan = p.cells[size_t(c + 1)];
            // A combo gets only texts from its own list. The emptiness test also keeps the modulo
            // from dividing by zero; a combo without entries falls through to the free values.
            if (plan.kind == CKorvoConfigModel::CellPlan::Combo && plan.list && !plan.list->isEmpty())
                *cells[c] = plan.list->at(int(r.next()) % plan.list->size());
            else
                *cells[c] = QString::fromLatin1(kValues[r.next() % std::size(kValues)]);
        }
        rows << t;
    }
    return rows;
}

void Exercise(const CMMCContainer::CAuthorData& profile, bool four, Reader& r)
{
    CKorvoConfigModel m(four);
    m.SetAuthorData(profile);
    // Profiles from other sections get six head values from the input, which uses six bytes before
    // the first cell choice.
    m.m_bAHeadFromData = profile.m_strSection == QLatin1String("DEFAULT_USER");
    if (!m.m_bAHeadFromData) {
        QString head[6];
        for (QString& h : head) h = QString::fromLatin1(kValues[r.next() % std::size(kValues)]);
        m.SetAHeadValues(head[0], head[1], head[2], head[3], head[4], head[5]);
    }
    // Taken after the head values are set, so any key that step adds belongs to the baseline. Both
    // rounds compare against these same lists.
    const QStringList deviceKeys = m.m_AuthorData.m_mapProperties.keys();
    const QStringList silentKeys = m.m_AuthorData.m_mapSilent.keys();
    for (int round = 0; round < 2; ++round) {
        // The second round rebuilds from a model that has already read back changed cells.
        if (round > 0) m.RefillView();
        m.InitUIContainerList();
        check(m.m_AuthorDataView.m_mapSilent.isEmpty());
        m.ReshuffleUIContainerList();
        CKorvoConfigModel::SortItems(m.m_mapLockable, m.m_mapLockableSorted);
        CKorvoConfigModel::SortItems(m.m_mapPlain, m.m_mapPlainSorted);
        CKorvoConfigModel::SortItems(m.m_mapFeatures, m.m_mapFeaturesSorted);
        m.PlanFeatures();
        const auto lockable = m.PlanLockable();
        const auto plain = m.PlanPlain();
        m.NoteShown(lockable, true);
        m.NoteShown(plain, false);
        m.LoadAuthorData(Cells(lockable, r), true);
        m.LoadAuthorData(Cells(plain, r), false);
        // Only the keys are compared, since the changed cells may alter values.
        check(m.m_AuthorData.m_mapProperties.keys() == deviceKeys);
        check(m.m_AuthorData.m_mapSilent.keys() == silentKeys);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The directory and the resource module last for the whole process; each input overwrites the
    // same ini file.
    static QTemporaryDir dir;
    static std::unique_ptr<platform::ResourceModule> module = [] {
        const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
        auto m = platform::ResourceModule::open(QFileInfo(exe).absolutePath() + QStringLiteral("/Resource.rcc"));
        check(m != nullptr); // without the names nothing would be built
        platform::ResourceModule::setCurrent(m.get());
        return m;
    }();
    check(dir.isValid());

    Reader r {data, size};
    // A first byte with its low three bits clear, such as 0x08, makes the rest the file itself.
    // Otherwise the rest steers Structured.
    const bool raw = size > 0 && (data[0] & 7) == 0;
    if (size > 0) r.next();
    const QByteArray text
        = raw ? QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1)) : Structured(r);
    const QString path = dir.filePath(QStringLiteral("HVConf.ini"));
    QFile f(path);
    check(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
    // Closing flushes the buffered bytes before DataFromIni opens the file by its path.
    f.close();

    CMMCContainer::CDataMap profiles;
    CMMCContainer::DataFromIni(path, profiles);
    // The cell changes take their choices from the same input again.
    for (const CMMCContainer::CAuthorData& profile : profiles)
        for (bool four : {true, false}) {
            // A fresh reader for each layout keeps its choices independent of how many bytes the
            // previous run used.
            Reader choices {data, size};
            Exercise(profile, four, choices);
        }
    return 0;
}
