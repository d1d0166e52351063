/*
 * Implements the service interfaces a file job calls, so that a test can set the answers in public
 * fields before a run and read what was recorded after it. The log, header and progress classes
 * store what they are told, while the user and settings classes only give back preset values. The
 * text lookup and the card module look at real files instead, so they need a folder the test has
 * prepared. Recorded state is never reset here, so an object used for two runs holds the results
 * of both.
 */
#pragma once
#include <functional>
// Small stand-ins for the services that file-operation jobs use of the higher subsystems.
#include "base/FileOpServices.h"
#include "base/MmcRedirect.h"
#include "base/TextDocumentLookup.h"
#include "platform/FileAttributes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QStringList>

#include <vector>

#include <sys/stat.h>

#include "base/FileList.h"

inline QStringList asList(const FileList& l)
{
    return QStringList(l.begin(), l.end());
}

struct LogEntry
{
    QString ident;
    int operation;
    QString source;
    QString target;
    int result;
};

class FakeLog : public IOperationLog
{
public:
    std::vector<LogEntry> entries;
    // Returns the entry count after the insertion, so the first call gives 1 and the third gives
    // 3. The sixth argument is dropped.
    int addToList(const QString& ident, int operation, const QString& source, const QString& target, int result,
        const QString&) override
    {
        entries.push_back({ident, operation, source, target, result});
        return int(entries.size());
    }
};

class FakeHeaders : public IDictationHeaderService
{
public:
    // The folder plays no part in the key: one entry for a.dss covers both the source and a copy
    // of the same name elsewhere.
    QMap<QString, Protection> protection; // by file name
    struct Update
    {
        QString path;
        int status;
        QString typist;
        // Needed beside links: a file without a name that can still be reached has 0 links and
        // existed true, while a failed stat also leaves 0 links but existed false.
        bool existed;
        // The file as the update found it: a copy made without a name has no link yet.
        nlink_t links = 0;
        dev_t dev = 0;
    };
    std::vector<Update> updates;
    // An unlisted name yields a default Protection, not an empty optional, so callers always get a
    // value.
    std::optional<Protection> ReadProtection(const QString& path, bool) override
    {
        const QString name = QFileInfo(path).fileName();
        if (protection.contains(name)) return protection[name];
        return Protection {};
    }
    // Takes the stat at the moment of the call, because the file may be renamed or deleted before
    // the test looks. It reports success even for a path that does not exist, and the file itself
    // is not altered.
    bool UpdateHeader(const QString& path, int status, const QString& typist) override
    {
        struct stat st
        { };
        const bool found = ::stat(QFile::encodeName(path).constData(), &st) == 0;
        updates.push_back({path, status, typist, found, found ? st.st_nlink : 0, found ? st.st_dev : 0});
        return true;
    }
    std::function<QByteArray(const QString&)> identity; // none while empty
    // The test for an empty function matters, since calling an empty std::function throws.
    QByteArray Identity(const QString& path) override { return identity ? identity(path) : QByteArray(); }
};

class FakeUser : public IUserAccessInfo
{
public:
    std::optional<unsigned> access;
    std::optional<unsigned> LoggedInUserAccess() const override { return access; }
};

class FakeSettings : public IMachineSettings
{
public:
    QMap<QString, std::uint32_t> values;
    // A missing name gives nullopt while a stored 0 gives 0, so a test can tell "not set" from
    // "set to zero".
    std::optional<std::uint32_t> ReadDword(const QString& key, const QString& name) const override
    {
        if (key != QLatin1String("SOFTWARE\\Halvorn Systems GmbH") || !values.contains(name)) return std::nullopt;
        return values[name];
    }
};

class FakeProgress : public IFileOpProgress
{
public:
    QString title;
    QStringList steps;
    int ends = 0;
    int stopAt = -1; // answers false at this index
    void BeginProgress(const QString& t) override { title = t; }
    // The file is recorded before the answer is given, so the refused one is in steps too: with
    // stopAt 1, a caller that counts from 0 and stops there leaves two names.
    bool StepProgress(int index, int, const QString& file) override
    {
        steps << QFileInfo(file).fileName();
        return index != stopAt;
    }
    void EndProgress(long) override { ++ends; }
};

// Text documents are .doc files beside the dictation.
class FakeTextLookup : public ITextDocumentLookup
{
public:
    // Cuts at the last dot of the whole path: /d/a.dss is looked up as /d/a.doc. Without any dot,
    // left(-1) keeps the full string and .doc is appended.
    QString GetExistingTxtFileExt(const QString& sound) const override
    {
        return QFileInfo::exists(sound.left(sound.lastIndexOf('.')) + ".doc") ? QStringLiteral(".doc") : QString();
    }
    int SupportedTextExtension(const QString& name) const override { return name.endsWith(".doc") ? 0 : -1; }
};

// A card-access module whose client drive is a real folder; it reads in blocks of 512 bytes.
class FakeCardModule : public IMmcRedirect, public MmcFunctionTable
{
public:
    explicit FakeCardModule(const QString& root)
        : m_root(root)
    { }
    int opens = 0;
    // Only the lowest bit counts: 1 and 3 are active, 2 is not.
    bool IsActive(int f) override { return f & 1; }
    bool IsOnClientDrive(const QString& p) override { return p.startsWith(m_root); }
    // The module is its own function table, so the pointer is valid only as long as this object
    // lives.
    MmcFunctionTable* Table() override { return this; }

    // Exactly "rb" reads; any other mode empties or creates the file for writing. The handle is a
    // heap QFile that the caller must give back through CloseFile, and opens counts successful
    // calls only.
    void* OpenFile(const QString& path, const char* mode) override
    {
        auto* f = new QFile(path);
        if (!f->open(QByteArray(mode) == "rb" ? QIODevice::ReadOnly : QIODevice::WriteOnly | QIODevice::Truncate)) {
            delete f;
            return nullptr;
        }
        ++opens;
        return f;
    }
    // Deleting the QFile also flushes and closes it, so written data may not be on disk before
    // this call.
    void CloseFile(void* h) override { delete static_cast<QFile*>(h); }
    // A file of 1300 bytes comes as 512, 512 and 276, then 0. A read error also gives an empty
    // buffer and 0.
    long ReadBlock(void* h, QByteArray& buffer) override
    {
        buffer = static_cast<QFile*>(h)->read(512);
        return long(buffer.size());
    }
    long WriteBlock(void* h, long count, const char* buffer) override
    {
        return long(static_cast<QFile*>(h)->write(buffer, count));
    }
    bool DeleteFile(const QString& path) override { return QFile::remove(path); }
    bool FileExists(const QString& path, int) override { return QFileInfo::exists(path); }
    int Access(const QString& path, int) override { return QFileInfo::exists(path) ? 0 : -1; }
    long GetFileAttributes(const QString& path) override { return platform::GetFileAttributes(path); }
    bool SetFileAttributes(const QString& path, unsigned a) override { return platform::SetFileAttributes(path, a); }
    // Reports failure and leaves the four output values untouched, so callers must not read them
    // afterwards.
    bool GetDiskFreeSpace(const QString&, unsigned long&, unsigned long&, unsigned long&, unsigned long&) override
    {
        return false;
    }

private:
    QString m_root;
};
