#pragma once
// The password dialog: a general query, the password of a dictation file, and the encryption password
// that offers the logged-in user's stored passwords. A stored password is never put into a field: the
// dialog offers to use it, and takes it when the user keeps that choice.
#include <QDialog>
#include <QString>

class ICryptUserData;
class QCheckBox;
class QLabel;
class QLineEdit;

class CDssPassword : public QDialog
{
    Q_OBJECT
public:
    static constexpr unsigned TemplateId = 3081;

    // Each returns IDOK or IDCANCEL; on IDOK password receives the entered password, otherwise it is emptied.
    static int GetPassword(
        int minLength, int maxLength, QString& password, const QString& title, bool confirm, bool allowEmpty);
    static int GetDssPassword(QString& password, const QString& fileName, bool confirm);
    static int GetCryptPassword(
        QString& password, const QString& fileName, ICryptUserData* user, bool confirm, bool allowEmpty);

    ~CDssPassword() override;

protected:
    CDssPassword(int minLength, int maxLength, const QString& title, const QString& fileName, const QString& password,
        bool confirm, bool allowEmpty, ICryptUserData* user, QWidget* parent = nullptr);

    // Builds the controls from the template; false when the language module has none.
    bool OnInitDialog();
    void OnOK();
    void OnAuthorPassword();
    void OnUseStored();
    void OnPasswordChanged();
    // The dialog result as IDOK or IDCANCEL, the password on IDOK.
    int RunModal(QString& password);

    const QString& Password() const { return m_password; }

private:
    void offerStored(const QString& stored);
    void enableFields();

    QString m_password;
    QString m_confirm;
    bool m_authorPassword = false;
    bool m_remember = false;
    int m_minLength;
    int m_maxLength;
    bool m_allowEmpty;
    int m_mode;
    QString m_fileName;
    QString m_title;
    ICryptUserData* m_user;
    QString m_author;
    QString m_authorStoredPassword;
    QString m_offered; // the stored password the dialog offers; never shown

    QLineEdit* m_editPassword = nullptr;
    QLineEdit* m_editConfirm = nullptr;
    QCheckBox* m_checkAuthor = nullptr;
    QCheckBox* m_checkRemember = nullptr;
    QCheckBox* m_checkUseStored = nullptr;
};
