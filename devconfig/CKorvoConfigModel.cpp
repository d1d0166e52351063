/*
 * Turns one author's stored properties into rows for three lists and turns edited cells back into
 * stored text. SetAuthorData fills two copies: m_AuthorData receives the edits, while
 * m_AuthorDataView is the source for building rows and is partly used up by it.
 * InitUIContainerList builds entries keyed by their displayed name, ReshuffleUIContainerList
 * applies the dependency rules to them, SortItems orders them and the Plan methods choose a cell
 * kind for each. NoteShown then records what the cells show, and LoadAuthorData compares against
 * that and against the entries as first built, so untouched settings keep their stored text.
 */
#include "devconfig/CKorvoConfigModel.h"

#include "base/UtilsStrings.h"
#include "cards/CKorvoProperties.h"
#include "platform/TextCodec.h"

#include <cstring>

namespace {

using namespace KorvoProperty;

// Keys whose change can alter other rows. IsTrigger compares against their displayed names, and a
// new rule in ReshuffleUIContainerList that depends on another key needs an entry here as well.
const char* const kTriggers[] = {"DATALIST", "WARNBEEP", "ACKBEEP", "FOLDER", "SUBFOLDER", "TPMODE", "WTMODE", "GRMODE",
    "DSS", "REC_CRYPT", "A_WORKFLOW", "PRMODE", "A_INDEX", "A_DELETE", "A_FORMATTING", "COUNTRY", "VA", "TRANSCRIPTION",
    "RESETCOUNTER"};

// The name id whose row gets no switch in AddDevice, whatever its lock value holds.
constexpr unsigned kPinPukName = 14188;
// Upper bound for FOLLOW_DICT on the way back. The edit cell takes four characters, so 9999 can be
// typed and is stored as 5940.
constexpr int kFollowDictMax = 5940;

// The stored value as a decimal number; a text that is no number counts 0.
int Number(const QString& text)
{
    qint32 v = 0;
    return CKorvoProperty::ParseLong(text, v) ? int(v) : 0;
}

// A row with property -1 stands for no match. AddDevice uses this to tell that a name has no
// SILENT companion.
bool IsNone(const CKorvoProperty& row)
{
    return row.Property() == KorvoPropertyEnum(-1);
}

// Compares without regard to case, unlike the maps of stored keys, which are searched by exact
// text.
bool KeyIs(const CKorvoProperty& row, const char* key)
{
    return qstricmp(row.IniKey(), key) == 0;
}

// The partner of a key of a pair: "A_" in front, or taken away.
QString PairPartner(const QString& key)
{
    // MICMUTE gives A_MICMUTE and the other way round, so either half of a pair leads to the
    // other.
    return key.startsWith(QLatin1String("A_")) ? key.mid(2) : QStringLiteral("A_") + key;
}

// The order of the ids matters: an entry's position in the resulting list is what gets compared
// with, and written as, the stored number.
QStringList Loaded(std::initializer_list<unsigned> ids)
{
    QStringList list;
    for (unsigned id : ids) list << Utils::LoadStringA(id);
    return list;
}

} // namespace

// Static, so all pages of this class share one set of column parameters.
std::array<CKorvoConfigModel::CColumnParams, 4> CKorvoConfigModel::m_ColumnParams {};

// The text a cell displays. A combo whose text is not in its list has position -1 and shows blank,
// which is why LoadAuthorData treats an unchanged blank as the entry's own text rather than as an
// empty value.
QString CKorvoConfigModel::CellPlan::Shown() const
{
    switch (kind) {
    case Grey:
    case Edit: return text;
    case Combo: return list && position >= 0 && position < list->size() ? list->at(position) : QString();
    case None: break;
    }
    return QString();
}

// Fills the choice lists once. GetValue and GetIndex translate between positions and texts, so
// inserting or reordering an entry changes what stored numbers mean.
CKorvoConfigModel::CKorvoConfigModel(bool fourColumns)
    : m_bFourColumns(fourColumns)
{
    m_arrMode4 = Loaded({14408, 14409, 14410, 14411});
    m_arrMode3 = Loaded({14408, 14409, 14410});
    m_arrOnOff = Loaded({14408, 14409});
    // Position 0 means no folder and A to F take positions 1 to 6. Rule 4 of
    // ReshuffleUIContainerList compares the SUBFOLDER number with these positions.
    m_arrFolder = Loaded({IDS_NO_FOLDER});
    m_arrFolder << "A"
                << "B"
                << "C"
                << "D"
                << "E"
                << "F";
    // The stored number is one higher than the position here: 1 is DSS and 2 is DSS Pro. AddDevice
    // subtracts the one and Convert adds it again.
    m_arrFormat << "DSS"
                << "DSS Pro";
    m_arrAccess = Loaded({14417, 14416});
    m_arrConference = Loaded({14420, 14421, 14422});
    for (int i = 1; i <= 10; ++i) m_arrVolume << QString::asprintf("%d", i);
    m_arrLightTime << "0"
                   << "15"
                   << "30";
    m_arrStandby << "0"
                 << "5"
                 << "15"
                 << "30";
    m_arrFastPlay << "100"
                  << "150";
    m_arrCoder << "12"
               << "16";
    m_arrEditStart = Loaded({14425, 14424});
    m_arrUsbConnect = Loaded({14418, 14419});
    // The same two strings as positions 2 and 3 of m_arrMode4, which is why AddDevice subtracts 2
    // from the stored AUMODE before looking in this list.
    m_arrAuthorMode = Loaded({14410, 14411});
    m_arrLightDim = Loaded({14226, 14227, 14228});
    LoadUINames();
}

// Both copies start from the same data. Passing in one of the model's own copies does nothing at
// all; to carry edits over to the view, use RefillView.
void CKorvoConfigModel::SetAuthorData(const CMMCContainer::CAuthorData& data)
{
    if (&data == &m_AuthorData || &data == &m_AuthorDataView) return;
    m_AuthorData.MergeFrom(data);
    m_AuthorDataView.MergeFrom(data);
}

