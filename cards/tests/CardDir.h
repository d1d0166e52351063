#pragma once
// A card folder on tmpfs where it can be, so the card is a file system of its own beside the work folders.
#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QString>

#include <cstdlib>

namespace cardtest {

class CardDir
{
public:
    explicit CardDir(const QByteArray& tag = "card")
    {
        QByteArray templ = (QFileInfo("/dev/shm").isWritable() ? "/dev/shm/zuruzi-" : "/tmp/zuruzi-") + tag + "-XXXXXX";
        if (mkdtemp(templ.data())) m_path = QString::fromLocal8Bit(templ);
    }
    ~CardDir()
    {
        if (!m_path.isEmpty()) QDir(m_path).removeRecursively();
    }
    CardDir(const CardDir&) = delete;
    CardDir& operator=(const CardDir&) = delete;
    const QString& path() const { return m_path; }

private:
    QString m_path;
};

} // namespace cardtest
