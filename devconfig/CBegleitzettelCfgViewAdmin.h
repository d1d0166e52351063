#pragma once
// The administration page of a recorder's lists: its authors (each with a typist, work type, group,
// number and priority), typists, work types and groups as the card holds them, edited on the card
// container's temporary copies of the card's configuration files. Nothing reaches the card until the
// lists are sent.
#include "cards/CMMCContainer.h"
#include "controls/CPropertyPage.h"
#include "devconfig/CKorvoListDescr.h"
#include "users/UserContainer.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <array>

class CHvConfPropertySheet;

class CBegleitzettelCfgViewAdmin : public CPropertyPage, public CKorvoListOwner
{
    Q_OBJECT
public:
    enum {
        IDD = 3022,
        IDC_COMBO_AUTOR = 1066,
        IDC_COMBO_SCHREIBKRAFT = 1203,
        IDC_COMBO_DIKTATART = 1198,
        IDC_COMBO_GRUPPE = 1199,
        IDC_LIST_AUTOR = 1265,
        IDC_LIST_SCHREIBKRAFT = 1266,
        IDC_LIST_DIKTATART = 1267,
        IDC_LIST_GRUPPE = 1268,
        IDC_STD_AUTOR = 1273,
        IDC_STD_SCHREIBKRAFT = 1272,
        IDC_STD_DIKTATART = 1278,
        IDC_STD_GRUPPE = 1275,
        IDC_DEL_AUTOR = 1281,
        IDC_DEL_SCHREIBKRAFT = 1282,
        IDC_DEL_DIKTATART = 1283,
        IDC_DEL_GRUPPE = 1284,
        IDC_SEND = 1477,
        IDC_CONFIG_EXTEND = 1155,
        IDC_CONFIG_SMTP = 1157,
        IDC_HIDDEN_1 = 1182,
        IDC_HIDDEN_2 = 1152,
    };
    enum : unsigned {
        IDS_PRIORITY = 10035,
        IDS_AUTHORS = 10038,
        IDS_TYPISTS = 10039,
        IDS_GROUPS = 10040,
        IDS_WORKTYPES = 10041,
        IDS_NUMBER = 10043,
        IDS_CONFIG_CAPTION = 14400, // the extended configuration's caption, before the firmware version
        IDS_NO_CARD_TO_SEND = 14405, // no card, or its files cannot be written
        IDS_SEND_STEP_FAILED = 14406, // %1: the step whose write failed; nothing was sent
        IDS_CARD_COPY_FAILED = 14407, // %1: the card file that could not be replaced
        IDS_CARD_CHANGED = 14412, // the card's files changed since they were read
    };
    enum TAG_L : int { L_AUTOR = 0, L_SCHREIBKRAFT = 1, L_DIKTATART = 2, L_GRUPPE = 3, L_NUMFIELD = 4 };
    // Why the lists could not be loaded (0: they were).
    enum { LOAD_OK = 0, LOAD_NO_CARD = 10, LOAD_NO_COPIES = 20 };

    // One list of the page: always on its own list control, the combo's text taken whole.
    class CDESCR : public CKorvoListDescr
    {
    public:
        CDESCR();
        int Init(QWidget* parent) { return CKorvoListDescr::Init(parent, false); }
        int AddItemRaw(const QString& text, bool presentGivesMinusOne)
        {
            return CKorvoListDescr::AddItemRaw(text, presentGivesMinusOne, nullptr);
        }
        int AddComboItem(bool presentGivesMinusOne)
        {
            return CKorvoListDescr::AddComboItem(presentGivesMinusOne, nullptr, nullptr);
        }
        bool DeleteItem(int row) { return CKorvoListDescr::DeleteItem(row, nullptr, nullptr); }
    };

    CBegleitzettelCfgViewAdmin(CUserContainer* users, QWidget* parent = nullptr);
    ~CBegleitzettelCfgViewAdmin() override;

    void DoDataExchange(CDataExchange* pDX) override;
    bool OnInitDialog() override;
    void OnOK() override { }
    void OnCancel() override { }