// Texts that replace the stored lock value of certain pairs in AddSilent, and only while
// m_bAHeadFromData is false. An empty text leaves the stored value in force. They must be set
// before InitUIContainerList, because the rows are built there.
void CKorvoConfigModel::SetAHeadValues(const QString& auMode, const QString& tpMode, const QString& grMode,
    const QString& wtMode, const QString& micMute, const QString& pinPuk)
{
    m_strAHeadAuMode = auMode;
    m_strAHeadTpMode = tpMode;
    m_strAHeadGrMode = grMode;
    m_strAHeadWtMode = wtMode;
    m_strAHeadMicMute = micMute;
    m_strAHeadPinPuk = pinPuk;
}

// Several property rows can share one name id, so each string is loaded once. Id 0 means the
// property has no name and therefore no row.
void CKorvoConfigModel::LoadUINames()
{
    m_mapUIText.clear();
    for (int i = 0; i < CKorvoProperties::s_NumProperties; ++i) {
        const unsigned id = CKorvoProperties::s_Properties[i].UIName();
        if (id != 0 && !m_mapUIText.contains(id)) m_mapUIText.insert(id, Utils::LoadStringA(id));
    }
}

// An empty result for id 0 or an unknown id is the signal to callers to build no row.
QString CKorvoConfigModel::Name(unsigned id) const
{
    return id == 0 ? QString() : m_mapUIText.value(id);
}

// The entry maps are keyed by displayed name, not by ini key, so any rule that speaks of a key has
// to go through here first.
QString CKorvoConfigModel::NameOfKey(const char* key) const
{
    return Name(CKorvoProperties::GetNext(key, FirstRowOfKey).UIName());
}

// Exact, case-sensitive match; -1 when the text is not in the list.
int CKorvoConfigModel::GetIndex(const QStringList& list, const QString& text)
{
    return int(list.indexOf(text));
}

// The limit max can be tighter than the list. With max 0 and fallback 1 on the on/off list, 0
// gives the first entry and every other number the second. A fallback outside the list gives an
// empty text.
QString CKorvoConfigModel::GetValue(const QStringList& list, int index, int max, int fallback)
{
    if (index >= 0 && index <= max && index < list.size()) return list.at(index);
    return fallback >= 0 && fallback < list.size() ? list.at(fallback) : QString();
}

// Widths are counted in characters and only grow. Counter 0 holds lockable names, 1 plain names, 2
// feature names, and 3 is shared by the values of features and plain rows. The counter is not
// checked, so it must be a valid index.
void CKorvoConfigModel::Widen(int counter, const QString& text)
{
    m_nColumnWidth[size_t(counter)] = qMax(m_nColumnWidth[size_t(counter)], int(text.size()));
}

// Splits a lock number into its low nibble, the switch, and its high nibble, the access. 17 is 1
// and 1, the second entry of both lists; 32 is switch 0 with access 2, which has no list entry and
// is shown as the text 2. Bits above the lowest eight are ignored.
CKorvoConfigModel::Lock CKorvoConfigModel::DecodeLock(const QString& text) const
{
    const unsigned v = unsigned(Number(text));
    const unsigned low = v & 0x0Fu, high = (v & 0xF0u) >> 4;
    Lock lock;
    lock.decoded = true;
    // A low nibble above 1 leaves the switch text empty, and the caller decides what to show
    // instead.
    if (low <= 1) lock.sw = m_arrOnOff[int(low)];
    if (high <= 1) {
        lock.access = m_arrAccess[int(high)];
    } else {
        // No choice for it: shown as the number and kept as stored.
        lock.access = QString::number(high);
        lock.accessOutOfList = true;
    }
    return lock;
}

// Splits a comma-separated list, so DE,EN gives two entries. An empty value leaves the present
// list alone, and a trailing comma adds no empty entry.
void CKorvoConfigModel::FillCountries(const QString& value)
{
    if (!value.isEmpty()) m_arrCountry.clear();
    QString rest = value;
    while (!rest.isEmpty()) {
        const qsizetype comma = rest.indexOf(u',');
        // Covers both no further comma and a comma in front; in either case the rest goes in as a
        // single entry, which also ends the loop.
        if (comma <= 0) {
            m_arrCountry << rest;
            break;
        }
        m_arrCountry << rest.left(comma);
        rest = rest.mid(comma + 1);
    }
}

// The order of the three passes matters. Features come first because they can supply the country
// list that AddDevice needs. Device properties come next and take their lock companions out of the
// silent map, so that the last pass makes rows only from what is left there.
void CKorvoConfigModel::InitUIContainerList()
{
    CMMCContainer::CAuthorData& view = m_AuthorDataView;
    // Without features the list is EN alone. The later step that takes the stored COUNTRY
    // therefore applies only when there are features but none of them gave a country.
    if (view.m_mapFeatures.isEmpty() && m_arrCountry.isEmpty()) m_arrCountry << "EN";

    bool countriesDone = false;
    const QString countriesName = NameOfKey("F_COUNTRIES");
    for (auto it = view.m_mapFeatures.cbegin(); it != view.m_mapFeatures.cend(); ++it) {
        const CKorvoProperty& row = CKorvoProperties::Get(it.key(), WholeValue);
        const QString name = Name(row.UIName());
        if (name.isEmpty()) continue;
        CDataFunctionList e;
        e.strName = name;
        e.strValue = it.value();
        m_mapFeatures.insert(name, e);
        Widen(2, name);
        Widen(3, e.strValue);
        // Only the first feature carrying this name fills the list; a second one under the same
        // name would otherwise replace it.
        if (!countriesDone && name == countriesName) {
            countriesDone = true;
            FillCountries(it.value());
        }
    }
    if (m_arrCountry.isEmpty()) {
        const QString country = view.m_mapProperties.value(QStringLiteral("COUNTRY"));
        if (!country.isEmpty()) m_arrCountry << country;
    }
    // A country row always has an entry to show.
    if (m_arrCountry.isEmpty()) m_arrCountry << "EN";

    for (auto it = view.m_mapProperties.cbegin(); it != view.m_mapProperties.cend(); ++it)
        AddDevice(it.key(), it.value());

    // AddSilent may also take the partner key out of this map, so the loop starts again at the
    // first key instead of holding an iterator. Removing the key afterwards, even if it produced
    // no row, makes sure the loop ends.
    while (!view.m_mapSilent.isEmpty()) {
        const QString key = view.m_mapSilent.firstKey();
        AddSilent(key, view.m_mapSilent.first());
        view.m_mapSilent.remove(key);
    }
}

