#pragma once
// The transfer program's application object: start-up, the services it installs (users, cards, the
// collaboration client, progress and eject), the settings and shut-down.
#include "base/CScrivoCommandParserApp.h"
#include "controls/CFileOpProgressDlg.h"
#include "controls/CProgressDlg.h"
#include "history/CCollaborationClient.h"
#include "transfer/CResourceContainer.h"
#include "transfer/CRunBlock.h"
#include "transfer/CVessikonSettings.h"
#include "transfer/MailModules.h"
#include "transfer/VessikonAnswers.h"

#include <array>
#include <memory>

class CMainFrame;
class QSocketNotifier;

class CVessikonApp : public CScrivoCommandParserApp,
                     public VessikonAnswers<CCollaborationClient>,
                     public CResourceContainer
{
    Q_OBJECT
public:
    static constexpr unsigned IDS_TITLE = 5026;
    static constexpr unsigned kNoLanguage = 127;
    static constexpr unsigned IDS_CONFIG_BROKEN = 11527, IDS_CONFIG_KEY_MISSING = 11528, IDS_CONFIG_UNREADABLE = 11529;

    CVessikonApp(int& argc, char** argv);
    ~CVessikonApp() override;

    // Nonzero to enter the event loop; 0 ends the program (StartFailure gives its exit code).
    int InitInstance() override;
    int ExitInstance() override;
    // The end once the display went away: as ExitInstance, with every later prompt unanswered and the job
    // waited for without asking the display for events.
    int ExitWithoutDisplay();
    // 0 for a second transfer program (it ends quietly), 1 without a language module, 2 otherwise.
    int StartFailure() const { return m_nStartFailure; }
    // A signal asked the program to end (it may have come before the event loop ran).
    bool Ending() const { return m_bEnding; }
    void installServices() override;

    // ---- the user container's questions (the rest in VessikonAnswers) ----
    bool MsgOnInitFailure() const override { return true; }
    unsigned InitRetrySeconds() const override { return 30; }
    bool IsGsmConverterEnabled() const override { return true; }

    // ---- card notifications ----
    void OnMMCDeviceChange(const QString& root, bool arrived, bool configured) override;
    void OnSetMMCStatus(bool ready, const QString& status) override;

    // ---- language ----
    // The folder of the language modules (the program's folder, or the installed library folder).
    static QString ModuleFolder();
    // The languages tried, in order: option "l", the profile's "Language", the machine's "Language", the
    // user's locale (127: none). The first three with strategy 1 alone, the locale with 0x107.
    static std::array<unsigned, 4> LanguageOrder(unsigned optionLanguage, const QString& appName);
    static bool LoadInOrder(CResourceContainer& container, const std::array<unsigned, 4>& languages);
    // The primary language id of the user's locale; 0 (the user's default) when the table has none.
    static unsigned LocaleLanguage();
    bool LoadResourceDll();
    // Qt's own texts (standard buttons, dialogs) follow the module's language.
    void OnModuleChanged(platform::ResourceModule* module) override;

    // ---- settings ----
    // "$XDG_CONFIG_HOME/Halvorn Systems/Vessikon".
    static QString ConfigFolder();
    // The settings file: the name of option "s" (default "Vessik.ini"), a relative one in ConfigFolder.
    QString GetSettingsFilePath() const;
    void LoadSettings();
    bool SaveSettings();
    // Takes the sheet's copy over and saves it, under the settings lock.
    bool ApplySettings(const CVessikonData& edited);
    CVessikonData Snapshot() const { return m_settings.Snapshot(); }
    CVessikonSettings& Settings() { return m_settings; }
    // The settings of a fresh machine: timed runs on, entry 0 into the inbox (empty: the author's inbox).
    static bool WriteDefaultConfig(const QString& file, const QString& inbox);
    static bool WriteDefaultConfig(const QString& file);
    // The inbox of a workstation working alone ("~/Documents/Dictations/Inbox").
    static QString AloneInbox();
    // On a network's configuration: the entries (0 to 6) that deliver into the inbox of working alone
    // deliver into the author's inbox instead; true when one changed.
    static bool FollowNetworkDestination(CVessikonData& data);
    // A configuration the program did not write (a network's) gets for this workstation what a first
    // start gives it: a card folder (in the user's registry) when neither registry nor file names one,
    // and the login user as an author with an inbox below the shared folder when the user definition file
    // has nobody of that ident. What the network's files already say stays as it is.
    static void JoinConfiguration(const QString& config, const QString& loginName);
    // The one-workstation configuration of a fresh machine in folder (configuration, user and group
    // definition files); the configuration file's path, empty when it could not be written.
    static QString WriteDefaultConfiguration(const QString& folder, const QString& loginName);
    // What makes the configuration file unusable ("" when nothing): it cannot be read, or a key the
    // program needs is missing.
    static QString ConfigurationProblem(const QString& file);
    // The same for a network's configuration that arrived late, and the files and folder it names
    // (waited for InitRetrySeconds as the start waits for them); "" when it can be used.
    QString ArrivedConfigurationProblem(const QString& file) const;
    // Sets an unusable configuration of the user's own aside ("Config.ini.broken-<time>"), writes a fresh
    // one in its place and says so once (also on stderr). False when it could not be replaced.
    static bool ReplaceBrokenConfiguration(const QString& file, const QString& problem);
    // The configuration file to start with: option "c" (kept as the user's "Configuration"; the program's
    // own file named while it is gone is written anew), the machine's, the one beside the program, the
    // user's "Configuration" (also one that cannot be read now, unless it is the program's own), else
    // (fresh is set) the default written into ConfigFolder.
    QString ChooseConfiguration(bool& fresh);
    // The same with option "c"'s file (empty: none given).
    static QString ChooseConfiguration(const QString& option, bool& fresh);
    // The user's "Configuration" as stored, also when it names nothing readable now.
    static QString RegisteredConfiguration();
    // Makes file (absolute) the user's "Configuration"; false when it names no readable file or the
    // value could not be written.
    static bool RememberConfiguration(const QString& file);

    CMainFrame* MainFrame() const { return m_frame.get(); }
    CRunBlock& RunBlock() { return m_runBlock; }
    // The MAPI mail object, its container made on first use; null without a mail module.
    CPostwell* GetMailContainer() { return m_mail.GetMailContainer(); }

private:
    // What every end does once the job has ended.
    int EndInstance();
    class EjectService : public IProgressEject
    {
    public:
        explicit EjectService(CVessikonApp& app)
            : m_app(app)
        { }
        bool IsCardContainer() const override { return true; }
        bool EjectMmc() override { return m_app.CMMCContainer::EjectMmc(); }
        bool sEjectMmc() override { return CMMCContainer::sEjectMmc(); }

    private:
        CVessikonApp& m_app;
    };

    void installSignals();
    // The registered configuration that is not there yet is waited for (ConfigurationWait); false when
    // the user chose Exit or the program is to end meanwhile.
    bool WaitForConfiguration(const QString& config);
    QString settingsName() const;

    CVessikonSettings m_settings;
    CRunBlock m_runBlock;
    mutable QString m_strConfig;
    int m_nStartFailure = 2;
    bool m_bEnding = false;
    CFileOpProgressDlg m_progress;
    EjectService m_eject {*this};
    std::unique_ptr<CMainFrame> m_frame;
    std::unique_ptr<QSocketNotifier> m_signalNotifier;
    CMailContainerHolder m_mail;
};
