#pragma once
// The transfer program's application object: start-up, the settings and shut-down.
#include "base/CScrivoCommandParserApp.h"
#include "transfer/CResourceContainer.h"
#include "transfer/CVessikonData.h"
#include "transfer/MailModules.h"

#include <memory>
#include <mutex>

class CMainFrame;
class QSocketNotifier;

class CVessikonApp : public CScrivoCommandParserApp, public CResourceContainer
{
    Q_OBJECT
public:
    CVessikonApp(int& argc, char** argv);
    ~CVessikonApp() override;

    // Loads (or on a fresh machine writes) the configuration and shows the icon. False when another
    // instance already runs: the program then ends quietly.
    bool InitInstance();
    int ExitInstance() override;
    // The exit code when InitInstance failed: 0 for a second instance, 1 without a language module.
    int StartFailure() const { return m_nStartFailure; }

    // The configuration folder and file: "$XDG_CONFIG_HOME/Halvorn Systems/Vessikon/Vessik.ini".
    static QString ConfigFolder();
    // The settings file: the name of option "s" (default "Vessik.ini"), a relative one in ConfigFolder.
    QString GetSettingsFilePath() const;
    // Writes the default configuration of a fresh machine into the configuration folder.
    static bool WriteDefaultConfig(const QString& file);
    // A copy of the settings taken under the lock, for a job that runs while they change.
    CVessikonData Snapshot() const;
    CMainFrame* MainFrame() const { return m_frame.get(); }
    // The MAPI mail object, its container made on first use; null without a mail module.
    CPostwell* GetMailContainer() { return m_mail.GetMailContainer(); }

private:
    void installSignals();
    QString settingsName() const;

    mutable std::mutex m_settingsLock;
    CVessikonData m_data;
    mutable QString m_strConfig;
    int m_nStartFailure = 0;
    std::unique_ptr<CMainFrame> m_frame;
    std::unique_ptr<QSocketNotifier> m_signalNotifier;
    CMailContainerHolder m_mail;
};