// Builds the entry for one device property. Value type 1 becomes a lockable row with a value only,
// 0 a plain row, and 3 a lockable row whose switch and access come from the SILENT property with
// the same name id. Other value types get no row here.
void CKorvoConfigModel::AddDevice(const QString& key, const QString& value)
{
    const CKorvoProperty& row = CKorvoProperties::Get(key, WholeValue);
    const unsigned id = row.UIName();
    const QString name = Name(id);
    if (name.isEmpty()) return;
    const int v = Number(value);
    const int type = int(row.Type()), vt = int(row.ValueType());
    // A number beyond the list of its type gets no row from here, for example 3 for type 5, so it
    // is not displayed as something it is not. Negative numbers pass this test and are handled
    // further down.
    if ((vt == 1 && v > 1) || ((type == 5 || type == 6 || type == 12) && v > 2) || (type == 4 && v > 3)) return;
    m_mapNameToUIName.insert(name, id);

    CDataFunctionList e;
    e.strName = name;
    e.nType = type;
    e.nValueType = vt;
    if (vt == 1) {
        e.strValue = GetValue(m_arrOnOff, v, 1, 0);
        e.bValueReadOnly = !row.Write();
        m_mapLockable.insert(name, e);
        // m_mapBuilt keeps the entry as the stored data gave it. The dependency rules change only
        // m_mapLockable and m_mapPlain, so LoadAuthorData can still tell what differs from the
        // stored state.
        m_mapBuilt.insert(name, e);
        Widen(0, name);
        return;
    }
    if (vt == 0) {
        e.bValueReadOnly = !row.Write();
        // Keys with their own wording are tested before the general types. For AUMODE, 2 and 3
        // become positions 0 and 1, and anything lower shows the first entry.
        if (KeyIs(row, "EDITSTART"))
            e.strValue = GetValue(m_arrEditStart, v, 1, 1);
        else if (KeyIs(row, "USBCONNECT"))
            e.strValue = GetValue(m_arrUsbConnect, v, 1, 1);
        else if (KeyIs(row, "AUMODE"))
            e.strValue = GetValue(m_arrAuthorMode, qMax(v - 2, 0), 1, 0);
        else if (type == 1)
            e.strValue = GetValue(m_arrOnOff, v, 1, 0);
        else if (type == 6) {
            // A negative number has no entry in the list, so it is shown as the number itself and
            // cannot be edited.
            if (v < 0) {
                e.strValue = QString::number(v);
                e.bValueReadOnly = true;
            } else {
                e.strValue = GetValue(m_arrConference, v, 2, 0);
            }
        } else if (type == 5)
            e.strValue = GetValue(m_arrMode3, v, 2, 1);
        else if (type == 4)
            e.strValue = GetValue(m_arrMode4, v, 3, 1);
        else
            e.strValue = value;
        m_mapPlain.insert(name, e);
        m_mapBuilt.insert(name, e);
        Widen(1, name);
        Widen(3, e.strValue);
        return;
    }
    if (vt != 3) return;

    switch (type) {
    case 1: e.strValue = GetValue(m_arrOnOff, v, 0, 1); break;
    case 4: e.strValue = GetValue(m_arrMode4, v, 3, 1); break;
    // Folders are stored as their letter, so only the text 0 needs translating.
    case 11: e.strValue = value == QLatin1String("0") ? m_arrFolder[0] : value; break;
    case 5: e.strValue = GetValue(m_arrMode3, v, 2, 1); break;
    case 12: e.strValue = GetValue(m_arrFormat, v - 1, 1, 0); break;
    case 8: {
        // A stored country missing from the list shows the first entry instead. The same text goes
        // into m_mapBuilt, so the stored country survives as long as the row is not changed.
        const int i = GetIndex(m_arrCountry, value);
        e.strValue = m_arrCountry.value(i < 0 ? 0 : i);
        break;
    }
    case 7:
        if (v < 0) {
            e.strValue = QString::number(v);
            e.bValueReadOnly = true;
        } else {
            // Numbers above 2 show the middle entry.
            e.strValue = v > 2 ? m_arrLightDim[1] : m_arrLightDim[v];
        }
        break;
    default: e.strValue = value; break;
    }

    Lock lock;
    bool found = false;
    // The SILENT property with the same name id holds the lock for this device value.
    const CKorvoProperty& companion = CKorvoProperties::Get("SILENT", id);
    if (!IsNone(companion)) {
        const QString aKey = QString::fromLatin1(companion.IniKey());
        auto s = m_AuthorDataView.m_mapSilent.find(aKey);
        if (s != m_AuthorDataView.m_mapSilent.end()) {
            found = true;
            // A companion of type 3 is not decoded and stays in the view for AddSilent; this row
            // then shows the first switch and access entries.
            if (int(companion.Type()) != 3) {
                lock = DecodeLock(s.value());
                if (!companion.Write()) e.bValueReadOnly = true;
                // Once used here, the lock must leave the view. Otherwise AddSilent would meet the
                // key again and could replace this row with its own entry of the same name.
                m_AuthorDataView.m_mapSilent.erase(s);
            }
        }
    }
    if (found) {
        // With a single country there is nothing to switch between, so the switch stays blank and
        // fixed.
        if (type == 8 && m_arrCountry.size() == 1) {
            e.strSwitch.clear();
            e.bSwitchReadOnly = true;
        } else {
            e.strSwitch = lock.decoded && !lock.sw.isEmpty() ? lock.sw : m_arrOnOff[0];
        }
    } else {
        // Without a stored lock there is nothing to write a switch or access to, so both cells are
        // fixed.
        e.strSwitch.clear();
        e.bSwitchReadOnly = true;
        e.bAccessReadOnly = true;
    }
    // With the access column absent, the first access entry makes the value read-only, and a lock
    // that was not decoded counts the same.
    if (!m_bFourColumns && (!lock.decoded || lock.access == m_arrAccess[0])) e.bValueReadOnly = true;
    if (id == kPinPukName) {
        e.strSwitch.clear();
        e.bSwitchReadOnly = true;
    }
    e.strAccess = lock.decoded ? lock.access : m_arrAccess[0];
    // The number has no list entry to go back to, so the cell is fixed and the stored nibble is
    // kept.
    if (lock.accessOutOfList) e.bAccessReadOnly = true;
    m_mapLockable.insert(name, e);
    m_mapBuilt.insert(name, e);
    Widen(0, name);
}

