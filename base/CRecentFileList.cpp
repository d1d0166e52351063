/*
 * Keeps an ordered list of file names, unique without regard to case, and moves it between memory
 * and the registry, with an ini file as a source that is only read. Restoring turns to the ini
 * file when the registry store is disabled or its key cannot be opened. Both readers append
 * through AddEntry, so trimming, duplicate removal and the maximum apply to loaded data too.
 * Storing must leave no stale values behind its last entry, because reading goes on until the
 * first number without a name.
 */
#include "base/CRecentFileList.h"

#include "base/AppProfile.h"
#include "base/ProfileExchange.h"
#include "base/RegKey.h"

// ---- CEntry ----

void CRecentFileList::CEntry::ReadFromIni(const QString& section, const QString& iniPath)
{
    // The empty default lets OnRestoreIni take a section without a name as the end of the list.
    m_name = ProfileExchange::GetString(section, QStringLiteral("Name"), QString(), &iniPath);
    m_number = static_cast<unsigned long>(ProfileExchange::GetInt(section, QStringLiteral("Position"), 0, &iniPath));
}

void CRecentFileList::CEntry::WriteToIni(const QString&, const QString&) const { }

void CRecentFileList::CEntry::ReadFromRegistry(RegKey& key, int index, const QString& prefix)
{
    QString name;
    unsigned long type = 0;
    // A missing value and one that is not text both give an empty name, which ends the loop in
    // OnRestoreSettings.
    if (key.QueryString(&name, prefix + QString::number(index), &type) != ERROR_SUCCESS
        || (type != REG_SZ && type != REG_EXPAND_SZ)) {
        m_name.clear();
        m_number = 0;
        return;
    }
    // The name went through a buffer of 260 characters.
    m_name = name.left(259);
    unsigned long number = 0;
    // A missing number does not spoil the entry; the name is kept with number 0.
    if (key.QueryNumber(&number, prefix + QStringLiteral("Pos") + QString::number(index)) != ERROR_SUCCESS) number = 0;
    m_number = number;
}

void CRecentFileList::CEntry::WriteToRegistry(RegKey& key, int index, const QString& prefix) const
{
    // With prefix "File" and index 2 the pair is "File2" and "FilePos2".
    const QString nameValue = prefix + QString::number(index);
    const QString numberValue = prefix + QStringLiteral("Pos") + QString::number(index);
    // An empty name means deletion, which OnStoreSettings uses to clear old numbers. A failed
    // write of the name takes the same path, so that no number is left without its name.
    if (m_name.isEmpty() || key.SetString(m_name, nameValue) != ERROR_SUCCESS) {
        key.DeleteValue(nameValue);
        key.DeleteValue(numberValue);
        return;
    }
    key.SetNumber(m_number, numberValue);
}

// ---- the list ----

CRecentFileList::CRecentFileList()
    : CRecentFileList(0, "File", "RecentFiles")
{ }

CRecentFileList::CRecentFileList(unsigned long maximum, const char* prefix, const char* keyName)
    : CIniExchange(QStringLiteral("RecentFiles.ini"), QString(), true)
    , CRegExchange(AppProfile::RegistryKey(), QString::fromUtf8(keyName))
    , m_maximum(maximum)
    , m_prefix(QString::fromUtf8(prefix))
{ }

CRecentFileList::CRecentFileList(const CRecentFileList& other)
    : CIniExchange(other)
    , CRegExchange(other)
    , m_entries(other.m_entries)
    , m_maximum(other.m_maximum)
    , m_prefix(other.m_prefix)
{ }

// Both bases bring their own Destroy; without this one a call on the list would be ambiguous.
void CRecentFileList::Destroy()
{
    CIniExchange::Destroy();
    CRegExchange::Destroy();
}

QString CRecentFileList::CleanFileName(const QString& name)
{
    return name.trimmed();
}

// Both sides are trimmed before comparing, so " A.txt" finds "a.txt".
std::list<CRecentFileList::CEntry>::iterator CRecentFileList::GetItOfFile(const QString& name)
{
    const QString clean = CleanFileName(name);
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
        if (CleanFileName(it->m_name).compare(clean, Qt::CaseInsensitive) == 0) return it;
    return m_entries.end();
}

std::list<CRecentFileList::CEntry>::const_iterator CRecentFileList::GetItOfFile(const QString& name) const
{
    return const_cast<CRecentFileList*>(this)->GetItOfFile(name);
}

