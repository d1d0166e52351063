// The recorder's configuration file and its header template. The recorder reads the file itself, in
// Windows-1252, so every read and write goes through platform::IniFile in that mode; one operation is
// one locked rewrite of the file.
#include "base/UtilsStrings.h"
#include "cards/CKorvoProperties.h"
#include "cards/CMMCContainer.h"
#include "dictfile/DictationHeader.h"
#include "platform/IniFile.h"
#include "platform/TextCodec.h"
#include "users/CGData.h"
#include "users/UserContainer.h"
#include "dictfile/DictationBlocks.h"

#include <QFile>
#include <QMutex>

#include <fcntl.h>
#include <unistd.h>

using platform::IniFile;

namespace {

constexpr int kMaxProfileText = 255; // what a single-key read answers at most
const QString kDefaultUser = QString::fromLatin1(CMMCContainer::DEFAULT_USER);
const QString kDict = QStringLiteral("DICT");

// Guards s_mapAuthorNames, one table for the whole process. It holds the names of the file
// DataFromIni read last, whichever card that was.
QMutex s_namesMutex;
CMMCContainer::CKeyMap s_mapAuthorNames;

std::shared_ptr<IniFile> Ini(const QString& path)
{
    return IniFile::shared(path, IniFile::Encoding::Windows1252);
}

// A missing key gives an empty text. A longer value is cut at 255 characters, so a caller that
// writes it back would shorten it on the card; ReadTransferSect reads the mail texts without this
// helper for that reason.
QString GetString(IniFile& ini, const QString& section, const QString& key)
{
    return ini.string(section, key, QString()).left(kMaxProfileText);
}

// atoi: blanks, a sign, then digits; 0 without any.
qint64 LeadingNumber(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    qint64 value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i].unicode() - u'0');
        // Stops as soon as the value leaves the int range, so no run of digits can overflow the
        // qint64. "99999999999" stops at 9999999999, which callers can still recognise as too
        // large.
        if (value > 0x7FFFFFFF) break;
    }
    return negative ? -value : value;
}

// An empty text passes, so PutKeys lets an empty value of a number key through; a sign or a blank
// does not pass.
bool AllDigits(const QString& text)
{
    for (QChar c : text)
        if (c < u'0' || c > u'9') return false;
    return true;
}

QString Numbered(const char* prefix, unsigned number)
{
    return QString::fromLatin1(prefix) + QString::number(number);
}

// The number after "USER" in a profile's key; 0 when there is none.
int UserNumber(const QString& key)
{
    // The first four characters are skipped without a look at them: "USER12" gives 12, "USER"
    // gives 0. Where other keys can occur, the caller has to test the prefix first, as
    // NewUserSection does.
    const qint64 n = LeadingNumber(QStringView(key).mid(4));
    return n > 0 && n <= 0x7FFFFFFF ? int(n) : 0;
}

// Name and ident of a list entry split at its last comma.
void SplitAtLastComma(const QString& entry, QString& name, QString& ident)
{
    // The last comma separates, because a name may hold commas and an ident may not: "Ward 3,
    // East,WE" gives the name "Ward 3, East" and the ident "WE". Without a comma the whole entry
    // is the ident. Blanks are left for the caller to trim.
    const qsizetype comma = entry.lastIndexOf(u',');
    if (comma < 0) {
        ident = entry;
        name.clear();
    } else {
        ident = entry.mid(comma + 1);
        name = entry.left(comma);
    }
}

QString TrimmedRight(const QString& text)
{
    qsizetype end = text.size();
    while (end > 0 && text[end - 1].isSpace()) --end;
    return text.left(end);
}

QString TrimmedLeft(const QString& text)
{
    qsizetype start = 0;
    while (start < text.size() && text[start].isSpace()) ++start;
    return text.mid(start);
}

} // namespace

// Values of the source win, and keys found just in the target stay. DataFromIni relies on this
// when a USER section occurs twice in a file. Section and author name are taken over even when the
// source has them empty.
void HvConfAuthorData::MergeFrom(const HvConfAuthorData& source)
{
    for (auto it = source.m_mapProperties.begin(); it != source.m_mapProperties.end(); ++it)
        m_mapProperties.insert(it.key(), it.value());
    for (auto it = source.m_mapSilent.begin(); it != source.m_mapSilent.end(); ++it)
        m_mapSilent.insert(it.key(), it.value());
    for (auto it = source.m_mapFeatures.begin(); it != source.m_mapFeatures.end(); ++it)
        m_mapFeatures.insert(it.key(), it.value());
    m_strSection = source.m_strSection;
    m_strAuthorName = source.m_strAuthorName;
}

// The typist goes back to the default typist, not to empty, and 16 is also the priority
// AuthorFromIni assumes when PRIO is missing. The two password fields are not touched here;
// AuthorFromIni clears them itself.
void HvConfAuthor::Reset()
{
    m_strIdent.clear();
    m_strName.clear();
    m_strWorkType.clear();
    m_strGroup.clear();
    m_strTheme.clear();
    m_strNoRef.clear();
    m_strTypist = m_strDefaultTypist;
    m_nPrio = 16;
}

// ---- sections ----