// Builds the entry for a silent property that no device row has claimed. Value type 4 is a pair, a
// plain key with the value and an A_ key with the lock, merged into one lockable row; 2 is a lock
// without a value; 0 is a plain row. Other value types only register their name.
void CKorvoConfigModel::AddSilent(const QString& key, const QString& value)
{
    QMap<QString, QString>& silent = m_AuthorDataView.m_mapSilent;
    const CKorvoProperty& row = CKorvoProperties::GetNext(key, FirstRowOfKey);
    const QString ownName = Name(row.UIName());
    if (!ownName.isEmpty()) m_mapNameToUIName.insert(ownName, row.UIName());
    const int vt = int(row.ValueType());

    if (vt == 4) {
        const QString partner = PairPartner(key);
        const CKorvoProperty& partnerRow = CKorvoProperties::GetNext(partner, FirstRowOfKey);
        bool partnerFound = false;
        QString partnerValue;
        // Taking the partner out gives its value and also keeps the calling loop from building the
        // same pair a second time.
        if (partnerRow.UIName() != 0 && silent.contains(partner)) {
            partnerValue = silent.take(partner);
            partnerFound = true;
        }
        // The map is sorted, so A_MICMUTE arrives before MICMUTE. From here on, the plain and the
        // lock side are named by role, whichever key came first.
        const bool keyIsA = key.startsWith(QLatin1String("A_"));
        const QString plainKey = keyIsA ? partner : key;
        const CKorvoProperty& plainRow = keyIsA ? partnerRow : row;
        const QString plainValue = keyIsA ? partnerValue : value;
        QString lockValue = keyIsA ? value : partnerValue;

        // The plain key names the row, whichever key comes first.
        QString name = Name(plainRow.UIName());
        unsigned id = plainRow.UIName();
        if (name.isEmpty()) {
            name = ownName;
            id = row.UIName();
        }
        if (name.isEmpty()) return;
        m_mapNameToUIName.insert(name, id);

        CDataFunctionList e;
        e.strName = name;
        e.strValue = int(plainRow.Type()) == 1 ? GetValue(m_arrOnOff, Number(plainValue), 1, 0) : plainValue;
        // Only the lock half is stored, so there is no value to show and none to edit.
        if (keyIsA && !partnerFound) e.strValue.clear();
        e.bSwitchReadOnly = true;
        e.bValueReadOnly = keyIsA && !partnerFound;
        if (!m_bAHeadFromData) {
            const QString* given = nullptr;
            if (plainKey == QLatin1String("HEAD_AUMODE"))
                given = &m_strAHeadAuMode;
            else if (plainKey == QLatin1String("HEAD_TPMODE"))
                given = &m_strAHeadTpMode;
            else if (plainKey == QLatin1String("HEAD_GRMODE"))
                given = &m_strAHeadGrMode;
            else if (plainKey == QLatin1String("HEAD_WTMODE"))
                given = &m_strAHeadWtMode;
            else if (plainKey == QLatin1String("MICMUTE"))
                given = &m_strAHeadMicMute;
            // A given text overrides the stored lock and freezes the access cell; the value itself
            // still comes from the data.
            if (given && !given->isEmpty()) {
                lockValue = *given;
                e.bAccessReadOnly = true;
            }
        }
        // The lock number of a pair is 16 plus the access position. 16 is therefore the first
        // entry, and everything else shows as the second, which is written as 17.
        const bool lockedValue = Number(lockValue) == 16 && !lockValue.trimmed().isEmpty();
        e.strAccess = lockedValue ? m_arrAccess[0] : m_arrAccess[1];
        if (!m_bFourColumns && !lockedValue) e.bValueReadOnly = true;
        e.nType = int(plainRow.Type());
        e.nValueType = int(plainRow.ValueType());
        m_mapLockable.insert(name, e);
        m_mapBuilt.insert(name, e);
        Widen(0, name);
        return;
    }
    if (ownName.isEmpty()) return;
    if (vt == 2) {
        const Lock lock = DecodeLock(value);
        CDataFunctionList e;
        e.strName = ownName;
        e.bValueReadOnly = true;
        // The low nibble is read again because DecodeLock leaves the switch empty above 1, while
        // this row should then show the first entry.
        const unsigned low = unsigned(Number(value)) & 0x0Fu;
        e.strSwitch = GetValue(m_arrOnOff, int(low), 1, 0);
        e.strAccess = lock.access;
        e.bAccessReadOnly = lock.accessOutOfList;
        e.bSwitchReadOnly = !row.Write();
        e.nType = int(row.Type());
        e.nValueType = vt;
        m_mapLockable.insert(ownName, e);
        m_mapBuilt.insert(ownName, e);
        Widen(0, ownName);
        return;
    }
    if (vt == 0) {
        const int v = Number(value);
        CDataFunctionList e;
        e.strName = ownName;
        if (KeyIs(row, "EDITSTART"))
            e.strValue = GetValue(m_arrEditStart, v, 1, 1);
        else if (KeyIs(row, "USBCONNECT"))
            e.strValue = GetValue(m_arrUsbConnect, v, 1, 1);
        else
            e.strValue = GetValue(m_arrOnOff, v, 1, 0);
        e.nType = int(row.Type());
        e.nValueType = vt;
        m_mapPlain.insert(ownName, e);
        m_mapBuilt.insert(ownName, e);
        Widen(1, ownName);
        Widen(3, e.strValue);
    }
}

