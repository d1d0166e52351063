/*
 * Reads and writes settings by section and key in one of two places: an INI file the caller names,
 * or the application's own profile. In ProfileExchange a path pointer chooses: non-null leads to
 * the INI functions, null to the profile, which is the registry or the profile INI file.
 * CProfileExchange asks OnGetIni for that pointer at every call. Writes share one convention: a
 * null key removes the section, a null value removes the key, and an empty but non-null value is
 * stored. The overloads taking an open file append INI text line by line.
 */
#include "base/ProfileExchange.h"

#include "base/AppProfile.h"
#include "base/RegKey.h"
#include "platform/IniFile.h"

#include <QFileDevice>

#include <stdexcept>

using platform::IniFile;

namespace {

// Strings come back through a buffer of 256 characters.
constexpr qsizetype kStringBuffer = 256;

// Splits "@section" into the Windows INI file and the section there.
void route(const QString& section, const QString& file, QString* outSection, QString* outFile)
{
    // For "@Fonts" the section becomes "Fonts" and the caller's file is ignored, so such a section
    // works even with an empty file name.
    if (section.startsWith(u'@')) {
        *outSection = section.mid(1);
        *outFile = IniFile::windowsIniPath();
    } else {
        *outSection = section;
        *outFile = file;
    }
}

int parseLeadingInt(const QString& text, int defaultValue)
{
    // The same reading of a number as from an INI file.
    auto ini = IniFile::fromBytes("[s]\nk=" + text.toUtf8() + '\n');
    return ini->integer(QStringLiteral("s"), QStringLiteral("k"), defaultValue);
}

// ---- the application profile ----

bool useRegistry()
{
    // An empty registry key name means the profile lives in its INI file.
    return !AppProfile::RegistryKey().isEmpty();
}

QString profileKey(const QString& section)
{
    // With registry key "Firm", application "App" and section "Settings" this gives
    // Software\Firm\App\Settings; an empty section addresses the application's key itself.
    QString key = QStringLiteral("Software\\") + AppProfile::RegistryKey() + u'\\' + AppProfile::AppName();
    if (!section.isEmpty()) key += u'\\' + section;
    return key;
}

// A missing section key and a missing value both come back as nullopt, so callers need one test
// for their default.
std::optional<platform::RegistryValue> profileValue(const QString& section, const QString& key)
{
    RegKey k;
    if (k.Open(HKEY_CURRENT_USER, profileKey(section), KEY_READ) != ERROR_SUCCESS) return std::nullopt;
    platform::RegistryValue v;
    if (k.QueryValue(&v, key) != ERROR_SUCCESS) return std::nullopt;
    return v;
}

QString profileString(const QString& section, const QString& key, const QString& defaultValue)
{
    if (!useRegistry()) return IniFile::shared(AppProfile::ProfileIniPath())->string(section, key, defaultValue);
    const auto v = profileValue(section, key);
    // Numbers and binary data are not converted to text: they give the default.
    if (!v || (v->type != REG_SZ && v->type != REG_EXPAND_SZ)) return defaultValue;
    return v->toString();
}

int profileInt(const QString& section, const QString& key, int defaultValue)
{
    if (!useRegistry()) return IniFile::shared(AppProfile::ProfileIniPath())->integer(section, key, defaultValue);
    const auto v = profileValue(section, key);
    if (!v) return defaultValue;
    // The size is checked first, so a value marked as a number but not four bytes long falls
    // through to the default.
    if (v->type == REG_DWORD && v->data.size() == 4) return int(v->toDword());
    if (v->type == REG_SZ || v->type == REG_EXPAND_SZ) // how PutInt stores it
        return parseLeadingInt(v->toString(), defaultValue);
    return defaultValue;
}

// The null key is tested before the value in both stores, so it removes the whole section whatever
// value comes with it.
bool profileWrite(const QString& section, const QString& key, const QString& value)
{
    if (!useRegistry()) {
        auto ini = IniFile::shared(AppProfile::ProfileIniPath());
        if (key.isNull()) return ini->removeSection(section);
        if (value.isNull()) return ini->removeKey(section, key);
        return ini->setValue(section, key, value);
    }
    if (key.isNull()) {
        auto store = platform::RegistryStore::instance(platform::RegistryStore::Root::CurrentUser);
        // A failed delete still counts as success when the section's key does not exist, since the
        // wanted state is reached.
        return store->deleteKey(profileKey(section)) || !store->keyExists(profileKey(section));
    }
    RegKey k;
    if (value.isNull()) {
        if (k.Open(HKEY_CURRENT_USER, profileKey(section), KEY_WRITE) != ERROR_SUCCESS) return true;
        const long rc = k.DeleteValue(key);
        // A value that was already absent counts as removed.
        return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
    }
    // Creates the section's key where needed, so the first write to a new section succeeds.
    if (k.Create(HKEY_CURRENT_USER, profileKey(section), KEY_WRITE) != ERROR_SUCCESS) return false;
    return k.SetString(value, key) == ERROR_SUCCESS;
}

bool writeLine(QFileDevice& file, const QString& line)
{
    const QByteArray bytes = line.toUtf8();
    // Compared in UTF-8 bytes, not characters: "ä" is one character but two bytes. A short write
    // counts as failure.
    return file.write(bytes) == bytes.size();
}

} // namespace

// ---- INI functions ----

