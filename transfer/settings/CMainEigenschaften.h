#pragma once
// The general page: feedback after a run, timed runs and their interval, the card's ejection, the card's
// folder and the files the program works with.
#include "base/CDlgItemEnabler.h"
#include "transfer/settings/SettingsControls.h"
#include "controls/CNumberEdit.h"
#include "transfer/settings/CSettingsPage.h"

class CMainEigenschaften : public CSettingsPage
{
    Q_OBJECT
public:
    static constexpr unsigned IDD = 3100;

    explicit CMainEigenschaften(CVessikonData* data);
    ~CMainEigenschaften() override;

    bool OnInitDialog() override;
    void OnOK() override;
    void OnReset() override;
    bool OnQueryCancel() override { return true; }
    void UpdateFromData();
    void OnChooseCardFolder();

    CNumberEdit& RefreshTimeEdit() { return m_editRefreshTime; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;

private:
    static QString cardDrive();

    int m_bBeep = 0;
    int m_bShowProgress = 0;
    int m_bShowSummary = 0;
    int m_bAskParallelRun = 0;
    int m_bTimedRun = 0;
    int m_bAutoEject = 0;
    QString m_strCardDrive;
    int m_bMapiOption = 1;
    CDlgItemEnabler m_TimerControls {
        SettingsControls::IDC_TIMED_RUN, SettingsControls::IDC_REFRESH_TIME, SettingsControls::IDC_REFRESH_SPIN};
    CNumberEdit m_editRefreshTime {CNumberEdit::kDefaultFormat, 0, true};
};
