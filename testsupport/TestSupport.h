#pragma once
// Small helpers shared by the test folders.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace testsupport {

// A private folder under the system temp folder, removed with the object.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const QString& path() const { return m_path; }
    QString file(const QString& name) const { return m_path + '/' + name; }

private:
    QString m_path;
};

bool writeFile(const QString& path, const QByteArray& data);
QByteArray readFile(const QString& path);

// Runs a program with arguments (no shell) and returns its exit code, -1 when it could not start.
int runProgram(const QString& program, const QStringList& args, QByteArray* out = nullptr, int timeoutMs = 120000);

// The folder with the built programs and modules.
QString binaryDir();

} // namespace testsupport
