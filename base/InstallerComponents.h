#pragma once
// Installed components published by category. On this platform the installed plug-ins live in the
// program's "lib" folder (the folder "lib" beside the program's "bin" folder; the environment variable
// ZURUZI_LIB_DIR moves it). Each category is one manifest "<lib>/components/<category>.txt", where the
// category is a braced GUID, with one component a line:
//     qualifier <TAB> application data <TAB> file, relative to the lib folder
// Lines that are empty or start with '#' are skipped. Nothing is installed on demand: a component whose
// file is missing is not provided.
#include <QString>

#include <map>
#include <optional>
#include <utility>

namespace Utils {

// The program's lib folder (see above), without a trailing slash.
QString InstallerLibFolder();

// The path of the file of one qualified component into path. True when the component is published and
// its file exists. installMode 0 would install a missing component, -1 accepts only an installed one;
// both take only what is installed here. On false path is empty.
bool ProvideInstallerComponentPath(
    const QString& category, const QString& qualifier, QString& path, int installMode = -1);

} // namespace Utils

namespace MsiContainer {

// The qualified components of one category: qualifier -> application data, sorted by the qualifier
// with regard to case, each qualifier once (the first line wins).
class QualifiedComponents
{
public:
    using Entry = std::pair<QString, QString>;
    enum CompareMode { QualifierCase = 0, QualifierNoCase = 1, DataCase = 2, DataNoCase = 3 };

    explicit QualifiedComponents(const QString& category);

    std::size_t size() const { return m_map.size(); }
    bool empty() const { return m_map.empty(); }
    const std::map<QString, QString>& entries() const { return m_map; }
    std::optional<Entry> first() const;
    // The first entry in sorted order whose text equals text under mode (any other mode: qualifier,
    // with regard to case).
    std::optional<Entry> find(const QString& text, int mode) const;

private:
    std::map<QString, QString> m_map;
};

} // namespace MsiContainer
