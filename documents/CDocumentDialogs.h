#pragma once
// The three small dialogs about a dictation's text document: convert it to the format the typist writes
// in (remembering the answer when asked to), detach or delete it, delete it before a recognition.
#include "controls/CResizingDialog.h"

#include <QDialog>
#include <QString>

// Asks whether an existing document is to be converted; the answer can be remembered in the user's
// "TextConversion" (1 Yes, 2 No, 0 ask).
class CDlgAskDoc : public CResizingDialog
{
    Q_OBJECT
public:
    static constexpr unsigned IDD = 4025;
    enum { IDC_TEXT = 2599, IDC_REMEMBER = 2610 };

    CDlgAskDoc();
    CDlgAskDoc(QWidget* parent, const QString& fileName, const QString& ext);

    // IDYES, IDNO or IDCANCEL, asked through the GUI bridge (source "CDlgAskDoc"); a sink's answer stores
    // as the buttons would with the box as it was set up.
    int DoModal();

    bool OnInitDialog(bool callBase = true) override;
    void OnYes();
    void OnNo();

    QString m_strFileName;
    QString m_strExt;
    int m_bRemember = 0;

private:
    void store(int remembered);
    bool m_setUp = false;
};

// Detach a document from its dictation (IDOK), or delete it (IDOK as well, once it is gone).
class CDocDetach : public QDialog
{
    Q_OBJECT
public:
    static constexpr unsigned IDD = 4050;
    enum { IDC_TEXT = 1378, IDC_DELETE = 1315 };

    explicit CDocDetach(QString file);
    // IDOK or IDCANCEL through the GUI bridge (source "CDocDetach").
    int DoModal();
    bool OnInitDialog();
    // Deletes the document; when that fails, warning 10323 names it and the dialog stays.
    void OnDelete();

    QString m_strFile;

private:
    bool m_setUp = false;
};

// Asks whether a document is to be deleted (IDOK) before a recognition writes a new one; it can be opened
// for a look first.
class CDeleteTextfileDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr unsigned IDD = 3074;
    enum { IDC_TEXT = 1315, IDC_VIEW = 1299 };

    CDeleteTextfileDialog(const QString& file, QWidget* parent = nullptr);
    // IDOK or IDCANCEL through the GUI bridge (source "CDeleteTextfileDialog").
    int DoModal();
    bool OnInitDialog();
    // Opens the document for viewing; a failure is no matter here.
    void OnView();

    QString m_strFile;

private:
    bool m_setUp = false;
};
