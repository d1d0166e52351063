#pragma once
// The small topmost notice that new dictations have arrived: it offers to open the inbox (1326) or
// the dictation (1327).
#include <QDialog>
#include <QFont>
#include <QString>

class CNewDictDlg : public QDialog
{
    Q_OBJECT
public:
    enum {
        IDD = 3082,
        IDC_OPEN_INBOX = 1326,
        IDC_OPEN_DICTATION = 1327,
        IDC_TITLE = 1328,
        IDC_TEXT = 1382,
        IDS_NEW_DICTATIONS = 10215,
        IDS_NEW_DICTATIONS_IN = 10216,
    };

    explicit CNewDictDlg(QWidget* parent = nullptr);
    void SetFolder(const QString& folder) { m_strFolder = folder; }
    const QString& Folder() const { return m_strFolder; }

    // Caption, bold title, topmost, and the text with the folder; runs when the dialog is shown.
    bool OnInitDialog();
    int DoModal() { return exec(); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString m_strFolder;
    QFont m_boldFont;
    bool m_initialised = false;
};
