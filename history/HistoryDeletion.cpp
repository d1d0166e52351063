// The deletion of history files: the deletion indexes ("SysLogDel.ini", "DocLogDel.ini") that name the
// histories due on a date, and the runs that remove them.
#include "history/CCollaborationClient.h"

#include "base/UtilsPaths.h"
#include "cards/CMmcFileFind.h"
#include "platform/IniFile.h"
#include "platform/LinkSafety.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

using HistoryFiles::Clean;
using platform::IniFile;

namespace {

const QString kDatesSection = QStringLiteral("DELETE_DATES_SEC");
const QString kCounter = QStringLiteral("COUNTER");
const QString kSectValue = QStringLiteral("SECTVALUE");

QString inFolder(const QString& folder, const QString& name)
{
    return Utils::AddFileNameToPath(folder, name);
}

// Removes the history file of a folder of the base; true when it is gone or was never there. The folder
// is opened through no link another user could have placed in the shared base (its target would lose a
// file of that name), and the file is removed in the folder so opened.
bool removeHistoryFile(const QString& folder, bool docLog)
{
    QString refused;
    const QByteArray real = platform::LinkSafety::ResolveForWrite(QFile::encodeName(folder), &refused);
    if (real.isEmpty()) {
        qWarning("%s", qPrintable(refused));
        return false;
    }
    const int dir = platform::LinkSafety::OpenWithoutLinks(real, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return errno == ENOENT || errno == ENOTDIR; // no folder: nothing to remove
    const bool gone = ::unlinkat(dir, docLog ? "DocLog.ini" : "SysLog.ini", 0) == 0 || errno == ENOENT;
    ::close(dir);
    return gone;
}

} // namespace

QString CCollaborationClient::GetActualDateAsString(int days) const
{
    const QDate d = QDateTime::currentDateTime().addSecs(qint64(days) * 86400).date();
    QString month = QString::number(d.month()), day = QString::number(d.day());
    CDssFileRecord::ModifyString(month);
    CDssFileRecord::ModifyString(day);
    return QString::number(d.year()) + month + day;
}

bool CCollaborationClient::WriteDeleteFileLogDate(
    const QStringList& names, const QString& date, DelDateState state, QString indexFile) const
{
    if (m_LogPath.isEmpty() || date.isEmpty() || !IniFile::validSection(date)) return false;
    if (indexFile.isEmpty()) indexFile = QStringLiteral("SysLogDel.ini");
    const QString index = inFolder(m_LogPath, Utils::GetFileName(indexFile));
    IniFile::Transaction t(IniFile::shared(index));
    if (!t.isActive()) return false;
    for (const QString& raw : names) {
        const QString name = Clean(raw);
        if (name.trimmed().isEmpty() || !IniFile::validSection(name)) continue;
        const int v = t->integer(name, kSectValue, 0);
        if (v == state) continue;
        const int value = (v == DEL_SYSLOG && state == DEL_DOCLOG) ? DEL_BOTH : state;
        const int d = std::max(0, t->integer(date, kCounter, 0));
        if (d == 0) {
            const int e = std::max(0, t->integer(kDatesSection, kCounter, 0));
            t->setValue(kDatesSection, QStringLiteral("DELETE_DATE%1").arg(e), date);
            t->setValue(kDatesSection, kCounter, QString::number(e + 1));
        }
        t->setValue(date, QStringLiteral("DELNAME%1").arg(d), name);
        t->setValue(date, kCounter, QString::number(d + 1));
        t->setValue(name, kSectValue, QString::number(value));
    }
    return t.commit();
}

void CCollaborationClient::GetDeletePath(QString& name, LOGMODE mode)
{
    const QString wanted = mode == LOGMODE_SYSLOG ? QStringLiteral("SysLog.ini") : QStringLiteral("DocLog.ini");
    CMmcFileFind ff;
    bool more = ff.FindFile(inFolder(name, QStringLiteral("*.*")));
    while (more) {
        more = ff.FindNextFile();
        if (ff.IsDots()) continue;
        if (ff.GetFileName() == wanted) {
            name = inFolder(name, wanted);
            break;
        }
    }
    ff.Close();
}

QString CCollaborationClient::ownHistoryFolder(const QString& name) const
{
    QString last = name;
    while (last.endsWith(u'/') || last.endsWith(u'\\')) last.chop(1);
    const qsizetype cut = std::max(last.lastIndexOf(u'/'), last.lastIndexOf(u'\\'));
    last = last.mid(cut + 1);
    if (m_LogPath.isEmpty() || !HistoryFiles::IsValidUuid(last)) return QString();
    return inFolder(m_LogPath, last);
}

void CCollaborationClient::deleteDue(const QString& indexName, bool docLogs, DelDateState which)
{
    if (m_LogPath.isEmpty()) return;
    const QString index = inFolder(m_LogPath, indexName);
    if (!QFileInfo(index).isFile()) return;
    IniFile::Transaction t(IniFile::shared(index));
    if (!t.isActive()) return;
    IniFile& ini = t.file();
    const qsizetype sections = ini.sectionNames().size();
    auto bounded = [&](const QString& sec) {
        const int n = ini.integer(sec, kCounter, 0);
        return n <= 0 ? 0 : int(std::min<qsizetype>(n, ini.keys(sec).size()));
    };
    Q_UNUSED(sections);
    const int n = bounded(kDatesSection);
    if (n == 0) return;
    const long long limit = GetActualDateAsString(1).toLongLong();
    QStringList due, kept;
    for (int i = 0; i < n; ++i) {
        const QString date = ini.string(kDatesSection, QStringLiteral("DELETE_DATE%1").arg(i), QString());
        if (date.isEmpty()) continue;
        (date.toLongLong() <= limit ? due : kept).push_back(date);
    }
    QStringList reentered;
    // The sections of the names taken go together at the end: one by one each cost a pass over the index.
    QStringList gone;
    QSet<QString> goneNames;
    for (const QString& date : due) {
        const int count = bounded(date);
        if (count == 0) continue;
        QStringList stays;
        for (int j = 0; j < count; ++j) {
            const QString name = ini.string(date, QStringLiteral("DELNAME%1").arg(j), QString());
            if (name.isEmpty()) continue;
            // A name listed again after its section went reads as one without a section.
            const int v = goneNames.contains(name.trimmed().toCaseFolded()) ? 0 : ini.integer(name, kSectValue, 0);
            bool remove = false;
            if (docLogs)
                remove = true;
            else if (which == DEL_SYSLOG)
                remove = v == DEL_SYSLOG;
            else if (which == DEL_DOCLOG)
                remove = v == DEL_DOCLOG || v == DEL_BOTH;
            else if (which == DEL_ALL)
                remove = true;
            if (!remove) {
                stays.push_back(name);
                continue;
            }
            // Only a UUID folder of this history base, whatever path the index names.
            const QString folder = ownHistoryFolder(name);
            if (folder.isEmpty()) continue; // not a history folder: dropped from the index, nothing removed
            if (!removeHistoryFile(folder, docLogs)) {
                stays.push_back(name); // tried again by the next run
                continue;
            }
            gone.push_back(name);
            goneNames.insert(name.trimmed().toCaseFolded());
        }
        ini.removeSection(date);
        if (!stays.isEmpty()) {
            for (int j = 0; j < stays.size(); ++j) ini.setValue(date, QStringLiteral("DELNAME%1").arg(j), stays[j]);
            ini.setValue(date, kCounter, QString::number(stays.size()));
            if (!reentered.contains(date)) reentered.push_back(date);
        }
    }
    ini.removeSections(gone);
    ini.removeSection(kDatesSection);
    const QStringList dates = kept + reentered;
    for (int i = 0; i < dates.size(); ++i)
        ini.setValue(kDatesSection, QStringLiteral("DELETE_DATE%1").arg(i), dates[i]);
    if (!dates.isEmpty()) ini.setValue(kDatesSection, kCounter, QString::number(dates.size()));
    t.commit();
}

void CCollaborationClient::DeleteDictationLogFiles(DelDateState which)
{
    deleteDue(QStringLiteral("SysLogDel.ini"), false, which);
}

void CCollaborationClient::DeleteDocLogFiles()
{
    deleteDue(QStringLiteral("DocLogDel.ini"), true, DEL_ALL);
}