// The rule shared by several keys: with the switch off, the value is forced to the off entry, or
// to EN for the country, and cannot be edited. Switching on again only frees the cell; the earlier
// value does not come back. A name without a row is ignored.
void CKorvoConfigModel::StandardLock(const QString& name, bool countryRule)
{
    auto it = m_mapLockable.find(name);
    if (it == m_mapLockable.end()) return;
    if (Off(it->strSwitch)) {
        it->strValue = countryRule ? QStringLiteral("EN") : m_arrOnOff[0];
        it->bValueReadOnly = true;
    } else {
        it->bValueReadOnly = m_bFourColumns ? false : Locked(it->strAccess);
    }
}

// Applies the dependency rules directly to the entries. Their order is part of the logic, since
// later rules read what earlier ones have set: 8 reads the switches from 5, 7 the format from 6,
// and 12 the switch from 11. The sorted containers hold copies, so SortItems has to run again
// afterwards for the lists to show the result.
void CKorvoConfigModel::ReshuffleUIContainerList()
{
    // The pointer leads into the map itself, so the rules write to the entry in place, and no rule
    // may add or remove rows while holding one. Null means the recorder data has no such row and
    // the rule is skipped.
    auto lockable = [this](const char* key) -> CDataFunctionList* {
        const QString name = NameOfKey(key);
        if (name.isEmpty()) return nullptr;
        auto it = m_mapLockable.find(name);
        return it == m_mapLockable.end() ? nullptr : &it.value();
    };
    auto plain = [this](const char* key) -> CDataFunctionList* {
        const QString name = NameOfKey(key);
        if (name.isEmpty()) return nullptr;
        auto it = m_mapPlain.find(name);
        return it == m_mapPlain.end() ? nullptr : &it.value();
    };
    auto editableByAccess
        = [this](CDataFunctionList* e) { e->bValueReadOnly = m_bFourColumns ? false : Locked(e->strAccess); };

    // 1
    if (CDataFunctionList* dataList = lockable("DATALIST")) {
        // Must come before the look at the value: a switch that is off sets DATALIST to off here,
        // and DICTDATA follows in the same pass.
        StandardLock(dataList->strName);
        if (CDataFunctionList* dictData = plain("DICTDATA")) {
            if (Off(dataList->strValue)) {
                dictData->strValue = m_arrOnOff[0];
                dictData->bValueReadOnly = true;
            } else {
                dictData->bValueReadOnly = false;
            }
        }
    }
    // 2, 3
    if (CDataFunctionList* warn = lockable("WARNBEEP")) {
        CDataFunctionList* ack = lockable("ACKBEEP");
        // With the switch off the two values are fixed as opposites, WARNBEEP on and ACKBEEP off.
        if (Off(warn->strSwitch)) {
            warn->strValue = m_arrOnOff[1];
            warn->bValueReadOnly = true;
            if (ack) {
                ack->strValue = m_arrOnOff[0];
                ack->bValueReadOnly = true;
            }
        } else {
            editableByAccess(warn);
            if (ack) editableByAccess(ack);
            // With both values off, the switch is held at on; it becomes free again once either
            // value is on.
            if (ack && Off(warn->strValue) && Off(ack->strValue)) {
                warn->strSwitch = m_arrOnOff[1];
                warn->bSwitchReadOnly = true;
            } else {
                warn->bSwitchReadOnly = false;
            }
        }
    }
    // 4: the folder the sub-folder number points at is FOLDER's own value.
    if (m_AuthorDataView.m_mapProperties.contains(QStringLiteral("SUBFOLDER"))) {
        if (CDataFunctionList* folder = lockable("FOLDER")) {
            const int n = Number(m_AuthorDataView.m_mapProperties.value(QStringLiteral("SUBFOLDER")));
            // With SUBFOLDER 2 and FOLDER B, both are position 2, so FOLDER drops back to no
            // folder with its switch off and fixed. The number comes from the view, so a changed
            // SUBFOLDER counts only after RefillView.
            if (n == GetIndex(m_arrFolder, folder->strValue)) {
                folder->strValue = m_arrFolder[0];
                folder->strSwitch = m_arrOnOff[0];
                folder->bSwitchReadOnly = true;
            }
        }
    }
    // 5
    for (const char* key : {"TPMODE", "WTMODE", "GRMODE"}) {
        if (CDataFunctionList* mode = lockable(key)) {
            // The last entry of the list turns the switch off and fixes it. Another entry frees
            // the switch but does not turn it on again.
            if (mode->strValue == m_arrMode4[3]) {
                mode->strSwitch = m_arrOnOff[0];
                mode->bSwitchReadOnly = true;
            } else {
                mode->bSwitchReadOnly = false;
            }
        }
    }
    // 6
    if (CDataFunctionList* crypt = lockable("REC_CRYPT")) {
        if (CDataFunctionList* dss = lockable("DSS")) {
            // The second and third entries require DSS Pro, so the format is set and fixed.
            if (crypt->strValue == m_arrMode4[1] || crypt->strValue == m_arrMode4[2]) {
                dss->strValue = m_arrFormat[1];
                dss->bValueReadOnly = true;
            } else {
                editableByAccess(dss);
            }
        }
    }
    // 7
    if (CDataFunctionList* dss = lockable("DSS")) {
        CDataFunctionList* crypt = lockable("REC_CRYPT");
        CDataFunctionList* coder = plain("CODER");
        // Rule 6 has already moved the format to DSS Pro if REC_CRYPT needs it, so this branch
        // cannot undo such a choice. Run the other way round, the two rules would wipe it.
        if (dss->strValue == m_arrFormat[0]) {
            if (crypt) {
                crypt->strValue = m_arrMode4[0];
                crypt->strSwitch = m_arrOnOff[0];
                crypt->bValueReadOnly = true;
                crypt->bSwitchReadOnly = true;
            }
            if (coder) {
                coder->strValue = m_arrCoder[0];
                coder->bValueReadOnly = true;
            }
        } else {
            if (crypt) {
                crypt->bValueReadOnly = !m_bFourColumns && Locked(crypt->strAccess);
                crypt->bSwitchReadOnly = false;
            }
            if (coder) coder->bValueReadOnly = false;
        }
    }
    // 8
    if (CDataFunctionList* tp = lockable("TPMODE")) {
        if (CDataFunctionList* workflow = lockable("A_WORKFLOW")) {
            CDataFunctionList* wt = lockable("WTMODE");
            CDataFunctionList* gr = lockable("GRMODE");
            // All three rows must exist and be off; if WTMODE or GRMODE has no row, the A_WORKFLOW
            // switch is left free.
            if (wt && gr && Off(tp->strSwitch) && Off(wt->strSwitch) && Off(gr->strSwitch)) {
                workflow->strSwitch = m_arrOnOff[0];
                workflow->bSwitchReadOnly = true;
            } else {
                workflow->bSwitchReadOnly = false;
            }
        }
    }
    // 9
    if (CDataFunctionList* pr = lockable("PRMODE")) StandardLock(pr->strName);
    // 10
    if (CDataFunctionList* index = lockable("A_INDEX")) {
        if (CDataFunctionList* play = plain("INDEXPLAY")) {
            if (Off(index->strSwitch)) {
                play->strValue = m_arrOnOff[0];
                play->bValueReadOnly = true;
            } else {
                play->bValueReadOnly = false;
            }
        }
    }
    // A slave is forced off with its master; otherwise only its own access decides whether its
    // switch can be changed.
    auto switchFollows = [this](CDataFunctionList* master, CDataFunctionList* slave) {
        if (Off(master->strSwitch)) {
            slave->strSwitch = m_arrOnOff[0];
            slave->bSwitchReadOnly = true;
        } else {
            slave->bSwitchReadOnly = !m_bFourColumns && Locked(slave->strAccess);
        }
    };
    // 11
    if (CDataFunctionList* del = lockable("A_DELETE")) {
        for (const char* key : {"A_RESET_ALL", "A_FORMATTING"})
            if (CDataFunctionList* e = lockable(key)) switchFollows(del, e);
    }
    // 12
    if (CDataFunctionList* fmt = lockable("A_FORMATTING")) {
        // Has to follow rule 11. With A_DELETE on, that rule frees A_RESET_ALL, and a switched-off
        // A_FORMATTING must still turn it off here.
        if (CDataFunctionList* reset = lockable("A_RESET_ALL")) switchFollows(fmt, reset);
    }
    // 13
    if (CDataFunctionList* country = lockable("COUNTRY")) StandardLock(country->strName, true);
    // 14
    for (const char* key : {"VA", "TRANSCRIPTION", "RESETCOUNTER"})
        if (CDataFunctionList* e = lockable(key)) StandardLock(e->strName);
}

