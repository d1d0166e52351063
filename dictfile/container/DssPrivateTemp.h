#pragma once
// Temporary files of the audio conversions: created with mkstemp/mkdtemp in a folder that only this
// user can enter, so that decoded or decrypted audio is never readable by others and never sits under a
// name someone else could predict or plant.
#include <QString>

namespace DssPrivateTemp {
// The user's private folder for temporary audio (mode 0700, owned by the user); empty when none can be had.
QString Folder();
// A new empty file "<base of nameHint>XXXXXX<extension of nameHint>" in Folder(); empty on failure.
QString MakeFile(const QString& nameHint);

// A private folder of its own, removed with everything in it when the object goes.
class Dir
{
public:
    Dir();
    ~Dir();
    Dir(const Dir&) = delete;
    Dir& operator=(const Dir&) = delete;
    bool IsValid() const { return !m_path.isEmpty(); }
    const QString& Path() const { return m_path; }
    QString File(const QString& name) const { return m_path + QLatin1Char('/') + name; }

private:
    QString m_path;
};
} // namespace DssPrivateTemp
