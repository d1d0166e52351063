#pragma once
// The page for recorders of other makers, which show up as USB drives: whether their files are taken,
// where they go, and whether they are mailed instead.
#include "transfer/settings/CSettingsPage.h"

class CFremdEigenschaften : public CSettingsPage
{
    Q_OBJECT
public:
    static constexpr unsigned IDD = 4040;

    explicit CFremdEigenschaften(CVessikonData* data);
    ~CFremdEigenschaften() override;

    bool OnInitDialog() override;
    void OnOK() override;
    void EnableControls();
    void EnableMoveControls(bool mail);
    void OnChangeDest();
    void OnResetSource();
    void OnChangeSource();

protected:
    void DoDataExchange(CDataExchange* pDX) override;

private:
    int m_nMoveMode = 0;
    int m_bSrcActive = 0;
    QString m_strSourceText;
    QString m_strDestPath;
    int m_bEmailFallback = 0;
    QString m_strEmailAddress;
};
