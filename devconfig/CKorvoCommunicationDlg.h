#pragma once
// The communication settings of a recorder that mails its dictations on its own: the recipients
// ("RECIPIENTLIST", one of them the default) and the subject, body and signature of its mails
// ("TRANSFER"). Users with a mail address are offered in an author and a typist combo box. A button
// opens the mobile-mail settings (CKorvoSmtp) for the rest of "TRANSFER".
//
// The dialog works on the card container's copy of the configuration file; the copy reaches the card
// when the device lists are sent. OK without a card, or with a copy that could not be written, says so
// and keeps the dialog open; Cancel discards.
#include "cards/CMMCContainer.h"
#include "controls/CDataExchange.h"
#include "devconfig/CKorvoConfig.h"

#include <QDialog>
#include <QMap>
#include <QPointer>
#include <QString>

class CMMCContainerEx;
class CUserContainer;

class CKorvoCommunicationDlg : public QDialog, public CKorvoConfig, public CDataExchangeWnd
{
    Q_OBJECT
public:
    enum : int {
        IDD = 4031,
        IDC_LIST = 2654,
        IDC_COMBO_AUTOR = 1066,
        IDC_COMBO_SCHREIBKRAFT = 1203,
        IDC_DEFAULT = 2655,
        IDC_DELETE = 1315,
        IDC_KORVO_SMTP = 2653,
        IDC_SUBJECT = 2660,
        IDC_BODY = 2662,
        IDC_SIGNATURE = 2666,
    };
    enum : unsigned {
        IDS_RECEIVER = 10053,
        IDS_CARD_NOT_READY = 7590,
        IDS_WRITE_FAILED = 10262, // %1 the file
    };
    static constexpr int kMaxRecipients = 20;
    static constexpr int kMaxSubject = 64;
    static constexpr int kMaxBody = 1024;
    static constexpr int kMaxSignature = 255;

    CKorvoCommunicationDlg(bool ownSmtp, QWidget* parent = nullptr);
    ~CKorvoCommunicationDlg() override;

    // Builds the template, registers the dialog for card notices and loads the card; false when the
    // language module has no template.
    bool OnInitDialog();
    // Modal run through the GUI bridge (source "CKorvoCommunicationDlg").
    int DoModal();

    // For card arrival (non-zero) and removal: reaches the open dialog, when there is one.
    static void OnMmcDeviceChange(int card);
    static CKorvoCommunicationDlg* OpenDialog() { return s_pOpen.data(); }

    const CMMCContainer::CRecipientList& Recipients() const { return m_Recipients; }

    void OnCloseUpComboAutor();
    void OnSelEndOKComboAutor();
    void OnCloseUpComboSchreibkraft();
    void OnSelEndOKComboSchreibkraft();
    void OnDefault();
    void OnDelete();
    void OnKorvoSmtp();
    void OnOK();
    void OnCancel();
    void reject() override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    bool SetNewData(int card);
    void FillComboBox(unsigned boxId, bool authors);
    void Enable(int enable);
    bool event(QEvent* e) override;
    void done(int result) override;

private:
    // Writes the texts, the transfer values and the recipients into the copy; false (after saying
    // why) when there is no card or copy, or the copy was not written.
    bool OnSaveMMCSettings();
    void onSelEndOK(bool authors);
    CXListCtrl& list() { return DESCR(0).m_List; }
    QString shownName(const CMMCContainer::CRecipient& r) const;
    QString text(int id) const;
    void setText(int id, const QString& value);
    void endRegistration();

    CMMCContainer::CRecipientList m_Recipients;
    QMap<QString, CMMCContainer::CRecipient> m_mapCandidates; // by ident
    QMap<QString, QString> m_mapItemKeys; // item key to ident
    CMMCContainer::CKeyMap m_mapTransfer;
    CMMCContainerEx* m_pCards;
    CUserContainer* m_pUsers;
    bool m_bOwnSmtp;
    bool m_bCreated = false;

    static QPointer<CKorvoCommunicationDlg> s_pOpen;
};