// Compares Windows-1252 bytes, not letters in a language's order: Z comes before a, and accented
// letters follow z. If one name begins the other, the shorter one comes first.
int CKorvoConfigModel::CompareNames(const QString& a, const QString& b)
{
    const QByteArray x = platform::toWindows1252(a), y = platform::toWindows1252(b);
    const int n = std::memcmp(x.constData(), y.constData(), size_t(qMin(x.size(), y.size())));
    if (n != 0) return n;
    return x.size() < y.size() ? -1 : (x.size() > y.size() ? 1 : 0);
}

// Copies the entries under the keys 0, 1, 2 and so on, greatest name first. The names A, B, C
// become C, B, A, and the Plan methods put each row in front of the last, which gives A, B, C on
// screen.
void CKorvoConfigModel::SortItems(const CContainer& source, CSortedContainer& target)
{
    target.clear();
    QList<CDataFunctionList> entries;
    QStringList names;
    for (auto it = source.cbegin(); it != source.cend(); ++it) {
        entries << it.value();
        names << it.key();
    }
    // Greatest first: the lists show the rows in ascending order.
    QList<int> order;
    for (int i = 0; i < int(names.size()); ++i) order << i;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return CompareNames(names[a], names[b]) > 0; });
    for (int i : order) target.insert(int(target.size()), entries[i]);
}

QList<CKorvoConfigModel::RowPlan> CKorvoConfigModel::PlanFeatures() const
{
    QList<RowPlan> rows;
    for (auto it = m_mapFeaturesSorted.cbegin(); it != m_mapFeaturesSorted.cend(); ++it) {
        RowPlan r;
        r.name = it->strName;
        r.cells[1] = {CellPlan::Grey, it->strValue};
        rows.prepend(r);
    }
    return rows;
}

// Chooses the cells of each lockable row. It also fills m_mapAccessIndex in the layout without an
// access column, which LoadAuthorData relies on, so it must run before edits are read back.
QList<CKorvoConfigModel::RowPlan> CKorvoConfigModel::PlanLockable()
{
    const QString followDict = NameOfKey("FOLLOW_DICT");
    // The cell points at the model's own list, so a plan must not outlive the model, and refilling
    // the list changes what the cell shows.
    auto combo = [](QStringList& list, const QString& text) {
        CellPlan c;
        c.kind = CellPlan::Combo;
        c.list = &list;
        c.position = GetIndex(list, text);
        return c;
    };
    auto edit = [](const QString& text, int limit) {
        CellPlan c;
        c.kind = CellPlan::Edit;
        c.text = text;
        c.limit = limit;
        return c;
    };
    auto grey = [](const QString& text) {
        CellPlan c;
        c.kind = CellPlan::Grey;
        c.text = text;
        return c;
    };

    QList<RowPlan> rows;
    for (auto it = m_mapLockableSorted.cbegin(); it != m_mapLockableSorted.cend(); ++it) {
        const CDataFunctionList& e = it.value();
        RowPlan r;
        r.name = e.strName;
        // Rows of this value type have no lock, so switch and access are blank whatever the
        // layout.
        if (e.nValueType == 1) {
            if (e.nType != 1)
                r.cells[1] = edit(e.strValue, 16);
            else if (e.bValueReadOnly)
                r.cells[1] = grey(e.strValue);
            else
                r.cells[1] = combo(m_arrOnOff, e.strValue);
            r.cells[2] = grey(QString());
            if (m_bFourColumns) r.cells[3] = grey(QString());
            rows.prepend(r);
            continue;
        }
        // Read-only is decided before the type, so a value fixed by a rule never gets a combo or
        // edit cell.
        if (e.bValueReadOnly) {
            r.cells[1] = grey(e.strValue);
        } else if (e.nValueType == 3) {
            if (e.strName == followDict) {
                r.cells[1] = edit(e.strValue, 4);
            } else {
                switch (e.nType) {
                case 1: r.cells[1] = combo(m_arrOnOff, e.strValue); break;
                case 4: r.cells[1] = combo(m_arrMode4, e.strValue); break;
                case 11: r.cells[1] = combo(m_arrFolder, e.strValue); break;
                case 5: r.cells[1] = combo(m_arrMode3, e.strValue); break;
                case 12: r.cells[1] = combo(m_arrFormat, e.strValue); break;
                case 7: r.cells[1] = combo(m_arrLightDim, e.strValue); break;
                case 8:
                    r.cells[1] = m_arrCountry.size() == 1 ? grey(e.strValue) : combo(m_arrCountry, e.strValue);
                    break;
                default: r.cells[1] = edit(e.strValue, 16); break;
                }
            }
        } else if (e.nValueType == 4) {
            r.cells[1] = e.nType == 1 ? combo(m_arrOnOff, e.strValue) : edit(e.strValue, 16);
        }
        if (m_bFourColumns) {
            r.cells[2]
                = e.strSwitch.isEmpty() || e.bSwitchReadOnly ? grey(e.strSwitch) : combo(m_arrOnOff, e.strSwitch);
            r.cells[3] = e.bAccessReadOnly ? grey(e.strAccess) : combo(m_arrAccess, e.strAccess);
        } else {
            // There is no access cell to read later, so its position is kept by name. A text
            // outside the list, such as 2, is the nibble itself and is held within 0 to 15.
            int access = GetIndex(m_arrAccess, e.strAccess);
            if (access < 0) access = qBound(0, Number(e.strAccess), 15);
            m_mapAccessIndex.insert(e.strName, access);
            // The first access entry, position 0, allows no change of the switch.
            if (access != 0 && !e.strSwitch.isEmpty() && !e.bSwitchReadOnly && !e.bAccessReadOnly)
                r.cells[2] = combo(m_arrOnOff, e.strSwitch);
            else
                r.cells[2] = grey(e.strSwitch);
        }
        rows.prepend(r);
    }
    return rows;
}