    bool SetNewData();
    int LastLoadResult() const { return m_nLoadResult; }
    void Enable(bool enable);
    bool UserToUI(int row, const CMMCContainer::CAuthor& author);
    bool UserFromUI(int row, CMMCContainer::CAuthor& author) const;
    int FillPrioArray(QStringList& choices, const QString& ident, int prio) const;
    QString GetDssHeadFileName() const;
    QString GetMMCConfIni() const;
    CDESCR& GetByBoxID(unsigned boxId);
    CDESCR& DESCR(int index);
    int Current() const { return m_nCurrent; }

    QString GetCompanyIdentString() const { return QString(); }
    bool IsNetVersion() const { return true; }
    bool IsInboxVersion() const { return false; }
    bool IsOutboxVersion() const { return false; }
    QString GetAuthorID() { return GetAuthorOrSchreibkraftID(IDC_COMBO_AUTOR); }
    QString GetAuthorName() { return GetAuthorOrSchreibkraftName(IDC_COMBO_AUTOR); }
    QString GetSchreibkraftID() { return GetAuthorOrSchreibkraftID(IDC_COMBO_SCHREIBKRAFT); }
    QString GetSchreibkraftName() { return GetAuthorOrSchreibkraftName(IDC_COMBO_SCHREIBKRAFT); }
    QString GetDiktatart() { return GetGruppeOrDiktatartOrCategory(IDC_COMBO_DIKTATART); }
    QString GetGruppe() { return GetGruppeOrDiktatartOrCategory(IDC_COMBO_GRUPPE); }

    // The page's own conversions: as the list model's, with the user container the page was given.
    static QString _Ini2Display(const QString& text);
    static QString _Display2Ini(const QString& text);
    QString _Ini2AuthorDisplay(const QString& entry) const;
    QString _Ini2TypistDisplay(const QString& entry) const;
    QString _UserDisplay2Ini(const QString& shown) const;
    QString _UserDisplay2Ident(const QString& shown) const;
    QString _UserDisplay2Name(const QString& shown) const;
    static QString GetStandardString();

    // The new virtual operations, in slot order.
    virtual void FillComboBox(unsigned boxId, bool authors);
    virtual void FillComboBox(unsigned boxId, CUserContainer::SELECT_INI_SECTIONS section);
    virtual QString GetGruppeOrDiktatartOrCategory(unsigned boxId);
    virtual QString GetAuthorOrSchreibkraftID(unsigned boxId);
    virtual QString GetAuthorOrSchreibkraftName(unsigned boxId);

    // The shared commands 1082 (delete), 1083 (delete all) and 1084 (make standard).
    void OnListCommand(unsigned id) override;

    // Handlers.
    void OnSend();
    // Writes the four lists into the card container's copies of the card's files, as one change of the
    // configuration copy: whole or not at all, the header copy put back when anything failed. With send
    // the copies then replace the card's files. The page is reloaded from the copies after a write (a
    // failed write keeps the page as edited). False, after a warning, when the lists did not reach the
    // copies or the card.
    bool OnDoSend(bool send);
    void OnConfigExtend();
    // Adds the settings page of one device data entry (authorPage: an author's, else the device's).
    void AddPagestoSheet(
        CHvConfPropertySheet* sheet, const CMMCContainer::CAuthorData& data, const QString& iniPath, bool authorPage);
    void OnConfigSmtp();
    void OnStandard();
    void OnDel();
    void OnDelAll();
    void OnDelAutor();
    void OnMakeStandard(int list);
    void OnDelete(int list);
    void OnSelEndOKComboAutor();
    void OnSelEndOKCombo(int list);

    QString m_strAHeadAuMode;
    QString m_strAHeadTpMode;
    QString m_strAHeadWtMode;
    QString m_strAHeadGrMode;
    QString m_strAHeadMicMute;
    QString m_strAHeadPinPuk;
    bool m_bReadDeviceData = true;
    CMMCContainer::CDataMap m_mapAuthorData;
    CMMCContainer::CRecipientList m_Typists;
    std::array<CDESCR, L_NUMFIELD> m_Descr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct SendRun;
    bool writeLists(SendRun& run);
    void warn(unsigned id, const QVariantList& inserts = {});
    KorvoLists::AuthorLists authorLists() const;
    int loadLists();
    QString confCopy() const;
    bool hasDeviceData(const QString& shown) const;
    void connectControls();

    CUserContainer* m_pUsers;
    int m_nCurrent = 1;
    int m_nLoadResult = LOAD_OK;
};
