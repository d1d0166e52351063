#pragma once
// The program associated with dictation files and its start for one file, and the display texts of
// the dictation status. On this desktop the association is a shared-mime-info type per extension
// ("audio/x-dss", "audio/x-ds2") with a desktop entry as its default application, read and set through
// the XDG tools (xdg-mime). The command template is kept in desktop-entry Exec form with "%s" where the
// file goes; it is split into arguments before the file is put in, so the file is always exactly one
// argument and no shell ever sees it.
#include <QString>
#include <QStringList>

class CDssContainer
{
public:
    static constexpr unsigned IDS_NO_PROGRAM_FOR_TYPE = 11062;
    CDssContainer(const CDssContainer&) = default;
    CDssContainer& operator=(const CDssContainer&) = default;
    virtual ~CDssContainer() = default;

    virtual void OnExecuteDssAppl(const QString& file);
    // The command template; warning 11062 when no program is associated.
    virtual QString GetDssExecutable();
    virtual int ExitInstance();

    static QString GetStatusString(int status);

    static QString _GetDssExecutable(bool executableOnly);
    static bool _SetDssExecutable(
        const QString& executable, const QString& typeName, int iconIndex, const QString& description, bool force);

    // The shared-mime-info type of ".dss" or ".ds2"; empty for other extensions.
    static QString MimeTypeOfExtension(const QString& extension);
    // Arguments of a command in desktop-entry Exec form (blanks separate, double quotes group, a
    // backslash takes the next character as it is).
    static QStringList SplitCommand(const QString& command);
    // The reverse: arguments joined, each quoted where it needs it.
    static QString JoinCommand(const QStringList& arguments);
    // The program and arguments of a template with the file put in place of "%s".
    static QStringList CommandArguments(const QString& commandTemplate, const QString& file);

protected:
    CDssContainer() = default;

    static QString _GetDictExecutable(const QString& extension, bool executableOnly);
    static bool _SetDictExecutable(const QString& extension, const QString& executable, const QString& typeName,
        int iconIndex, const QString& description, bool force);
    // Starts the program of the template for the file; false (after the warning) when it cannot start.
    bool StartForFile(const QString& commandTemplate, const QString& file);

    QString m_command;
    // A started program is not recorded (so nothing is ever ended by ExitInstance); kept zero.
    qint64 m_processId = 0;

private:
    // The associated command line ("%1" style) or its executable; empty when the query fails.
    static QString _GetAssoc(const QString& extension, bool executableOnly);
};

class CDssProContainer : public CDssContainer
{
public:
    CDssProContainer(const CDssProContainer&) = default;
    CDssProContainer& operator=(const CDssProContainer&) = default;
    ~CDssProContainer() override = default;

    virtual QString GetDssProExecutable();
    static QString _GetDssProExecutable(bool executableOnly);
    static bool _SetDssProExecutable(
        const QString& executable, const QString& typeName, int iconIndex, const QString& description, bool force);

protected:
    CDssProContainer() = default;
    QString m_proCommand;
};