// Chooses the single value cell of each plain row; switch and access cells stay unused.
QList<CKorvoConfigModel::RowPlan> CKorvoConfigModel::PlanPlain()
{
    const QString editStart = NameOfKey("EDITSTART"), usb = NameOfKey("USBCONNECT"), volume = NameOfKey("VOLUME"),
                  standby = NameOfKey("STANDBY"), fastPlay = NameOfKey("FASTPLAY"), coder = NameOfKey("CODER"),
                  lightTime = NameOfKey("LIGHT_TIME");
    QList<RowPlan> rows;
    for (auto it = m_mapPlainSorted.cbegin(); it != m_mapPlainSorted.cend(); ++it) {
        const CDataFunctionList& e = it.value();
        RowPlan r;
        r.name = e.strName;
        CellPlan& c = r.cells[1];
        QStringList* list = nullptr;
        if (e.bValueReadOnly) {
            c.kind = CellPlan::Grey;
            c.text = e.strValue;
        } else {
            // Names come before types, so EDITSTART and USBCONNECT keep their own wording even if
            // their type is 1.
            if (e.strName == editStart)
                list = &m_arrEditStart;
            else if (e.strName == usb)
                list = &m_arrUsbConnect;
            else if (e.nType == 1)
                list = &m_arrOnOff;
            else if (e.strName == volume)
                list = &m_arrVolume;
            else if (e.strName == standby)
                list = &m_arrStandby;
            else if (e.strName == fastPlay)
                list = &m_arrFastPlay;
            else if (e.strName == coder)
                list = &m_arrCoder;
            else if (e.strName == lightTime)
                list = &m_arrLightTime;
            else if (e.nType == 5)
                list = &m_arrMode3;
            else if (e.nType == 4)
                list = &m_arrMode4;
            else if (e.nType == 6)
                list = &m_arrConference;
            if (list) {
                c.kind = CellPlan::Combo;
                c.list = list;
                // A stored value that is not in the list gives -1 and a blank combo;
                // LoadAuthorData then falls back on the entry's text unless the user picks
                // something.
                c.position = GetIndex(*list, e.strValue);
            } else {
                c.kind = CellPlan::Edit;
                c.text = e.strValue;
                c.limit = 16;
            }
        }
        rows.prepend(r);
    }
    return rows;
}

// Remembers the texts of each row as put on screen. It must get the same rows the list was filled
// from, or LoadAuthorData would take a refilled cell for a user's change.
void CKorvoConfigModel::NoteShown(const QList<RowPlan>& rows, bool lockable)
{
    QMap<QString, CellTexts>& shown = lockable ? m_mapShownLockable : m_mapShownPlain;
    for (const RowPlan& r : rows)
        shown.insert(r.name, {r.name, r.cells[1].Shown(), r.cells[2].Shown(), r.cells[3].Shown()});
}

// The way back from displayed text to stored text for device values: a listed text becomes its
// position, so the second on/off entry gives 1 and DSS Pro gives 2. A text found in no list, such
// as a typed number, is kept, and so is an empty one.
QString CKorvoConfigModel::Convert(const CKorvoProperty& row, const QString& text) const
{
    if (text.isEmpty()) return text;
    int pos = -1;
    if (KeyIs(row, "USBCONNECT")) {
        pos = GetIndex(m_arrUsbConnect, text);
    } else {
        switch (int(row.Type())) {
        case 1: pos = GetIndex(m_arrOnOff, text); break;
        case 4: pos = GetIndex(m_arrMode4, text); break;
        case 5: pos = GetIndex(m_arrMode3, text); break;
        case 6: pos = GetIndex(m_arrConference, text); break;
        case 7: pos = GetIndex(m_arrLightDim, text); break;
        case 12: return QString::asprintf("%d", GetIndex(m_arrFormat, text) + 1);
        case 11: return text.compare(m_arrFolder[0], Qt::CaseInsensitive) == 0 ? QStringLiteral("0") : text;
        default: break;
        }
    }
    return pos >= 0 ? QString::asprintf("%d", pos) : text;
}

