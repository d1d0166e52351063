#pragma once
// The import question (template 3085): a mail's subject and two further texts, the files concerned, an
// optional caption and a check box that keeps the question switched on. It lives on the GUI thread; the
// asking thread waits for its answer or for its abort event, which closes it as Cancel.
#include "mail/CEmailImportData.h"

#include <QDialog>
#include <QPointer>

class CEmailImportDlgThread;
class QListWidget;

namespace platform {
class CEvent;
}

class CEmailImportDlg : public QDialog
{
    Q_OBJECT
public:
    static constexpr unsigned TemplateId = 3085;
    enum {
        IDC_TEXT_A = 1378,
        IDC_ASK_AGAIN = 1409,
        IDC_FILES = 1410,
        IDC_SUBJECT = 1411,
        IDC_TEXT_B = 1412,
        IDC_CAPTION = 1415,
    };
    // A sink answering the question may add this to IDOK or IDCANCEL: the user cleared the check box.
    static constexpr int AnswerBoxCleared = 0x100;

    // Blocking: returns IDOK or IDCANCEL; abort (may be null) closes the question as Cancel.
    static int DoEmailImportDlg(const CEmailImportData& data, platform::CEvent* abort, bool modal);
    // Non-blocking: returns the running question once it is on the screen; the caller owns it, ends it with
    // TriggerShutdown or waits for it (CEmailImportDlgThread::Wait), then reads result.
    static CEmailImportDlgThread* DoEmailImportDlg(int& result, const CEmailImportData& data, bool modal);

    ~CEmailImportDlg() override;
    // Closes the question as Cancel without reading the controls.
    void OnShutdownDialog();

protected:
    friend class CEmailImportDlgThread;
    CEmailImportDlg(int& result, const CEmailImportData& data, QWidget* parent);
    bool Create();
    bool OnInitDialog();
    void OnOK();
    void OnCancel();
    void accept() override { OnOK(); }
    void reject() override { OnCancel(); }
    void BeginModal(bool modal);
    void EndModal(int result);

private:
    void Finish(int result, bool store);

    QString m_Subject;
    QString m_TextB;
    QString m_TextA;
    CFiles m_Files;
    QListWidget* m_List = nullptr;
    int m_nCheck = 1;
    int& m_nResult;
    CEmailImportDlgThread* m_pThread = nullptr;
    QString m_Caption;
    bool* m_pFlag;
    QPointer<QWidget> m_Owner;
    bool m_bDisabledOwner = false;
    bool m_bModal = false;
    bool m_bEnded = false;
};