bool CRecentFileList::AddEntry(const CEntry& entry, bool atFront)
{
    CEntry e(CleanFileName(entry.m_name), entry.m_number);
    if (e.m_name.isEmpty()) return false;
    const auto existing = GetItOfFile(e.m_name);
    // The old entry goes before the size check, so adding a known name again moves it and pushes
    // nothing out. With maximum 3 and A, B, C, adding B at the front gives B, A, C; adding D
    // instead gives D, A, B.
    if (existing != m_entries.end()) m_entries.erase(existing);
    if (atFront)
        m_entries.push_front(e);
    else
        m_entries.push_back(e);
    // A call adds at most one entry, so one removal is enough. It happens at the opposite end,
    // which spares the entry just added.
    if (m_maximum && m_entries.size() > m_maximum) {
        if (atFront)
            m_entries.pop_back();
        else
            m_entries.pop_front();
    }
    return true;
}

bool CRecentFileList::AddEntry(const QString& fileName, unsigned long number, bool atFront)
{
    return AddEntry(CEntry(fileName, number), atFront);
}

bool CRecentFileList::RemoveEntry(const QString& fileName)
{
    const auto it = GetItOfFile(fileName);
    if (it == m_entries.end()) return false;
    m_entries.erase(it);
    return true;
}

const CRecentFileList::CEntry* CRecentFileList::GetEntry(const QString& fileName) const
{
    const auto it = GetItOfFile(fileName);
    return it == m_entries.end() ? nullptr : &*it;
}

const CRecentFileList::CEntry* CRecentFileList::GetEntry(unsigned long index) const
{
    // The index counts from 0 by place in the list, unlike the registry numbers, which start at 1.
    if (index >= m_entries.size()) return nullptr;
    auto it = m_entries.begin();
    std::advance(it, index);
    return &*it;
}

QString CRecentFileList::GetSection(int index) const
{
    return CIniExchange::GetSection(QStringLiteral("File%1").arg(index));
}

bool CRecentFileList::Restore()
{
    // The hook is called directly because CRegExchange::Restore would answer a failure with
    // RestoreDefault, which clears the list and returns true, and the ini file would never be
    // tried.
    if (CRegExchange::IsStoreEnabled() && OnRestoreSettings()) return true;
    return CIniExchange::Restore();
}

void CRecentFileList::Store()
{
    // The base checks whether storing is enabled and runs OnStoreSettings in one transaction.
    CRegExchange::Store();
}

bool CRecentFileList::RestoreDefault()
{
    m_entries.clear();
    return true;
}

void CRecentFileList::StoreDefault() { }

QString CRecentFileList::GetDefaultKey() const
{
    return CRegExchange::GetSpecial();
}

bool CRecentFileList::OnRestoreSettings()
{
    RegKey key;
    // Only a key that cannot be opened counts as failure. An existing key without entries gives an
    // empty list and true, so the ini file is then not read.
    if (key.Open(HKEY_CURRENT_USER, GetKeyPath(QString()), KEY_READ) != ERROR_SUCCESS) return false;
    m_entries.clear();
    for (int i = 1;; ++i) {
        CEntry e;
        e.ReadFromRegistry(key, i, m_prefix);
        // A name made of blanks does not end the loop; AddEntry refuses it and reading goes on.
        if (e.m_name.isEmpty()) break;
        AddEntry(e, false);
    }
    return true;
}

void CRecentFileList::OnStoreSettings()
{
    RegKey key;
    if (key.Create(HKEY_CURRENT_USER, GetKeyPath(QString()), KEY_WRITE) != ERROR_SUCCESS) return;
    int i = 1;
    for (const CEntry& e : m_entries) e.WriteToRegistry(key, i++, m_prefix);
    // Remove what a longer earlier list left behind. Without a maximum, clear values up to the first
    // gap, so that removed entries do not come back on the next restore.
    const CEntry empty;
    // After the loop above, i is the first unused number: with 3 entries and maximum 5, numbers 4
    // and 5 are cleared.
    if (m_maximum) {
        for (; static_cast<unsigned long>(i) <= m_maximum; ++i) empty.WriteToRegistry(key, i, m_prefix);
    } else {
        QString stale;
        while (key.QueryString(&stale, m_prefix + QString::number(i)) == ERROR_SUCCESS)
            empty.WriteToRegistry(key, i++, m_prefix);
    }
}

void CRecentFileList::OnStoreIni() { }

bool CRecentFileList::OnRestoreIni()
{
    m_entries.clear();
    const QString ini = GetIni();
    // Sections count from 0, so the first is built from "File0". Here a name of blanks does end
    // the list.
    for (int i = 0;; ++i) {
        CEntry e;
        e.ReadFromIni(GetSection(i), ini);
        if (CleanFileName(e.m_name).isEmpty()) break;
        AddEntry(e, false);
    }
    return true;
}
