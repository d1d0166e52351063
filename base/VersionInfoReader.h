#pragma once
// Version data of a module. Each module (program or shared library) carries its version block compiled
// in from the CMake project version, in the ELF section ".zuruzi_version": company, copyright, product
// name and version, and the fixed numbers. A program may add its own names with ZURUZI_MODULE_VERSION;
// without one, the internal name is the module's file name. The reader takes the block from a module's
// file on disk, so any module can be asked, loaded or not.
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <map>

class QWidget;

// A module: any address inside it (one of its functions or objects); null is the running program.
using ModuleHandle = const void*;

#define ZURUZI_VB_STR2(x) #x
#define ZURUZI_VB_STR(x) ZURUZI_VB_STR2(x)
// Gives the module that this line is linked into its own internal name and description, e.g.
//     ZURUZI_MODULE_VERSION("Vessikon", "Transfer program")
// in one source file of the program.
#define ZURUZI_MODULE_VERSION(internalName, description)                                                               \
    __attribute__((used, retain, section(".zuruzi_version"))) static const char zuruziModuleVersion[]                  \
        = "ZURUZI-VERSION-BLOCK\nModule=1\nInternalName=" internalName "\nFileDescription=" description                \
          "\nOriginalFilename=" internalName "\nFileType=1\n"

// The fields of the fixed file information, in their Windows order.
struct FixedFileInfo
{
    quint32 dwSignature = 0xFEEF04BD;
    quint32 dwStrucVersion = 0x00010000;
    quint32 dwFileVersionMS = 0;
    quint32 dwFileVersionLS = 0;
    quint32 dwProductVersionMS = 0;
    quint32 dwProductVersionLS = 0;
    quint32 dwFileFlagsMask = 0x3F;
    quint32 dwFileFlags = 0;
    quint32 dwFileOS = 0;
    quint32 dwFileType = 0;
    quint32 dwFileSubtype = 0;
    quint32 dwFileDateMS = 0;
    quint32 dwFileDateLS = 0;

    static constexpr int FieldCount = 13;
    quint32 field(int index) const; // 0 for an index outside 0..12
};

class VersionInfoReader
{
public:
    struct Translation
    {
        quint16 language;
        quint16 codePage;
    };

    VersionInfoReader() = default;
    explicit VersionInfoReader(ModuleHandle module);
    virtual ~VersionInfoReader() = default;
    VersionInfoReader(const VersionInfoReader&) = delete;
    VersionInfoReader& operator=(const VersionInfoReader&) = delete;

    virtual bool Open(const QString& fileName);
    virtual bool Open(ModuleHandle module);
    void Close();
    bool IsOpen() const { return !m_translations.isEmpty(); }

    // The file of a module; empty when it cannot be found.
    static QString ModuleFileName(ModuleHandle module);

    const FixedFileInfo* GetFixedFileInfo() const { return IsOpen() ? &m_fixed : nullptr; }
    const QList<Translation>& Translations() const { return m_translations; }

    // A string value of the block (a negative index means the default translation); false when the block,
    // the translation or the value is missing. value is emptied first.
    bool GetString(QString& value, const QString& name, int translation = -1) const;
    // "ProductVersion"; dotted: commas become dots, white space after them goes, and with count > 0 only
    // count parts remain.
    bool GetProductVersion(QString& value, int translation = -1, bool dotted = false, int count = 0) const;
    // Replaces the text of window (a label, button or edit; otherwise its title) by the text with its
    // conversions filled, in order, by the named values (see TemplateText.h). False when the window is
    // missing or has no text.
    bool ExpandWindowText(QWidget* window, int translation, const QStringList& valueNames) const;
    // The format filled with four numbers: high and low 16 bits of ms, then of ls.
    static QString FormatVersion(quint32 ms, quint32 ls, const QString& format);

private:
    bool load(const QByteArray& block, const QString& fileName);

    FixedFileInfo m_fixed;
    QList<Translation> m_translations;
    std::map<QString, QString> m_strings;
    int m_defaultTranslation = 0;
};