bool PutIniStringM(const QString& section, const QString& key, const QString& value, const QString& file)
{
    QString s, f;
    route(section, file, &s, &f);
    if (f.isEmpty()) return false;
    auto ini = IniFile::shared(f);
    if (section.isNull()) return false; // nothing was written
    if (key.isNull()) return ini->removeSection(s);
    if (value.isNull()) return ini->removeKey(s, key);
    return ini->setValue(s, key, value);
}

bool PutIniValueM(const QString& section, const QString& key, int value, const QString& file)
{
    // The number's text is never null, so this cannot remove a key by its value; a null key still
    // removes the section.
    return PutIniStringM(section, key, QString::number(value), file);
}

QString GetIniStringM(const QString& section, const QString& key, const QString& defaultValue, const QString& file)
{
    QString s, f;
    route(section, file, &s, &f);
    if (f.isEmpty()) return defaultValue;
    // "@" stands for a missing key, which tells it from a key stored with an empty value: the
    // latter returns empty, not the default. A stored "@" therefore reads as the default too.
    QString text = IniFile::shared(f)->string(s, key, QStringLiteral("@"));
    // One place of the buffer goes to the terminator: a stored text of 300 characters comes back
    // with its first 255. The default is returned uncut.
    text.truncate(kStringBuffer - 1);
    if (text == u"@") return defaultValue;
    return text;
}

int GetIniValueM(const QString& section, const QString& key, int defaultValue, const QString& file)
{
    QString s, f;
    route(section, file, &s, &f);
    if (f.isEmpty()) return defaultValue;
    // The marker serves as the INI default to detect a missing key, so a stored number equal to it
    // also gives the caller's default.
    const int v = IniFile::shared(f)->integer(s, key, kIniMissingValue);
    return v == kIniMissingValue ? defaultValue : v;
}

namespace ProfileExchange {

int GetInt(const QString& section, const QString& key, int defaultValue, const QString* path)
{
    // The pointer decides, not the text: a path that is present but empty does not fall back to
    // the profile.
    if (path) return GetIniValueM(section, key, defaultValue, *path);
    return profileInt(section, key, defaultValue);
}

QString GetString(const QString& section, const QString& key, const QString& defaultValue, const QString* path)
{
    if (path) return GetIniStringM(section, key, defaultValue, *path);
    return profileString(section, key, defaultValue);
}

int PutString(const QString& section, const QString& key, const QString& value, const QString* path)
{
    if (path) return PutIniStringM(section, key, value, *path);
    return profileWrite(section, key, value);
}

int PutInt(const QString& section, const QString& key, int value, const QString* path)
{
    if (path) return PutIniValueM(section, key, value, *path);
    return profileWrite(section, key, QString::number(value));
}

int Delete(const QString& section, const QString& key, const QString* path)
{
    // The null value asks for removal; with a null key as well, the whole section goes.
    return PutString(section, key, QString(), path);
}

// A key counts as existing when it has non-empty text, so one stored as "key=" answers 0.
int ExistsKey(const QString& section, const QString& key, const QString* path)
{
    if (path) {
        QString s, f;
        route(section, *path, &s, &f);
        return !f.isEmpty() && !IniFile::shared(f)->string(s, key, QString()).isEmpty();
    }
    return !profileString(section, key, QString()).isEmpty();
}

// This layer holds no values back: each Put call has already passed its value to the store.
void Flush(const QString*) { }

int PutSection(const QString& section, QFileDevice& file)
{
    // A blank line parts this section from what precedes it; an empty file starts directly with
    // the header. Call this before the Put calls for the section's keys, which write no header.
    if (file.size() > 0 && !writeLine(file, QStringLiteral("\n"))) return 0;
    return writeLine(file, QStringLiteral("[%1]\n").arg(section)) ? 1 : 0;
}

int PutString(const QString& key, const QString& value, QFileDevice& file)
{
    // A null value writes no line and still reports success, while an empty one writes "key=".
    if (value.isNull()) return 1;
    return writeLine(file, key + u'=' + value + u'\n') ? 1 : 0;
}

int PutInt(const QString& key, int value, QFileDevice& file)
{
    return writeLine(file, key + u'=' + QString::number(value) + u'\n') ? 1 : 0;
}

} // namespace ProfileExchange

// ---- CProfileExchange ----

QString CProfileExchange::GetIniString(const QString& section, const QString& key, const QString& defaultValue) const
{
    return ProfileExchange::GetString(section, key, defaultValue, OnGetIni());
}

int CProfileExchange::PutIniString(const QString& section, const QString& key, const QString& value) const
{
    return ProfileExchange::PutString(section, key, value, OnGetIni());
}

int CProfileExchange::GetIniValue(const QString& section, const QString& key, int defaultValue) const
{
    return ProfileExchange::GetInt(section, key, defaultValue, OnGetIni());
}

int CProfileExchange::PutIniValue(const QString& section, const QString& key, int value) const
{
    return ProfileExchange::PutInt(section, key, value, OnGetIni());
}

// Reads from the fixed section "Settings" in the store that OnGetIni selects; a missing key gives
// an empty string.
QString CProfileExchange::GetOfficeKey(const QString& key) const
{
    return GetIniString(QStringLiteral("Settings"), key, QString());
}

int CProfileExchange::GetOfficeKey(const QString& key, int defaultValue) const
{
    return GetIniValue(QStringLiteral("Settings"), key, defaultValue);
}

CProfileExchange* AfxGetProfileExchangeApp(bool noThrow)
{
    CProfileExchange* app = AppProfile::ProfileExchangeApp();
    // With noThrow the caller gets null instead and must test for it.
    if (!app && !noThrow) throw std::runtime_error("the application object is not a profile exchange");
    return app;
}
