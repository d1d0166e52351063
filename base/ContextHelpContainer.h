#pragma once
// Finds a program's help and opens it. A help "file" here is an HTML help folder (its start page is
// "index.html") or an HTML page; either is opened in the desktop's browser. Context help topic N opens
// the start page at the anchor "topic-N"; topic 0 opens the start page itself. A ".chm" or ".hlp" file
// of an older installation is handed to the desktop as it is, without a topic.
//
// The help file is searched under naming rules (a bit mask): language folders ("Deutsch", "English" ...),
// a language code in the file name ("Manual_DE.chm"), the given folder or the program's folder, and an
// optional numbered product sub-folder ("1 Product"). Mix the class into a QWidget-derived window to
// give it context help.
#include "base/InstallerComponents.h"
#include "base/LanguageBase.h"

#include <QString>
#include <QUrl>

#include <functional>

class QWidget;

class CContextHelpContainer : public LanguageBase
{
public:
    // A product sub-folder number: 0 none, N the first sub-folder named "N *".
    using PREDEFINED = unsigned;

    enum Rule : unsigned {
        OldStyleLanguage = 1,
        OldStyleDefaultLanguage = 2,
        OldStyleAnyLanguage = 4,
        NewStyleLanguage = 16,
        NewStyleDefaultLanguage = 32,
        NewStyleAnyLanguage = 64,
        Plain = 128,
        ProgramNewStyleLanguage = 256,
        ProgramNewStyleDefaultLanguage = 512,
        ProgramNewStyleAnyLanguage = 1024,
        ProgramPlain = 2048,
    };

    // Opens a help address; the default hands it to QDesktopServices. Tests put their own in.
    using HelpOpener = std::function<bool(const QUrl&)>;

    ~CContextHelpContainer() override = default;

    // The help file this window opens; by default the standard help path.
    virtual QString OnHelpFilePath();
    // The topic of a command or control id; every class that mixes the container in supplies it.
    virtual unsigned GetHelpContextID(unsigned helpId) = 0;

    // 1 when a help file was found under the rules of mask and stored, else 0 (nothing changes).
    // whatsNewName may be null (no what's-new file).
    static int SetStandardHelpFilePath(const QString& folder, const QString& name, unsigned language, unsigned mask,
        const QString& whatsNewName = QString(), PREDEFINED productSubfolder = 0);
    static int SetNewStyleHelpFilePath(const QString& folder, const QString& name, unsigned language, unsigned mask,
        const QString& whatsNewName = QString(), PREDEFINED productSubfolder = 0);
    // 1 when an installed component of category was chosen as help file (see InstallerComponents.h).
    static int SetOnDemandHelpFilePath(
        const QString& category, unsigned language, unsigned mask, const QString& whatsNewCategory = QString());
    // The stored help path, component references resolved; empty without an application object.
    static QString GetStandardHelpFilePath();
    static QString GetWhatsNewFilePath();
    // The help file opened last.
    static QString GetLastOpenedHelpFile();

    static void StartHelpFile(const QString& path, unsigned topic);
    static void StartHelpFile(unsigned topic);
    // The address StartHelpFile opens for path and topic; empty when it opens nothing.
    static QUrl HelpUrl(const QString& path, unsigned topic);

    // Asks window (which mixes the container in) to show context help once control returns to the
    // event loop.
    static void InvokeWinHelp(QWidget* window, quintptr data, unsigned command);
    long OnWMContextHelp(quintptr data, quintptr command);

    static void SetHelpOpener(HelpOpener opener); // null restores the desktop's browser

    // A topic that windows without a topic of their own open; set by the client program.
    static unsigned s_FallbackContextHelpID;

    // On-demand data: a category GUID, '|', and a qualifier.
    static bool IsOnDemandData(const QString& text);

protected:
    void WinHelpA(quintptr helpId, unsigned command);
    void WhatIsNew();
    static void SetStandardHelpFilePath(const QString& path);
    static void SetStandardNewsFilePath(const QString& path);

private:
    static QString GetHelpFileName(
        const QString& folder, const QString& name, unsigned language, unsigned rule, PREDEFINED productSubfolder);
    static QString GetOldStyleHelpFileName(
        const QString& folder, const QString& name, unsigned language, PREDEFINED productSubfolder);
    static QString GetNewStyleHelpFileName(
        const QString& folder, const QString& name, unsigned language, PREDEFINED productSubfolder);
    static QString GetNewStyleAnyLanguage(const QString& folder, const QString& name, PREDEFINED productSubfolder);
    static QString GetHelpFilePath(const QString& folder, unsigned language);
    static QString GetSubfolder(const QString& path, PREDEFINED productSubfolder);
    static QString GetMaskName(const QString& name, const QString& code);
    static QString GetHelpFileQualifier(
        unsigned bit, unsigned language, const MsiContainer::QualifiedComponents& components);
    static QString MakeOnDemandData(const QString& category, const QString& qualifier);
    static bool ResolveOnDemandData(QString& text, bool install);
};
