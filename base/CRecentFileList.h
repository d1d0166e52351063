/*
 * Joins a list of named, numbered entries to two storage bases, one for an ini file and one for
 * the registry, by overriding the hooks that read and write the state. Changes go through AddEntry
 * and RemoveEntry, which keep the names unique, while lookups hand out const pointers to the
 * stored entries.
 */
#pragma once
// Recently used files, each with a number the caller keeps with it. Stored in the registry under the
// application's settings key; a "RecentFiles.ini" of earlier versions is only read, when the registry
// holds nothing.
#include "base/CIniExchange.h"
#include "base/CRegExchange.h"

#include <QString>

#include <list>

class RegKey;

class CRecentFileList : public CIniExchange, public CRegExchange
{
public:
    class CEntry
    {
    public:
        // Without arguments this gives the empty entry that OnStoreSettings writes to delete a
        // numbered value.
        explicit CEntry(const QString& name = QString(), unsigned long number = 0)
            : m_name(name)
            , m_number(number)
        { }
        CEntry(const CEntry&) = default;
        CEntry& operator=(const CEntry&) = default;

        const QString& Name() const { return m_name; }
        // This is the caller's number, not the place in the list.
        unsigned long Position() const { return m_number; }

        void ReadFromIni(const QString& section, const QString& iniPath);
        void WriteToIni(const QString& section, const QString& iniPath) const; // does nothing
        void ReadFromRegistry(RegKey& key, int index, const QString& prefix);
        void WriteToRegistry(RegKey& key, int index, const QString& prefix) const;

    private:
        friend class CRecentFileList;
        QString m_name;
        unsigned long m_number;
    };

    CRecentFileList();
    CRecentFileList(unsigned long maximum, const char* prefix, const char* keyName);
    CRecentFileList(const CRecentFileList& other);

    void Destroy();

    // Returns false only when the name is empty after trimming; the list is then unchanged.
    bool AddEntry(const CEntry& entry, bool atFront);
    bool AddEntry(const QString& fileName, unsigned long number, bool atFront);
    bool RemoveEntry(const QString& fileName);
    // Null when nothing matches. The pointer lasts until its entry is erased, which also happens
    // when the same name is added again, when the maximum pushes it out or when a restore clears
    // the list.
    const CEntry* GetEntry(const QString& fileName) const;
    const CEntry* GetEntry(unsigned long index) const;
    unsigned long GetNumEntries() const { return static_cast<unsigned long>(m_entries.size()); }

    bool Restore() override;
    void Store() override;
    bool RestoreDefault() override;
    void StoreDefault() override;

protected:
    void OnStoreSettings() override;
    bool OnRestoreSettings() override;
    QString GetDefaultKey() const override;
    void OnStoreIni() override;
    bool OnRestoreIni() override;

private:
    static QString CleanFileName(const QString& name);
    std::list<CEntry>::iterator GetItOfFile(const QString& name);
    std::list<CEntry>::const_iterator GetItOfFile(const QString& name) const;
    QString GetSection(int index) const;

    // Order matters, as it becomes the numbering in the registry.
    std::list<CEntry> m_entries;
    unsigned long m_maximum = 0; // 0: no limit
    QString m_prefix;
};
