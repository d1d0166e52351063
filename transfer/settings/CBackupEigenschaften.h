/*
 * Declares a settings page that keeps the copy options in members of its own, beside the
 * CVessikonData it is built with, so a value on the page and the stored one are two separate
 * things.
 */
#pragma once
// The copy page: backup copies of moved dictations and copies of mailed ones.
#include "transfer/settings/CSettingsPage.h"

class CBackupEigenschaften : public CSettingsPage
{
    Q_OBJECT
public:
    static constexpr unsigned IDD = 4046;

    explicit CBackupEigenschaften(CVessikonData* data);
    ~CBackupEigenschaften() override;

    bool OnInitDialog() override;
    void OnOK() override;
    void OnReset() override;
    // Agrees to a cancel unconditionally, so edits not yet stored on this page do not hold the
    // sheet open.
    bool OnQueryCancel() override { return true; }
    void UpdateFromData();
    void EnableMailCopyControls();
    void EnableBackupControls();
    void OnChooseCopyFolder();
    void OnChooseEmailFolder();

protected:
    void DoDataExchange(CDataExchange* pDX) override;

private:
    void onTarget();

    int m_bSaveCopy = 0;
    int m_bKeepCopy = 0;
    QString m_strSaveCopyText;
    QString m_strEmailSavePath;
    int m_bSaveEmailCopy = 0;
    int m_bKeepLast100CopyNtw = 0;
    int m_bKeepLast100CopyEmail = 0;
    int m_bKeepFolderStructureEmail = 0;
    QString m_strChosenCopyPath;
    int m_nSaveCopyTarget = 0;
};
