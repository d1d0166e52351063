#pragma once
// The pages of the firmware update, in wizard order: save the settings (only for models that lose them),
// copy the firmware onto the card, take the card out, update the recorder by hand, put the card back,
// write the saved settings back, done.
#include "cards/CFWUpdateWizardPage.h"

#include <QStringList>

class CBackupPage : public CWizardPage
{
    Q_OBJECT
public:
    CBackupPage();
};

class CCopyPage : public CFWUpdateWizardPage
{
    Q_OBJECT
public:
    // backupPath empty: the model keeps its settings, nothing is saved.
    CCopyPage(CMMCContainer* container, const QStringList& firmwareFiles, const QString& backupPath,
        const QString& updateIni, const QString& newVersion, const QString& serial, const QString& deviceVersion);

    QStringList m_firmwareFiles;
    QString m_backupPath;
    QString m_updateIni;
    QString m_newVersion; // "FwNew": the new version text up to its third ";"
    QString m_serial;
    QString m_deviceVersion; // the full version text before the update

private:
    static void Work(CWizardPage* page);
};

class CDisconnectPage : public CFWUpdateWizardPage
{
    Q_OBJECT
public:
    explicit CDisconnectPage(CMMCContainer* container);

private:
    static void Work(CWizardPage* page);
};

class CManualPage : public CWizardPage
{
    Q_OBJECT
public:
    CManualPage();
};

class CReconnectPage : public CFWUpdateWizardPage
{
    Q_OBJECT
public:
    explicit CReconnectPage(CMMCContainer* container);
    void ResetPage() override;
    bool OnSetActive() override;
};

class CRestorePage : public CFWUpdateWizardPage
{
    Q_OBJECT
public:
    CRestorePage(CMMCContainer* container, const QString& backupPath, const QString& updateIni, const QString& serial);

    QString m_backupPath;
    QString m_updateIni;
    QString m_serial;

private:
    static void Work(CWizardPage* page);
};

class CDonePage : public CWizardPage
{
    Q_OBJECT
public:
    CDonePage();
};

namespace FirmwareUpdate {
// "FwNew": the text up to, not including, its third ";" (the whole text with fewer).
QString NewVersionKey(const QString& newVersion);
} // namespace FirmwareUpdate
