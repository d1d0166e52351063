#pragma once
// The page of one source entry: the card folder (entry 0), a card subfolder A to F, a named subfolder of
// the recorder or one of the user's own folders. Source and destination changes go to the settings at
// once and are undone when they make the entries overlap; the other values go there when the page is left.
#include "transfer/settings/CSettingsPage.h"

class QComboBox;

class CEigenschaften : public CSettingsPage
{
    Q_OBJECT
public:
    static constexpr unsigned IDD = 3101;

    // Entries 0 to 6 take their caption from the language module (IDS_ENTRY_CAPTION + index).
    CEigenschaften(CVessikonData* data, int index, bool userFolder);
    CEigenschaften(CVessikonData* data, const QString& caption, int index, bool userFolder);
    // Resets the entry in the settings: a removed page takes its entry along.
    ~CEigenschaften() override;

    int GetIndex() const { return m_nIndex; }
    bool IsUserFolder() const { return m_bUserFolder != 0; }
    void SetFolderName(const QString& name);

    bool OnInitDialog() override;
    bool OnSetActive() override;
    bool OnKillActive() override;
    void OnOK() override;

    void UpdateFromData();
    virtual void UpdateControlStates();
    void EnableControls();
    bool Commit();

    void OnChangeSource();
    void OnChangeDest();
    void OnChangeOtherFilesDest();
    void OnResetSource();
    void OnResetDest();
    void OnDefaultDestChoice();
    void OnTakeOverSettings();

protected:
    void DoDataExchange(CDataExchange* pDX) override;

private:
    void loadFields(const SettingsRules::SourceValues& v);
    SettingsRules::SourceValues fields() const;
    // Runs a change of source or destination; undone when the entries then overlap.
    void changeChecked(const std::function<bool()>& change);
    void takeValues();

    int m_bUserFolder = 0;
    QString m_strDestText;
    QString m_strSourceText;
    int m_nCopyMode = 0;
    int m_nDefDest = 1;
    int m_nMoveMode = 0;
    int m_bEmailRecDssHeader = 0;
    int m_bSrcActive = 1;
    int m_bExportToWave = 0;
    int m_bDictOnly = 0;
    int m_bXmlExport = 0;
    int m_bEmailFallback = 0;
    int m_bOtherFilesWav = 0;
    int m_bOtherFilesMp3 = 0;
    int m_bEmailFilesWav = 0;
    int m_bEmailFilesMp3 = 0;
    int m_bEmailFilesDss = 0;
    QString m_strOtherFilesDestPath;
    QString m_strEmailAddress;
    QComboBox* m_cbConverter = nullptr;
    QString m_strConverter;
    int m_nIndex;
};
