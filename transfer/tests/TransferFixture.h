#pragma once
// Surroundings of the transfer-job tests, the kill helper and the benchmark: dictations written by the
// library's own writer, a user definition file with authors and a typist, a collaboration client that
// logs into a history folder, and readers of what a run left behind.
#include "base/BaseServices.h"
#include "dictfile/Dictation.h"
#include "dictfile/DictfileServices.h"
#include "dictfile/DictationCrypt.h"
#include "dictfile/frames/CDssFileWave.h"
#include "history/CGObjList.h"
#include "history/tests/PlainClient.h"
#include "platform/FileAttributes.h"
#include "platform/IniFile.h"
#include "platform/ServiceRoot.h"
#include "testsupport/TestSupport.h"
#include "transfer/CVessikonData.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace transferfix {

// Sets the routing fields and status of a dictation and gives it a new identity.
inline bool setFields(const QString& path, const QString& author, const QString& typist, int status)
{
    Dss::Dictation d;
    if (d.Open(path, Dss::Dictation::Access::Write, QString(), Dss::Dictation::Audio::Skip) != 0) return false;
    d.SetAuthor(author);
    d.SetTypist(typist);
    d.RenewUuid();
    d.SetStatus(status, true);
    return d.Close(true) == 0;
}

// A dictation of real audio (a tone whose pitch follows seed) with the fields given.
inline bool writeDictation(const QString& path, const QString& author, const QString& typist = QString(),
    int status = 100, int seed = 1, int samples = 4000)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        CDssFileWave file;
        if (file.SaveAs(path, true) != 0) return false;
        std::vector<int16_t> pcm(static_cast<size_t>(samples));
        for (size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = int16_t(6000.0 * std::sin(double(i) * (0.02 + 0.001 * (seed % 50))));
        for (size_t at = 0; at < pcm.size(); at += 1000)
            file.WriteSamples(0, false, pcm.data() + at, int(std::min<size_t>(1000, pcm.size() - at)), 0);
        file.WriteSamples(0, false, nullptr, 0, 0);
        if (file.Close(true) != 0) return false;
    }
    return setFields(path, author, typist, status);
}

// The bytes after the header blocks: what a transfer must carry unchanged.
inline QByteArray audioOf(const QString& path)
{
    const QByteArray all = testsupport::readFile(path);
    if (all.isEmpty()) return all;
    return all.mid(qsizetype(uint8_t(all[0])) * 512);
}

// count dictations "d0000.dss" ... in folder, copies of one written at model with their own identity and
// audio bytes, the i-th by authorOf(i); made(i, name, path) is told of each.
inline bool writeDictations(const QString& model, const QString& folder, int count, int samples,
    const std::function<QString(int)>& authorOf, const std::function<void(int, const QString&, const QString&)>& made)
{
    if (!writeDictation(model, authorOf(0), {}, 100, 1, samples)) return false;
    const QByteArray bytes = testsupport::readFile(model);
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        const QString name = QString::asprintf("d%04d.dss", i);
        QByteArray b = bytes;
        b.replace(b.size() - 8, 8, QByteArray::number(100000000 + i).right(8));
        const QString path = folder + '/' + name;
        if (!testsupport::writeFile(path, b) || !setFields(path, authorOf(i), {}, 100)) return false;
        made(i, name, path);
    }
    return true;
}

// The histories below a folder by their dictations' UUIDs.
inline std::map<QString, QString> historiesBelow(const QString& folder)
{
    std::map<QString, QString> logs;
    QDirIterator it(folder, {QStringLiteral("SysLog.ini")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString log = it.next();
        logs[QFileInfo(log).dir().dirName()] = log;
    }
    return logs;
}

inline bool hasArchiveMark(const QString& path)
{
    const long a = platform::GetFileAttributes(path);
    return a != -1 && (a & platform::FA_ARCHIVE);
}

// Every file below folder (hidden ones too), relative paths sorted.
inline QStringList filesBelow(const QString& folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) out << QDir(folder).relativeFilePath(it.next());
    out.sort();
    return out;
}

// What the run's private temporary folders left below folder: files, and "HVS" folders.
inline QStringList tempLeft(const QString& folder)
{
    QStringList left = filesBelow(folder);
    QDirIterator it(folder, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        if (QFileInfo(it.next()).fileName().startsWith("HVS")) left << it.filePath();
    return left;
}

// Entry 0 moves the dictations of source into their authors' inboxes (each source goes once its copy is
// there), with no progress dialog.
inline void moveIntoInboxes(CVessikonData& data, const QString& source)
{
    data.SetShowProgress(0);
    data.SetSrcActive(0, 1);
    data.SetSourceOverride(0, source);
    data.SetCopyMode(0, 1);
    data.SetDefDest(0, 0);
}

// A client that logs every operation into history/ below the folder, with these users:
// anna, bert, carl (authors, inboxes boxes/<ident>) and tina (a typist).
class Client : public UsersCollaborationClient
{
public:
    using UsersCollaborationClient::UsersCollaborationClient;
    void SetLogging(bool on) { m_GlobalData.m_Logging = on ? 1 : 0; }
    // The user definition file as a start names it (the inboxes below the global folder are made while
    // it can be reached).
    void SetUserIniPath(const QString& path) { m_UserIniPath = path; }
    static QString writeUsers(const QString& folder, const QStringList& idents = {"anna", "bert", "carl", "tina"})
    {
        QByteArray ini;
        for (const QString& id : idents) {
            const QString inbox = folder + QStringLiteral("/boxes/") + id;
            QDir().mkpath(inbox);
            QDir().mkpath(folder + QStringLiteral("/out/") + id);
            ini += "[" + id.toUtf8() + "]\r\nNAME=" + id.toUtf8() + "\r\nIDENT=" + id.toUtf8() + "\r\nMAIL_PATH="
                + inbox.toUtf8() + "\r\nOUTBOX_PATH=" + (folder + QStringLiteral("/out/") + id).toUtf8()
                + "\r\nAUTHOR=" + (id == u"tina" ? "0" : "1") + "\r\n";
        }
        const QString path = folder + QStringLiteral("/Users.ini");
        testsupport::writeFile(path, ini);
        return path;
    }
};

// The history record count of a dictation file (by its UUID).
inline QString historyValue(Client& client, const QString& dictation, const QString& section, const QString& key)
{
    const QString log = client.LogFileNameOfDssFileName(dictation);
    if (log.isEmpty()) return QStringLiteral("<none>");
    return platform::IniFile(log).value(section, key).value_or(QStringLiteral("<none>"));
}

// Whether the dictation's history holds a record of the operation by that ident.
inline bool hasRecord(Client& client, const QString& dictation, int op, const QString& ident)
{
    const QString log = client.LogFileNameOfDssFileName(dictation);
    if (log.isEmpty()) return false;
    platform::IniFile ini(log);
    const int n = ini.integer("INFO", "NUM_RECORDS", 0);
    for (int i = 0; i < n; ++i) {
        const QString section = QString::asprintf("RECORD%08d", i);
        if (ini.value(section, "OPERATION").value_or(QString()) == QString::number(op)
            && ini.value(section, "IDENT").value_or(QString()) == ident)
            return true;
    }
    return false;
}

} // namespace transferfix
