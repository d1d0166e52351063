#pragma once
// Gives a test its own runtime folder, so locks, sockets and shared blocks of parallel tests never meet;
// removes the test's shared blocks at the end.
#include "platform/RuntimePaths.h"
#include "testsupport/TestSupport.h"

#include <QDir>
#include <QFile>

class RuntimeScope
{
public:
    RuntimeScope()
        : m_old(qgetenv("XDG_RUNTIME_DIR"))
        , m_had(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
    {
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir.path()));
    }
    ~RuntimeScope()
    {
        const QString prefix = QString::fromLatin1(platform::sharedMemoryName(QString()).mid(1));
        for (const QString& name : QDir(QStringLiteral("/dev/shm")).entryList({prefix + '*'}, QDir::Files))
            QFile::remove(QStringLiteral("/dev/shm/") + name);
        if (m_had)
            qputenv("XDG_RUNTIME_DIR", m_old);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }
    const QString& path() const { return m_dir.path(); }

private:
    testsupport::TempDir m_dir;
    QByteArray m_old;
    bool m_had;
};
