#pragma once
// The command line of the suite's programs as a map of named parameters, with one accessor for each
// parameter the programs know. The application object inherits all of this; tests use it directly.
//
// An argument is an option when it begins with "-", or with "/" followed by a plain name (ASCII letters,
// digits, '_') that is not an entry of the root folder. So "/Embedding" and "/minimized" are options,
// while "/etc/x.ini", "/home/anna/a.dss" and "/tmp" stay values and files. Names are case-sensitive.
#include "base/CCommandLineInfo.h"

#include <QString>
#include <QStringList>

#include <map>

class CScrivoCommandLine
{
public:
    // Ordered by plain comparison, so names are case-sensitive ("c" and "C" differ).
    using ParamMap = std::map<QString, QString>;

    enum INIT_RESULTS { INIT_FAILED = 0, INIT_DONE = 1, INIT_OLE = 2 };

    CScrivoCommandLine() = default;
    // args as the process got them, the program name first.
    explicit CScrivoCommandLine(QStringList args)
        : m_arguments(std::move(args))
    { }
    virtual ~CScrivoCommandLine() = default;

    // Fills info and map from args (program name first). A name already in the map keeps its value.
    static void ParseCommandLine(CCommandLineInfo& info, ParamMap& map, const QStringList& args);
    static void ParseCommandLine(CCommandLineInfo& info, ParamMap& map, int argc, const char* const* argv);

    static QString Param(const ParamMap& map, const QString& name);
    static bool ParamExists(const ParamMap& map, const QString& name);
    static QString FileName(const ParamMap& map) { return Param(map, QStringLiteral("f")); }
    static QString User(const ParamMap& map) { return Param(map, QStringLiteral("u")); }

    // True when the argument counts as an option (see above).
    static bool IsOption(const QString& arg);
    // %NAME% references replaced by the environment's values; unknown names stay as written.
    static QString ExpandEnvironmentStrings(const QString& text);

    QString Param(const QString& name) const { return Param(m_params, name); }
    bool ParamExists(const QString& name) const { return ParamExists(m_params, name); }

    QString ConfigName() const { return Param(QStringLiteral("c")); }
    bool Config() const { return ParamExists(QStringLiteral("c")); }
    QString SettingsName() const { return Param(QStringLiteral("s")); }
    bool Settings() const { return ParamExists(QStringLiteral("s")); }
    QString FileName() const { return FileName(m_params); }
    bool File() const { return ParamExists(QStringLiteral("f")); }
    QString User() const { return User(m_params); }
    bool Rec() const { return ParamExists(QStringLiteral("rec")); }
    bool AutoClose() const { return ParamExists(QStringLiteral("autoclose")); }
    bool AutoCloseApp() const { return ParamExists(QStringLiteral("autocloseapp")); }
    bool Minimized() const { return ParamExists(QStringLiteral("minimized")); }
    bool SuppressBegleitzettel() const { return ParamExists(QStringLiteral("boff")); }
    // True unless "toff" was given.
    bool TextApp() const { return !ParamExists(QStringLiteral("toff")); }
    bool Import() const { return ParamExists(QStringLiteral("i")); }
    bool XMLExport() const { return ParamExists(QStringLiteral("xml")); }
    bool Play() const { return ParamExists(QStringLiteral("play")); }
    // Primary Windows language id of "l"; 127 when absent or not a usable number.
    quint16 Language() const;
    static quint16 LanguageOf(const ParamMap& map);

    // Parses when asked, then answers INIT_OLE for embedding or automation, else runs the shell command.
    INIT_RESULTS InitInstance(bool parse);

    const CCommandLineInfo& CommandLineInfo() const { return m_cmdInfo; }
    const ParamMap& Params() const { return m_params; }
    const QStringList& Arguments() const { return m_arguments; }

protected:
    virtual void ParseCommandLine();
    // Nothing opens or prints by itself here, so every remaining shell command succeeds.
    virtual bool ProcessShellCommand(CCommandLineInfo& info) { return true; }

    QStringList m_arguments;
    CCommandLineInfo m_cmdInfo;
    ParamMap m_params;
};
