#pragma once
// A language resource module: a Qt binary resource bundle (Resource.rcc, Resource_<CODE>.rcc) that holds
// the string table by id, dialog templates as Designer .ui files named by id, menus, icons, bitmaps and a
// version entry. One module at a time is the process's current source of texts and templates.
#include <QByteArray>
#include <QHash>
#include <QIcon>
#include <QString>
#include <QtGlobal>

#include <memory>

namespace platform {

class ResourceModule
{
public:
    // Registers the bundle at path; null when the file is missing or is not a language module.
    static std::unique_ptr<ResourceModule> open(const QString& path);
    ~ResourceModule();
    ResourceModule(const ResourceModule&) = delete;
    ResourceModule& operator=(const ResourceModule&) = delete;

    const QString& filePath() const { return m_path; }
    // Product version: major, minor, patch and build in 16-bit fields, major the most significant.
    quint64 productVersion() const { return m_version; }
    // Windows primary language id (9 English, 7 German); 0 when the module names none.
    unsigned language() const { return m_language; }
    const QString& languageCode() const { return m_code; }

    // The text with this id; empty (and found false) when the table has none.
    QString string(unsigned id, bool* found = nullptr) const;
    bool hasString(unsigned id) const { return m_strings.contains(id); }
    // The Designer .ui document of dialog template id; empty when the module has none.
    QByteArray dialogTemplate(unsigned id) const;
    // The menu of this id as the text lines of its file; empty when the module has none.
    QByteArray menu(unsigned id) const;
    // A Qt resource path for the icon of this id ("icons/<id>.png", else "icons/<id>.ico", which may hold
    // several sizes and depths), empty when missing.
    QString iconPath(unsigned id) const;
    // The icon of this id: "icons/<id>.svg", else the one iconPath finds; a null icon when none is there.
    // Its file is read when the icon is first drawn or measured (see iconFromFiles).
    QIcon icon(unsigned id) const;
    // A Qt resource path for the bitmap of this id ("bitmaps/<id>.png"), empty when missing. Bitmaps have a
    // namespace of their own: an icon and a bitmap may share an id.
    QString bitmapPath(unsigned id) const;
    // Any file of the bundle by its relative name; empty when missing.
    QByteArray file(const QString& relativeName) const;

    // The module that texts and templates come from; null when none is loaded.
    static ResourceModule* current();
    // Makes module the current one (null for none). The caller keeps ownership.
    static void setCurrent(ResourceModule* module);

    static quint64 makeVersion(unsigned major, unsigned minor, unsigned patch, unsigned build);

private:
    ResourceModule() = default;
    bool load();

    QString m_path;
    QString m_root;
    quint64 m_version = 0;
    unsigned m_language = 0;
    QString m_code;
    QHash<unsigned, QString> m_strings;
};

// An icon drawn from the first of files that reads as one, opened only when it is first drawn or measured
// (a scalable one by the icon engine alone, which draws it); a null icon when none of the files is there.
// A file that is there but does not read gives way to the next; when none reads the icon draws nothing.
QIcon iconFromFiles(const QStringList& files);

// Parses the text of a string table ("<id><TAB><text>" a line, '#' comments, \n \t \\ escapes) into table.
// Later lines with the same id replace earlier ones.
void parseStringTable(const QByteArray& text, QHash<unsigned, QString>& table);

} // namespace platform