// Writes the rows of one list into m_AuthorData. Each row is first resolved to the texts it stands
// for, then compared with the entry as built, and only changed parts are converted. Keys are
// looked up and never added, so a property absent from the data stays absent.
void CKorvoConfigModel::LoadAuthorData(const QList<CellTexts>& rows, bool lockable)
{
    const CContainer& container = lockable ? m_mapLockable : m_mapPlain;
    const QMap<QString, CellTexts>& shownMap = lockable ? m_mapShownLockable : m_mapShownPlain;
    CMMCContainer::CKeyMap& device = m_AuthorData.m_mapProperties;
    CMMCContainer::CKeyMap& silent = m_AuthorData.m_mapSilent;

    for (const CellTexts& row : rows) {
        const unsigned id = m_mapNameToUIName.value(row.name, 0);
        if (id == 0) continue;
        const auto entryIt = container.constFind(row.name);
        const bool hasEntry = entryIt != container.cend();
        const auto shownIt = shownMap.constFind(row.name);
        const bool hasShown = shownIt != shownMap.cend();
        const auto builtIt = m_mapBuilt.constFind(row.name);
        const bool hasBuilt = builtIt != m_mapBuilt.cend();

        // A cell the user left as it was stands for the entry's text, which a combo cannot always show.
        QString value = row.value, sw = row.sw, access = row.access;
        // Without the access column, the access always comes from the entry, since the row has no
        // cell for it.
        if (hasEntry && hasShown) {
            if (value == shownIt->value) value = entryIt->strValue;
            if (sw == shownIt->sw) sw = entryIt->strSwitch;
            if (!m_bFourColumns || access == shownIt->access) access = entryIt->strAccess;
        }
        // Unchanged from what the stored values show: the stored text stays.
        const bool valueKept = hasBuilt && value == builtIt->strValue;
        const bool lockKept = hasBuilt && sw == builtIt->strSwitch && access == builtIt->strAccess;

        QString lockText;
        if (lockable) {
            int swIndex = GetIndex(m_arrOnOff, sw);
            // A part outside its list is a nibble of the lock value.
            if (swIndex < 0) swIndex = qBound(0, Number(sw), 15);
            int accessIndex = 0;
            if (m_bFourColumns) {
                accessIndex = GetIndex(m_arrAccess, access);
                if (accessIndex < 0) accessIndex = qBound(0, Number(access), 15);
            } else {
                // The position noted by PlanLockable; a row it did not see counts as 0.
                accessIndex = m_mapAccessIndex.value(row.name, 0);
            }
            const CKorvoProperty& s = CKorvoProperties::Get("SILENT", id);
            // Puts together what DecodeLock takes apart: switch 1 with access 1 is 1 + 16 * 1 =
            // 17. A pair stores no switch, so access 0 gives 16 and access 1 gives 17.
            lockText = QString::asprintf("%d", int(s.ValueType()) == 4 ? accessIndex + 16 : swIndex + 16 * accessIndex);
        }

        if (!device.isEmpty()) {
            const CKorvoProperty& d = CKorvoProperties::Get("DEVICE", id);
            const QString key = QString::fromLatin1(d.IniKey());
            auto it = device.find(key);
            if (!key.isEmpty() && it != device.end() && d.Write()) {
                QString out = valueKept ? it.value() : Convert(d, value);
                // The limits also apply to a value left unchanged: 9999 becomes 5940 and -3
                // becomes 0. A text that is not a number stays as it is.
                if (KeyIs(d, "FOLLOW_DICT")) {
                    qint32 n = 0;
                    if (CKorvoProperty::ParseLong(out, n)) {
                        if (n < 0)
                            out = QStringLiteral("0");
                        else if (n > kFollowDictMax)
                            out = QString::number(kFollowDictMax);
                    }
                }
                it.value() = out;
            }
        }

        if (!silent.isEmpty()) {
            const CKorvoProperty& s = CKorvoProperties::Get("SILENT", id);
            const QString key = QString::fromLatin1(s.IniKey());
            if (key.isEmpty() || !s.Write()) continue;
            const int vt = int(s.ValueType());
            // Silent values need their own conversion: EDITSTART has its own list, and the on/off
            // position is used only for value types other than 2 and 3, which hold lock numbers.
            auto convert = [this](const CKorvoProperty& r, const QString& text) {
                int pos = -1;
                if (KeyIs(r, "EDITSTART"))
                    pos = GetIndex(m_arrEditStart, text);
                else if (int(r.Type()) == 1 && int(r.ValueType()) != 2 && int(r.ValueType()) != 3)
                    pos = GetIndex(m_arrOnOff, text);
                return pos >= 0 ? QString::asprintf("%d", pos) : text;
            };
            // The two halves are written independently, each only if its key is stored and its
            // part changed, so editing the value leaves the lock text alone and the reverse.
            if (vt == 4) {
                if (!lockable) continue;
                const bool keyIsA = key.startsWith(QLatin1String("A_"));
                const QString plainKey = keyIsA ? PairPartner(key) : key;
                const QString aKey = keyIsA ? key : PairPartner(key);
                const CKorvoProperty& plainRow = CKorvoProperties::GetNext(plainKey, FirstRowOfKey);
                auto p = silent.find(plainKey);
                if (p != silent.end() && plainRow.Write() && !valueKept) p.value() = convert(plainRow, value);
                auto a = silent.find(aKey);
                if (a != silent.end() && !lockKept) a.value() = lockText;
            } else if (vt == 2 || vt == 3) {
                if (!lockable) continue;
                auto it = silent.find(key);
                if (it != silent.end() && !lockKept) it.value() = lockText;
            } else if (vt == 0) {
                auto it = silent.find(key);
                if (it != silent.end() && !valueKept) it.value() = convert(s, value);
            }
        }
    }
}

// Building the rows empties the silent map of the view, so the edited data has to be merged back
// before InitUIContainerList can build complete rows again.
void CKorvoConfigModel::RefillView()
{
    m_AuthorDataView.MergeFrom(m_AuthorData);
}

// Takes the displayed name, as found in a list row. The test for empty is needed because a key
// without a name also yields an empty text and would match.
bool CKorvoConfigModel::IsTrigger(const QString& name) const
{
    if (name.isEmpty()) return false;
    for (const char* key : kTriggers)
        if (NameOfKey(key) == name) return true;
    return false;
}
