#pragma once
// Single settings: a string or an integer under a section and a key, in a named INI file or, without a
// file, in the application profile (the registry key the application set up, else its own INI file).
// A section that begins with "@" means the Windows INI file ("win.ini" in the user's configuration
// folder), the rest of the name being the section there.
//
// A null QString stands for the null pointers of the original interface: a null value deletes the key,
// a null key deletes the section.
#include <QString>

class QFileDevice;

// Missing markers: a string read back as "@" and an integer read back as 0x7FFFFFFF count as missing.
inline constexpr int kIniMissingValue = 0x7FFFFFFF;

bool PutIniStringM(const QString& section, const QString& key, const QString& value, const QString& file);
bool PutIniValueM(const QString& section, const QString& key, int value, const QString& file);
QString GetIniStringM(const QString& section, const QString& key, const QString& defaultValue, const QString& file);
int GetIniValueM(const QString& section, const QString& key, int defaultValue, const QString& file);

namespace ProfileExchange {

// path null: the application profile.
int GetInt(const QString& section, const QString& key, int defaultValue, const QString* path = nullptr);
QString GetString(
    const QString& section, const QString& key, const QString& defaultValue, const QString* path = nullptr);
int PutString(const QString& section, const QString& key, const QString& value, const QString* path = nullptr);
int PutInt(const QString& section, const QString& key, int value, const QString* path = nullptr);
int Delete(const QString& section, const QString& key, const QString* path = nullptr);
// A key whose value is empty counts as absent.
int ExistsKey(const QString& section, const QString& key, const QString* path = nullptr);
// Every write is on disk when it returns; kept for callers that flush.
void Flush(const QString* path = nullptr);

// Line-by-line writers of INI-style text exports. They return 0 on a write error, else 1.
int PutSection(const QString& section, QFileDevice& file);
int PutString(const QString& key, const QString& value, QFileDevice& file); // null value: writes nothing
int PutInt(const QString& key, int value, QFileDevice& file);

} // namespace ProfileExchange

// Base of objects that know their own INI file.
class CProfileExchange
{
public:
    CProfileExchange() = default;
    CProfileExchange(const CProfileExchange&) = default;
    CProfileExchange& operator=(const CProfileExchange&) = default;
    virtual ~CProfileExchange() = default;

    // The INI path, or null for the application profile.
    virtual const QString* OnGetIni() const = 0;

    QString GetIniString(const QString& section, const QString& key, const QString& defaultValue) const;
    int PutIniString(const QString& section, const QString& key, const QString& value) const;
    int GetIniValue(const QString& section, const QString& key, int defaultValue) const;
    int PutIniValue(const QString& section, const QString& key, int value) const;

    QString GetOfficeKey(const QString& key) const;
    int GetOfficeKey(const QString& key, int defaultValue) const;
};

// The application object as a profile exchange. When it is not one: with noThrow false, throws
// std::runtime_error; with noThrow true, returns null.
CProfileExchange* AfxGetProfileExchangeApp(bool noThrow = false);
