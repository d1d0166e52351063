#pragma once
// Cards as real folders, a mount table the test rewrites, a private runtime folder, and a card container
// that records what it reports.
#include "cards/CMMCContainer.h"
#include "cards/CMountTable.h"
#include "platform/MountTable.h"
#include "testsupport/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>

#include <ostream>
#include <sys/stat.h>

struct Notice
{
    QString root;
    bool arrived;
    bool configured;
    bool operator==(const Notice&) const = default;
    friend void PrintTo(const Notice& n, std::ostream* os)
    {
        *os << n.root.toStdString() << (n.arrived ? " arrived" : " gone") << (n.configured ? " configured" : "");
    }
};

class RecordingContainer : public CMMCContainer
{
public:
    using CMMCContainer::CMMCContainer;
    QList<std::pair<bool, QString>> statuses;
    QList<Notice> notices;
    QList<bool> interfaces;
    bool keepFolders = false;
    void OnSetMMCStatus(bool ready, const QString& status) override { statuses.push_back({ready, status}); }
    void OnMMCDeviceChange(const QString& root, bool arrived, bool configured) override
    {
        notices.push_back({root, arrived, configured});
        CMMCContainer::OnMMCDeviceChange(root, arrived, configured);
    }
    void OnMMCInterfaceChange(bool arrived) override { interfaces.push_back(arrived); }
    bool IsKeepFolderStructure() override { return keepFolders; }
};

// A window registered for card notices.
class NoticeWindow : public QObject
{
public:
    explicit NoticeWindow(QStringList* log, const QString& name)
        : m_log(log)
        , m_name(name)
    { }
    bool event(QEvent* e) override
    {
        if (e->type() == CMMCDeviceChangeEvent::eventType()) {
            auto* n = static_cast<CMMCDeviceChangeEvent*>(e);
            *m_log << QStringLiteral("%1 %2 %3").arg(m_name).arg(n->wParam(), 8, 16, QLatin1Char('0')).arg(n->root());
            return true;
        }
        return QObject::event(e);
    }

private:
    QStringList* m_log;
    QString m_name;
};

class CardFixture
{
public:
    CardFixture()
    {
        ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
        m_savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        // A delete that goes to the trash goes to the test's own.
        m_savedData = qgetenv("XDG_DATA_HOME");
        QDir().mkpath(dir.file("data"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.file("data")));
        // The card folder a test stores is its own, not the next test's in the same process.
        m_savedRegistry = qgetenv("ZURUZI_REGISTRY_USER");
        qputenv("ZURUZI_REGISTRY_USER", QFile::encodeName(dir.file("user.reg")));
        table = dir.file("mountinfo");
        CMountTable::SetPath(table);
        // The test's folder stands as this user's media folder: its volumes are the user's removable media.
        platform::MountTable::SetUserMediaFolders({dir.path()});
        setMounts({});
        CMMCContainer::SetPathMMC(QString());
        CMMCContainer::SetMmcMode(CMMCContainer::MMC_MODE_CARD);
        CMMCContainer::SetIsUsbDevChanged(0);
    }
    ~CardFixture()
    {
        CMountTable::SetPath(QString());
        platform::MountTable::SetUserMediaFolders({});
        CMMCContainer::SetPathMMC(QString());
        qputenv("XDG_RUNTIME_DIR", m_savedRuntime);
        qputenv("XDG_DATA_HOME", m_savedData);
        qputenv("ZURUZI_REGISTRY_USER", m_savedRegistry);
    }

    // A volume folder; with a recorder configuration it is online.
    QString volume(const QString& name, bool online, bool withDss = true)
    {
        const QString root = dir.file(name);
        QDir(root).mkpath(withDss ? "DSS" : ".");
        if (online) {
            QDir(root).mkpath("SYSTEM");
            testsupport::writeFile(root + "/SYSTEM/HVConf.ini", "[DEVICE]\r\nVERSION=0611;12;1.5;1.2\r\n");
        }
        return root;
    }

    // Rewrites the mount table: the root file system and the given volumes, each a block device of its own.
    void setMounts(const QList<std::pair<QString, int>>& volumes, int major = 241)
    {
        QList<Volume> all;
        for (const auto& [root, minor] : volumes) all.push_back({root, major, minor});
        setVolumes(all);
    }
    struct Volume
    {
        QString root;
        int major;
        int minor;
    };
    void setVolumes(const QList<Volume>& volumes)
    {
        QByteArray text = "22 1 0:21 / /proc rw - proc proc rw\n30 1 240:1 / / rw - ext4 /dev/vda1 rw\n";
        int id = 40;
        for (const auto& [root, major, minor] : volumes) {
            QByteArray point = QFile::encodeName(root);
            point.replace(" ", "\\040");
            text += QByteArray::number(id++) + " 30 " + QByteArray::number(major) + ":" + QByteArray::number(minor)
                + " / " + point + " rw,nosuid - vfat /dev/sdx" + QByteArray::number(minor) + " rw\n";
        }
        QFile::remove(table + ".new");
        testsupport::writeFile(table + ".new", text);
        QFile::remove(table);
        QFile::rename(table + ".new", table);
    }

    static void settle(int ms = 50)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    template<class Pred> static bool waitFor(Pred done, int ms = 120000)
    {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }

    testsupport::TempDir dir;
    testsupport::TempDir runtime;
    QString table;

private:
    QByteArray m_savedRuntime;
    QByteArray m_savedData;
    QByteArray m_savedRegistry;
};