bool CMMCContainer::FlushIniFile(const QString& path)
{
    // fsync works on the file, not on what this descriptor wrote, so a read-only descriptor is
    // enough to push out the rewrite IniFile has just made.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool CMMCContainer::EraseSection(const QString& section, const QString& path, bool flush)
{
    if (path.isEmpty()) return false;
    bool ok = Ini(path)->removeSection(section);
    // The flush runs after a successful rewrite, and its failure turns the answer false although
    // the section is already gone from the file.
    if (ok && flush) ok = FlushIniFile(path);
    return ok;
}

bool CMMCContainer::WriteSectionOfLines(const QString& section, const CFiles& lines, const QString& path, bool flush)
{
    if (path.isEmpty()) return false;
    QStringList list;
    for (const QString& line : lines) list << line;
    bool ok = Ini(path)->writeSection(section, list);
    if (ok && flush) ok = FlushIniFile(path);
    return ok;
}

bool CMMCContainer::WriteSectionOfEntries(
    const QString& section, const CFiles& entries, const QString& path, bool flush)
{
    CFiles lines;
    unsigned n = 0;
    // Numbering starts at 1, since HvConfEntryToLine gives no line for 0. The entries A and B
    // become NAME1=A and NAME2=B, and an empty entry still uses up its number.
    for (const QString& entry : entries) lines.push_back(HvConfEntryToLine(entry, ++n, "NAME"));
    return WriteSectionOfLines(section, lines, path, flush);
}

// ---- profiles ----

bool CMMCContainer::DataFromIni(const QString& path, CDataMap& data)
{
    // Held for the whole parse, because the name table is filled line by line and AuthorNames must
    // not copy it half done. It is cleared before the first check, so a file that cannot be read
    // leaves no names of an earlier card behind.
    QMutexLocker names(&s_namesMutex);
    s_mapAuthorNames.clear();
    if (path.isEmpty()) return false;
    // Read once into memory: no temporary copy of a file that holds encrypted passwords.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > IniFile::kMaxFileSize) return false;
    const QString text = platform::fromWindows1252(file.readAll());
    file.close();

    enum class State { Skip, Device, Silent, Feature, AuthorList, Author };
    State state = State::Skip;
    QString authorSection;
    CKeyMap device, silent, features, own, ownSilent;
    // Files the author section just read under its section name. Clearing own and ownSilent keeps
    // its keys out of the next author's profile; outside an author section the call does nothing.
    auto finishAuthor = [&] {
        if (state != State::Author) return;
        CAuthorData profile;
        profile.m_mapProperties = own;
        profile.m_mapSilent = ownSilent;
        profile.m_strSection = authorSection;
        data[authorSection].MergeFrom(profile);
        own.clear();
        ownSilent.clear();
    };

    qsizetype pos = 0;
    while (pos < text.size()) {
        qsizetype end = pos;
        while (end < text.size() && text[end] != u'\r' && text[end] != u'\n') ++end;
        const QString line = text.mid(pos, end - pos).trimmed();
        pos = end;
        // Takes at most one CR and one LF, so CR LF, LF and CR alone each end one line.
        if (pos < text.size() && text[pos] == u'\r') ++pos;
        if (pos < text.size() && text[pos] == u'\n') ++pos;
        if (line.isEmpty() || line.startsWith(u';')) continue;

        if (line.startsWith(u'[')) {
            // Has to run before state and authorSection change, since it files the keys under
            // their old values.
            finishAuthor();
            state = State::Skip;
            const qsizetype close = line.indexOf(u']');
            // A header without its closing bracket still counts: "[USER2" opens the section USER2.
            const QString name = close < 0 ? line.mid(1) : line.mid(1, close - 1);
            if (name.compare(QLatin1String("DEVICE"), Qt::CaseInsensitive) == 0)
                state = State::Device;
            else if (name.compare(QLatin1String("SILENT"), Qt::CaseInsensitive) == 0)
                state = State::Silent;
            else if (name.compare(QLatin1String("FEATURE"), Qt::CaseInsensitive) == 0)
                state = State::Feature;
            else if (name.compare(QLatin1String("AUTHORLIST"), Qt::CaseInsensitive) == 0)
                state = State::AuthorList;
            else if (name.left(4).compare(QLatin1String("USER"), Qt::CaseInsensitive) == 0) {
                state = State::Author;
                // The spelling in the file is kept and becomes the key in data.
                authorSection = name;
            }
            continue;
        }
        if (state == State::Skip) continue;
        const qsizetype eq = line.indexOf(u'=');
        // A line without '=' is a key with an empty value.
        const QString key = TrimmedRight(eq < 0 ? line : line.left(eq));
        const QString rawValue = eq < 0 ? QString() : line.mid(eq + 1);
        if (state == State::AuthorList) {
            const QString value = rawValue.trimmed();
            const qsizetype comma = value.lastIndexOf(u',');
            // NAME2=Ward 3, East,WE is kept as NAME2 with the name "Ward 3, East". An entry
            // without a comma has just an ident; its name is stored empty, and the profile of that
            // number is dropped further down.
            s_mapAuthorNames.insert(key, comma < 0 ? QString() : TrimmedRight(value.left(comma)));
            continue;
        }
        const QString value = TrimmedLeft(rawValue);
        const CKorvoProperty& row = CKorvoProperties::GetNext(key, KorvoProperty::FirstRowOfKey);
        // A key the property table does not know comes back as a row whose property is -1.
        const bool known = row.Property() != KorvoProperty::KorvoPropertyEnum(-1);
        // In an author section these two keys pass by the author branch and then match none of the
        // three section states below, so they do not get into the author's profile.
        const bool pinKey = key == QLatin1String("A_PIN_CHANGE") || key == QLatin1String("PIN_PUK");
        if (state == State::Author && !pinKey) {
            // AuthorToIni and AuthorFromIni handle these four selections themselves; a profile
            // does not carry them.
            if (key == QLatin1String("TPSEL") || key == QLatin1String("WTSEL") || key == QLatin1String("GRSEL")
                || key == QLatin1String("NRSEL") || !known)
                continue;
            // An author has both kinds of keys in one section, while the device keeps them in
            // DEVICE and SILENT. Splitting them by the row's section gives both profiles the same
            // two maps, which ModifyAuthor needs to exchange them.
            if (qstrcmp(row.IniSection(), "SILENT") == 0)
                ownSilent.insert(key, value);
            else
                own.insert(key, value);
            continue;
        }
        if (!known || !row.Read()) continue;
        if (state == State::Device)
            device.insert(key, value);
        else if (state == State::Silent)
            silent.insert(key, value);
        else if (state == State::Feature)
            features.insert(key, value);
    }
    finishAuthor();

    // Waits for the end of the file, because AUTHORLIST and FEATURE may stand after the USER
    // sections. The features are shared, so each author that stays gets a copy. The loop also
    // covers entries the caller had in data before.
    for (auto it = data.begin(); it != data.end();) {
        if (it.key() == kDefaultUser) {
            ++it;
            continue;
        }
        // USER3 belongs to NAME3 of the author list. If that is missing or has no name, the
        // profile leaves the map; its section stays in the file.
        const QString name = s_mapAuthorNames.value(Numbered("NAME", unsigned(UserNumber(it.key()))));
        if (name.isEmpty()) {
            it = data.erase(it);
            continue;
        }
        it->m_mapFeatures = features;
        it->m_strAuthorName = name;
        ++it;
    }
    CAuthorData profile;
    profile.m_mapProperties = device;
    profile.m_mapSilent = silent;
    profile.m_mapFeatures = features;
    profile.m_strSection = kDefaultUser;
    // The first author has no USER section: the profile made of DEVICE and SILENT is theirs, hence
    // NAME1. The insert replaces a default entry already in the map.
    profile.m_strAuthorName = s_mapAuthorNames.value(QStringLiteral("NAME1"));
    data.insert(kDefaultUser, profile);
    // The caller judges the outcome by the map.
    return false;
}

CMMCContainer::CKeyMap CMMCContainer::AuthorNames()
{
    QMutexLocker names(&s_namesMutex);
    // Returns a copy made under the lock, so a later DataFromIni cannot change it under the
    // caller.
    return s_mapAuthorNames;
}

namespace {

// Writes the keys the rules let through. False only when a write failed; written tells whether one was.
bool PutKeys(IniFile& ini, const QString& section, const HvConfKeyMap& keys, bool& written)
{
    // In a section with USER in its name, the version and the two serial keys are passed over
    // below; in DEVICE they are written.
    const bool userSection = section.contains(QLatin1String("USER"));
    bool ok = true;
    written = false;
    for (auto it = keys.begin(); it != keys.end(); ++it) {
        const CKorvoProperty& row = CKorvoProperties::GetNext(it.key(), KorvoProperty::FirstRowOfKey);
        // Keys that are unknown, or number keys holding something other than digits, are passed
        // over without turning the answer false.
        if (row.Property() == KorvoProperty::KorvoPropertyEnum(-1)) continue;
        if (row.Type() == KorvoProperty::TypeNumber && !AllDigits(it.value())) continue;
        if (userSection
            && (it.key() == QLatin1String("VERSION") || it.key() == QLatin1String("SERIALBARCODE")
                || it.key() == QLatin1String("SERIALPCB")))
            continue;
        // Set before the write, so it says that a key got through the rules; whether it reached
        // the file is told by ok.
        written = true;
        ok = ini.setValue(section, it.key(), it.value()) && ok;
    }
    return ok;
}

// A profile into its sections. False only when a write failed; answer is what DataToIni answers.
bool PutProfile(const QString& path, const HvConfAuthorData& data, bool& answer)
{
    answer = false;
    if (path.isEmpty()) return false;
    IniFile::Transaction t(Ini(path));
    if (!t.isActive()) return false;
    // ok follows failed writes, any whether there was a map to write, and complete whether each
    // map that was not empty had a key the rules let through. An empty profile therefore returns
    // true with answer false: ModifyAuthor goes by the first, DataToIni passes on the second.
    bool ok = true, any = false, complete = true;
    auto write = [&](const QString& section, const HvConfKeyMap& keys) {
        if (keys.isEmpty()) return;
        any = true;
        bool written = false;
        ok = PutKeys(t.file(), section, keys, written) && ok;
        complete = complete && written;
    };
    // The reverse of the split in DataFromIni: the default profile goes to two sections, while
    // another author's two maps go into the one USER section.
    if (data.m_strSection == kDefaultUser) {
        write(QStringLiteral("DEVICE"), data.m_mapProperties);
        write(QStringLiteral("SILENT"), data.m_mapSilent);
    } else {
        write(data.m_strSection, data.m_mapProperties);
        write(data.m_strSection, data.m_mapSilent);
    }
    // commit comes first in the expression, so a key that failed does not keep the others from
    // being written. Swapped, the short circuit would skip the commit.
    ok = t.commit() && ok;
    answer = ok && any && complete;
    return ok;
}

} // namespace

// Also false when no write failed but there was nothing to write, or when the rules let no key of
// a map through.
bool CMMCContainer::DataToIni(const QString& path, const CAuthorData& data)
{
    bool answer = false;
    PutProfile(path, data, answer);
    return answer;
}

bool CMMCContainer::WriteSection(const QString& path, const QString& section, const CKeyMap& keys)
{
    if (path.isEmpty()) return false;
    IniFile::Transaction t(Ini(path));
    if (!t.isActive()) return false;
    bool written = false;
    const bool ok = PutKeys(t.file(), section, keys, written);
    // True needs at least one key that got through the rules; a map of unknown keys alone gives
    // false.
    return t.commit() && written && ok;
}

QString CMMCContainer::GetDefaultValue(const CKorvoProperty& row)
{
    if (row.Property() == KorvoProperty::KorvoPropertyEnum(-1)) return QString();
    const CKorvoVariant value = row.Default();
    // A default kept as text is converted to a number first; other kinds are read as numbers
    // directly.
    auto number = [&]() -> qint32 {
        if (value.kind() == CKorvoVariant::Kind::Text)
            return value.ConvertedTo(CKorvoVariant::Kind::Int32, nullptr).IntValue();
        return value.IntValue();
    };
    // Turns the default into the text the file holds, by the type of the row. A type without a
    // case gives an empty text.
    switch (int(row.Type())) {
    case 1:
        if (value.kind() == CKorvoVariant::Kind::Bool) return QLatin1String(value.BoolValue() ? "-1" : "0");
        // Narrowed to 16 bits, unlike the number types further down, which keep 32.
        return QString::number(qint16(number()));
    case 3:
    case 10:
    case 15:
        // Cut to the length GetString reads back, so the default and a value read from the card
        // can be alike.
        return (value.kind() == CKorvoVariant::Kind::Text
                ? value.TextValue()
                : value.ConvertedTo(CKorvoVariant::Kind::Text, nullptr).TextValue())
            .left(kMaxProfileText);
    case 8:
        // The number is written as a two-letter code: 7 gives DE and 9 gives EN. A number not
        // listed gives an empty text.
        switch (number()) {
        case 7: return QStringLiteral("DE");
        case 9: return QStringLiteral("EN");
        case 12: return QStringLiteral("FR");
        case 10: return QStringLiteral("ES");
        case 16: return QStringLiteral("IT");
        case 19: return QStringLiteral("NL");
        case 6: return QStringLiteral("DA");
        case 20: return QStringLiteral("NO");
        case 29: return QStringLiteral("SV");
        default: return QString();
        }
    case 2:
    case 4:
    case 5:
    case 6:
    case 7:
    case 9:
    case 11:
    case 12:
    case 13:
    case 14: return QString::number(number());
    default: return QString();
    }
}

// ---- [TRANSFER] ----

namespace {

// Reading and writing [TRANSFER] both go by this list, so a key added here is decrypted on one
// side and encrypted on the other. It must also be in the order tables of both functions to be
// handled at all.
const char* const kTransferSecrets[] = {"SIM_PIN1", "SIM_PUK1", "GPRS_PWD1", "SMTP_PWD1"};

bool IsTransferSecret(const char* key)
{
    for (const char* s : kTransferSecrets)
        if (qstrcmp(s, key) == 0) return true;
    return false;
}

} // namespace

void CMMCContainer::ReadTransferSect(CKeyMap& keys, const QString& path)
{
    static const char* const order[]
        = {"SIM_PIN1", "SIM_PUK1", "APN", "GPRS_USERID", "GPRS_PWD1", "SMTP_HOST", "SMTP_PORT", "SMTP_DOMAIN",
            "SMTP_USER", "SMTP_PWD1", "SMTP_ADDR", "SMTP_NAME", "SMTP_SUBJECT", "SMTP_BODY", "SMTP_SIGNATUR"};
    if (path.isEmpty()) return;
    auto ini = Ini(path);
    IniFile::Pin pin(*ini);
    const QString section = QStringLiteral("TRANSFER");
    for (const char* k : order) {
        const QString key = QString::fromLatin1(k);
        QString value;
        if (key == QLatin1String("SMTP_PORT")) {
            // -1 stands for a missing port and becomes an empty text, so a -1 in the file looks
            // missing too.
            const int port = ini->integer(section, key, -1);
            value = port == -1 ? QString() : QString::number(port);
        } else if (key == QLatin1String("SMTP_BODY") || key == QLatin1String("SMTP_SIGNATUR")) {
            // The mail texts run past what a profile read takes (1,024 characters, one more per line
            // break); cut here, the next save would cut them on the card.
            value = ini->string(section, key, QString());
        } else {
            value = GetString(*ini, section, key);
        }
        if (IsTransferSecret(k) && !value.isEmpty()) {
            QString plain;
            // The answer of DecryptPassword is not looked at here. WriteTransferSect repeats the
            // attempt before it replaces a secret whose value is empty.
            CGData::DecryptPassword(value, plain, 1);
            value = plain;
        }
        // The caller cannot tell this text from one on the card, and handing the map to
        // WriteTransferSect stores it there.
        if (key == QLatin1String("SMTP_SUBJECT") && value.isEmpty()) value = Utils::LoadStringA(IDS_SMTP_SUBJECT);
        // A value in the file is a single line, so the mail texts have their line breaks coded.
        // WriteTransferSect makes the opposite conversion.
        if (key == QLatin1String("SMTP_BODY") || key == QLatin1String("SMTP_SIGNATUR"))
            Utils::ConvertSingleLineToMultiLine(value);
        keys.insert(key, value);
    }
}

bool CMMCContainer::WriteTransferSect(CKeyMap& keys, const QString& path)
{
    static const char* const order[]
        = {"SIM_PIN1", "SIM_PUK1", "APN", "GPRS_USERID", "GPRS_PWD1", "SMTP_PWD1", "SMTP_HOST", "SMTP_PORT",
            "SMTP_DOMAIN", "SMTP_USER", "SMTP_ADDR", "SMTP_NAME", "SMTP_SUBJECT", "SMTP_BODY", "SMTP_SIGNATUR"};
    if (path.isEmpty()) return false;
    IniFile::Transaction t(Ini(path));
    if (!t.isActive()) return false;
    const QString section = QStringLiteral("TRANSFER");
    bool ok = true;
    for (const char* k : order) {
        const QString key = QString::fromLatin1(k);
        // operator[] adds a missing key to the caller's map with an empty value. A key left out is
        // thus written empty, not left as it was, apart from a secret that cannot be decrypted
        // here.
        QString value = keys[key];
        if (IsTransferSecret(k)) {
            QString stored;
            if (value.isEmpty()) {
                // Stored by a workstation with the password store's keys and unread here: kept as it is.
                const QString was = t->string(section, key, QString()).trimmed();
                QString plain;
                if (!was.isEmpty() && !CGData::DecryptPassword(was, plain, 1)) continue;
            }
            // An empty value gets here when nothing was stored or the stored secret could be
            // decrypted, so emptying a secret replaces it. If encryption fails, the card keeps its
            // old value, the remaining keys are still written and the answer is false.
            if (!CGData::EncryptPassword(value, stored, 1)) {
                ok = false;
                continue;
            }
            value = stored;
        } else if (key == QLatin1String("SMTP_PORT")) {
            // Takes the leading number alone: "587 tls" is written as 587, an empty text as 0.
            value = QString::number(qint32(LeadingNumber(value)));
        } else if (key == QLatin1String("SMTP_BODY") || key == QLatin1String("SMTP_SIGNATUR")) {
            Utils::ConvertMultiLineToSingleLine(value);
        }
        ok = t->setValue(section, key, value) && ok;
    }
    return t.commit() && ok;
}

// ---- list entries ----

QString CMMCContainer::HvConfEntryFromUser(QString ident, QString name, CMMCContainer* cache)
{
    // Readers split at the last comma, so the ident must not hold one, whereas the name may. The
    // ident "W,3" with the name "Ward" gives "Ward,W3". Without a name, given or cached, the ident
    // stands in for it: "W3,W3".
    ident.remove(u',');
    if (ident.isEmpty()) return QString();
    if (name.isEmpty() && cache) name = cache->GetCachedUser(ident);
    return (name.isEmpty() ? ident : name) + u',' + ident;
}

int CMMCContainer::HvConfUserFromEntry(const QString& entry, QString& ident, QString& name, CMMCContainer* cache)
{
    ident.clear();
    name.clear();
    if (entry.isEmpty()) return 0;
    SplitAtLastComma(entry, name, ident);
    ident = ident.trimmed();
    // The entry may still have its key in front: for "NAME3=Ward,W3" the split leaves "NAME3=Ward"
    // as the name, and what stands up to the first '=' is cut off.
    const qsizetype eq = name.indexOf(u'=');
    if (eq >= 0) name = name.mid(eq + 1);
    name = name.trimmed();
    // "Ward," has no ident, so the name serves as both. Such a pair is not put into the cache.
    if (ident.isEmpty())
        ident = name;
    else if (cache)
        cache->CacheUser(ident, name);
    return 1;
}

QString CMMCContainer::HvConfEntryToLine(const QString& entry, unsigned number, const char* prefix)
{
    // Numbers start at 1; 0 means no line.
    if (number == 0) return QString();
    return QString::fromLatin1(prefix) + QString::number(number) + u'=' + entry;
}

unsigned CMMCContainer::HvConfEntryFromLine(const QString& line, QString& entry, const char* prefix)
{
    entry.clear();
    if (line.isEmpty()) return 0;
    QString key, value;
    if (!UserContainer::SplitLine(line, key, value, QChar(u'='))) return 0;
    // Just the length of the prefix counts, its text is not compared. With "NAME", the line
    // "NAME12=Ward,W3" gives 12 and the entry "Ward,W3". A key no longer than the prefix has no
    // number and gives 0, as does an empty prefix.
    const qsizetype length = prefix ? qsizetype(qstrlen(prefix)) : 0;
    if (length == 0 || length >= key.size()) return 0;
    const qint64 number = LeadingNumber(QStringView(key).mid(length));
    if (number <= 0 || number > 0x7FFFFFFF) return 0;
    entry = value;
    return unsigned(number);
}

QString CMMCContainer::HvConfUserToLine(
    const QString& ident, const QString& name, unsigned number, CMMCContainer* cache)
{
    return HvConfEntryToLine(HvConfEntryFromUser(ident, name, cache), number, "NAME");
}

unsigned CMMCContainer::HvConfUserFromLine(const QString& line, QString& ident, QString& name, CMMCContainer* cache)
{
    ident.clear();
    name.clear();
    QString entry;
    const unsigned number = HvConfEntryFromLine(line, entry, "NAME");
    // A line with a number but nothing behind the '=', such as "NAME4=", gives 0 like an
    // unreadable one.
    if (entry.isEmpty()) return 0;
    HvConfUserFromEntry(entry, ident, name, cache);
    return number;
}

QString CMMCContainer::HvConfTypistNameOfIdent(const QString& ident, const QString& path)
{
    CFiles lines;
    UserContainer::GetSelectSection(path, QStringLiteral("TYPISTLIST"), lines, 0, true);
    for (const QString& line : lines) {
        QString id, name;
        HvConfUserFromLine(line, id, name, nullptr);
        // Idents are compared exactly, case included, and the first match wins.
        if (id == ident) return name;
    }
    return QString();
}

// ---- authors ----

bool CMMCContainer::AuthorToIni(
    int index, const CAuthor& author, const QString& headerPath, const QString& path, bool withSubject)
{
    if (path.isEmpty() || headerPath.isEmpty() || author.m_strIdent.isEmpty() || index < 0) return false;
    const int prio = qBound(1, author.m_nPrio, 16);
    // index counts from 0, the file from 1. Index 0 is NAME1 with the DEVICE section and the
    // header template; index 2 is NAME3 with the section USER3.
    const unsigned n = unsigned(index) + 1;

    // The template opens before anything in the file changes: a template that does not open must not
    // cost the recorder its author list.
    CDssFileHeader tmpl;
    if (index == 0 && tmpl.Open(headerPath, true) != 0) return false;

    IniFile::Transaction t(Ini(path));
    if (!t.isActive()) return false;
    bool ok = true;
    auto put = [&](const QString& section, const char* key, const QString& value) {
        ok = t->setValue(section, QString::fromLatin1(key), value) && ok;
    };
    QString section;
    if (index == 0) {
        // Writing the first author empties the whole list, and each call adds its own entry. A
        // list must therefore be written from index 0 upwards, or the entries written before are
        // lost.
        ok = t->removeSection(QStringLiteral("AUTHORLIST")) && ok;
        CDssHeader& h = tmpl.GetHeader();
        h.SetMsgAuthor(QString());
        h.SetMsgTypist(QString());
        h.ClearMarks();
        h.SetAuthor(author.m_strIdent);
        // The first author's typist, group and work type go into the template, not into selection
        // keys as for the others; AuthorFromIni reads them back from there.
        h.SetTypist(author.m_strTypist);
        h.Block2().SetGroup(author.m_strGroup);
        h.Block2().SetWorkType(author.m_strWorkType);
        h.Block2().SetNoRef(author.m_strNoRef);
        h.Block2().SetTheme(author.m_strTheme);
        h.SetPriority(author.m_nPrio);
        put(QStringLiteral("NO_REF"), "NAME1", author.m_strNoRef);
        if (withSubject) put(QStringLiteral("THEME"), "NAME1", author.m_strTheme);
        h.SetBlockLimit(2);
        const int committed = tmpl.Commit(true);
        const int closed = tmpl.Close(false);
        // Both steps run before either answer is judged, so the template is closed after a failed
        // commit too. Leaving here drops the removal of AUTHORLIST made above.
        if (committed != 0 || closed != 0) return false; // the transaction ends unwritten
        section = QStringLiteral("DEVICE");
    } else {
        section = Numbered("USER", n);
        put(section, "TPSEL", author.m_strTypist);
        put(section, "GRSEL", author.m_strGroup);
        put(section, "WTSEL", author.m_strWorkType);
        put(section, "NRSEL", author.m_strNoRef);
    }
    QString stored;
    // A stored password that AuthorFromIni could not decrypt goes back unchanged, so saving an
    // author does not destroy it. A newly entered password takes precedence. With neither, the
    // empty password is encrypted and written.
    if (author.m_strPassword.isEmpty() && !author.m_strPasswordStored.isEmpty())
        put(section, "PWD_DEFAULT1", author.m_strPasswordStored);
    else if (CGData::EncryptPassword(author.m_strPassword, stored, 1))
        put(section, "PWD_DEFAULT1", stored);
    else
        ok = false;
    if (withSubject) put(section, "THEME", author.m_strTheme);
    put(section, "PRIO", QString::number(prio));
    const QString entry = HvConfEntryFromUser(author.m_strIdent, author.m_strName, nullptr);
    // An ident made of commas alone gives an empty entry, and the author then gets no line in the
    // list.
    if (!entry.isEmpty()) ok = t->setValue(QStringLiteral("AUTHORLIST"), Numbered("NAME", n), entry) && ok;
    return t.commit() && ok;
}

bool CMMCContainer::AuthorFromIni(
    int index, CAuthor& author, const QString& headerPath, const QString& path, bool withSubject)
{
    // Everything is cleared before the checks, so a false answer leaves no data of an author read
    // earlier.
    author.Reset();
    author.m_strPassword.clear();
    author.m_strPasswordStored.clear();
    if (path.isEmpty() || headerPath.isEmpty() || index < 0) return false;
    const unsigned n = unsigned(index) + 1;
    auto ini = Ini(path);
    const QString list = QStringLiteral("AUTHORLIST"), nameKey = Numbered("NAME", n);
    const QString entry = GetString(*ini, list, nameKey);
    if (!entry.isEmpty()) {
        HvConfUserFromEntry(entry, author.m_strIdent, author.m_strName, nullptr);
    } else {
        // value tells an empty key from a missing one. An empty NAME line is removed from the
        // file, so this read can write to the card.
        if (ini->value(list, nameKey)) ini->removeKey(list, nameKey);
        // A missing entry ends the read for the later authors. The first one goes on, since the
        // header template may still name them.
        if (index > 0) return false;
    }
    if (index > 0) {
        IniFile::Pin pin(*ini);
        const QString section = Numbered("USER", n);
        author.m_strTypist = GetString(*ini, section, QStringLiteral("TPSEL"));
        author.m_strGroup = GetString(*ini, section, QStringLiteral("GRSEL"));
        author.m_strWorkType = GetString(*ini, section, QStringLiteral("WTSEL"));
        const QString stored = GetString(*ini, section, QStringLiteral("PWD_DEFAULT1")).trimmed();
        // What cannot be decrypted is kept as it stands in the file, for AuthorToIni to write
        // back.
        if (!stored.isEmpty() && !CGData::DecryptPassword(stored, author.m_strPassword, 1))
            author.m_strPasswordStored = stored;
        author.m_strNoRef = GetString(*ini, section, QStringLiteral("NRSEL"));
        if (withSubject) author.m_strTheme = GetString(*ini, section, QStringLiteral("THEME"));
        author.m_nPrio = ini->integer(section, QStringLiteral("PRIO"), 16);
    } else {
        CDssFileHeader tmpl;
        if (tmpl.Open(headerPath, false) == 0 && tmpl.IsDssHeader()) {
            const CDssHeader& h = tmpl.GetHeader();
            const QString ident = h.GetAuthor();
            // The template's ident overrides the one from AUTHORLIST, while the name from the list
            // stays. If the template has none, the ident becomes DICT.
            if (ident != author.m_strIdent) author.m_strIdent = ident;
            if (author.m_strIdent.isEmpty()) author.m_strIdent = kDict;
            author.m_strTypist = h.GetTypist();
            author.m_strGroup = h.Block2().GetGroup();
            author.m_strWorkType = h.Block2().GetWorkType();
            author.m_strNoRef = h.Block2().GetNoRef();
            author.m_strTheme = h.Block2().GetTheme();
            author.m_nPrio = h.GetPriority();
            tmpl.Close(false);
        } else {
            // With a template that cannot be read, an ident found in AUTHORLIST is replaced as
            // well; the read still answers true.
            author.m_strIdent = kDict;
        }
    }
    // The priority comes from the file or the template and may be out of range: 0 becomes 1, and
    // 40 becomes 16.
    author.m_nPrio = qBound(1, author.m_nPrio, 16);
    return true;
}

// ---- typists and recipients ----

bool CMMCContainer::ReadListSect(CRecipientList& list, const QString& path, const char* sectionName, bool needAddress)
{
    if (path.isEmpty()) return false;
    auto ini = Ini(path);
    IniFile::Pin pin(*ini);
    const QString section = QString::fromLatin1(sectionName);
    int last = 20;
    for (int i = 1; i <= last; ++i) {
        const QString entry = TrimmedRight(GetString(*ini, section, Numbered("NAME", unsigned(i))));
        const QString address = GetString(*ini, section, Numbered("SMTP_ADDR", unsigned(i)));
        // Empty slots are skipped, not taken as the end, so a list with gaps is read in full. Slot
        // 1 is different: it becomes m_First even when blank, and the search then goes on to slot
        // 21, so that 20 others still fit behind it.
        if (entry.isEmpty() || (needAddress && address.isEmpty())) {
            if (i != 1) continue;
            last = 21;
        }
        CRecipient r;
        SplitAtLastComma(entry, r.m_strName, r.m_strIdent);
        r.m_strIdent = TrimmedLeft(r.m_strIdent);
        r.m_strName = r.m_strName.trimmed();
        r.m_strAddress = address;
        if (i == 1)
            list.m_First = r;
        else
            list.m_mapOthers.insert(r.m_strIdent, r);
    }
    return true;
}

bool CMMCContainer::WriteListSect(
    const CRecipientList& list, const QString& path, const char* sectionName, bool needAddress)
{
    if (path.isEmpty()) return false;
    IniFile::Transaction t(Ini(path));
    if (!t.isActive()) return false;
    const QString section = QString::fromLatin1(sectionName);
    // Removed first, so that no higher numbers of a longer former list stay behind the new ones.
    bool ok = t->removeSection(section);
    unsigned n = 0;
    auto write = [&](const CRecipient& r) {
        ++n;
        const QString entry = r.m_strIdent.isEmpty() ? QString() : r.m_strName + u',' + r.m_strIdent;
        ok = t->setValue(section, Numbered("NAME", n), entry) && ok;
        ok = t->setValue(section, Numbered("SMTP_ADDR", n), r.m_strAddress) && ok;
    };
    // Written without a check, even blank: slot 1 belongs to m_First, and ReadListSect takes it as
    // such. Skipping a blank one would move the first of the others into its place.
    write(list.m_First);
    for (const CRecipient& r : list.m_mapOthers) {
        // Skipped before write counts up, so the numbers of the others run without gaps from 2.
        if (r.m_strIdent.isEmpty() || r.m_strName.isEmpty() || (needAddress && r.m_strAddress.isEmpty())) continue;
        write(r);
    }
    return t.commit() && ok;
}

bool CMMCContainer::ReadTypistSect(CRecipientList& list, const QString& path)
{
    return ReadListSect(list, path, "TYPISTLIST", false);
}

bool CMMCContainer::WriteTypistSect(const CRecipientList& list, const QString& path)
{
    return WriteListSect(list, path, "TYPISTLIST", false);
}

bool CMMCContainer::ReadRecipientSect(CRecipientList& list, const QString& path)
{
    return ReadListSect(list, path, "RECIPIENTLIST", true);
}

bool CMMCContainer::WriteRecipientSect(const CRecipientList& list, const QString& path)
{
    return WriteListSect(list, path, "RECIPIENTLIST", true);
}

// ---- the author profiles after an edit of the author list ----

QString CMMCContainer::NewUserSection(const CDataMap& data, const QString& path)
{
    // Starts at 1 because the first author lives in DEVICE, which makes USER2 the lowest answer.
    // With USER2 in the map and USER5 in the file the answer is USER6; gaps are not filled.
    int highest = 1;
    for (auto it = data.begin(); it != data.end(); ++it)
        if (it.key().left(4).compare(QLatin1String("USER"), Qt::CaseInsensitive) == 0)
            highest = qMax(highest, UserNumber(it.key()));
    if (!path.isEmpty())
        for (const QString& s : Ini(path)->sectionNames())
            if (s.left(4).compare(QLatin1String("USER"), Qt::CaseInsensitive) == 0)
                highest = qMax(highest, UserNumber(s));
    return Numbered("USER", unsigned(highest + 1));
}

// Makes name the first author, whose profile is the DEVICE and SILENT pair. If name has a profile,
// its values are exchanged with the device's; otherwise the device goes back to defaults and the
// former author may be filed in a new USER section. Map and file are changed together. False means
// a write failed, not that name was unknown.
bool CMMCContainer::ModifyAuthor(
    CDataMap& data, const QString& path, const QString& name, bool takeOver, bool discardFormer)
{
    CAuthorData device = data[kDefaultUser];
    const QString former = device.m_strAuthorName;
    auto found = data.end();
    for (auto it = data.begin(); it != data.end(); ++it)
        if (it->m_strAuthorName == name) {
            found = it;
            break;
        }
    bool ok = true, answer = false; // ok: no write failed (an empty profile writes nothing)
    // An author found without properties is treated like an unknown one and starts from the
    // defaults.
    if (found != data.end() && !found->m_mapProperties.isEmpty()) {
        const QString key = found.key();
        CAuthorData author = found.value();
        auto exchange = [&](CKeyMap& mine, CKeyMap& theirs) {
            // Just keys that both sides have are exchanged. With 3 on the device and 7 for the
            // author, the device gets 7 and the author 3; under takeOver the author's copy keeps
            // 7. A key the device lacks is not added to it.
            for (auto it = theirs.begin(); it != theirs.end(); ++it) {
                auto d = mine.find(it.key());
                if (d == mine.end()) continue;
                const QString old = d.value();
                d.value() = it.value();
                if (!takeOver) it.value() = old;
            }
        };
        exchange(device.m_mapProperties, author.m_mapProperties);
        exchange(device.m_mapSilent, author.m_mapSilent);
        device.m_strAuthorName = name;
        data[kDefaultUser] = device;
        ok = PutProfile(path, device, answer) && ok;
        // Under takeOver the author's own section is left alone here; RestructureHvConf erases it
        // afterwards.
        if (!takeOver) {
            // The former first author moves into the section the new one leaves, so no section is
            // added or renumbered.
            author.m_strAuthorName = former;
            data[key] = author;
            ok = PutProfile(path, author, answer) && ok;
        }
        return ok;
    }

    // DICT as the new name also means that the former profile is not filed.
    const bool keepFormer = !discardFormer && name != kDict;
    // Copied before reset overwrites the values, as it is the profile filed for the former author
    // below.
    const CAuthorData formerProfile = device;
    auto reset = [](CKeyMap& keys) {
        for (auto it = keys.begin(); it != keys.end(); ++it) {
            const CKorvoProperty& row = CKorvoProperties::GetNext(it.key(), KorvoProperty::FirstRowOfKey);
            // Keys that are unknown or not writable keep the values they have.
            if (row.Property() == KorvoProperty::KorvoPropertyEnum(-1) || !row.Write()) continue;
            it.value() = GetDefaultValue(row);
        }
    };
    reset(device.m_mapProperties);
    reset(device.m_mapSilent);
    ok = PutProfile(path, device, answer) && ok;
    device.m_strAuthorName = name;
    data[kDefaultUser] = device;
    if (keepFormer) {
        // Above every profile section, those the map dropped and those still in the file included:
        // filing the former author under a taken number would overwrite that author's profile.
        CAuthorData kept = formerProfile;
        kept.m_strSection = NewUserSection(data, path);
        data[kept.m_strSection] = kept;
        ok = PutProfile(path, kept, answer) && ok;
    }
    return ok;
}

// Brings the profiles in line with an edited author list: an optional takeover, then erasing
// profiles no longer listed, closing gaps in the numbers, and last the change of the first author.
// The returned flag does not report failure; it is true when neither the new nor the former first
// author was met and the map was more than a lone DICT. Failed writes show in written, which may
// be null.
bool CMMCContainer::RestructureHvConf(CDataMap& data, const CAuthorList& authors, const QString& path,
    const QString& newFirstName, const QString& cardHeaderPath, const QString& cardPath, int authorCount, bool takeOver,
    bool* written)
{
    bool ok = true, answer = false;
    Q_UNUSED(cardHeaderPath);
    Q_UNUSED(cardPath);
    // Read before ModifyAuthor, which puts another name into the default entry and can change the
    // size of the map.
    const QString former = data[kDefaultUser].m_strAuthorName;
    const bool dictAlone = data.size() == 1 && former == kDict;
    // Must come before the loop: the new first author's section is the source of the values, and
    // the loop erases it as no longer listed.
    if (takeOver) ok = ModifyAuthor(data, path, newFirstName, true, false) && ok;

    bool notFound = true, formerSeen = false, removed = false;
    QList<int> numbers;
    for (auto it = data.begin(); it != data.end();) {
        const QString name = it->m_strAuthorName;
        // With DICT as the former author neither flag changes, so notFound stays true and
        // formerSeen false whatever the map holds.
        if (!formerSeen && name == former && former != kDict) formerSeen = true;
        if (notFound && name == newFirstName && former != kDict) notFound = false;
        bool listed = false;
        // With a count of 0 or less nobody is listed, and each named profile except the default
        // one is erased.
        if (authorCount > 0)
            for (const CAuthor& a : authors)
                if (a.m_strName == name && (!takeOver || name != newFirstName)) {
                    listed = true;
                    break;
                }
        if (!listed && !name.isEmpty() && it.key() != kDefaultUser) {
            ok = EraseSection(it.key(), path, true) && ok;
            it = data.erase(it);
            removed = true;
            continue;
        }
        if (it.key() != kDefaultUser) numbers << UserNumber(it.key());
        ++it;
    }
    if (removed) {
        // The map is in text order, where USER10 comes before USER2, so the numbers have to be
        // sorted as numbers.
        std::sort(numbers.begin(), numbers.end());
        // USER1 is not used, so the sections run from 2. The numbers 2, 4, 5 become 2, 3, 4: 2
        // stays, 4 moves to 3, then 5 to the 4 just given up. In rising order the target key has
        // already left the map.
        int expected = 2;
        for (int number : numbers) {
            if (number == expected) {
                ++expected;
                continue;
            }
            const QString oldKey = Numbered("USER", unsigned(number));
            auto it = data.find(oldKey);
            if (it == data.end()) continue;
            CAuthorData moved = it.value();
            data.erase(it);
            moved.m_strSection = Numbered("USER", unsigned(expected++));
            data[moved.m_strSection] = moved;
            ok = PutProfile(path, moved, answer) && ok;
        }
    }
    // If the new first author has no profile and the former was met, the device goes back to
    // defaults and the former profile is not kept. Otherwise two different names are exchanged,
    // unless takeOver has done the change above. This comes after the renumbering, so a section
    // added for the former author follows the closed row.
    if (notFound && formerSeen)
        ok = ModifyAuthor(data, path, newFirstName, false, true) && ok;
    else if (!takeOver && !former.isEmpty() && !newFirstName.isEmpty() && former != newFirstName)
        ok = ModifyAuthor(data, path, newFirstName, false, false) && ok;
    if (written) *written = ok;
    return notFound && !formerSeen && !dictAlone;
}
