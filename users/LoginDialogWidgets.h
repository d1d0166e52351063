#pragma once
// The two login dialogs on the templates of the language module: CPassword (3017) asks for a login
// name; CLoginCompact (4003) also takes the name of the account the program runs under and can turn a
// placeholder user of the list into a new author or typist.
#include "users/CGUserData.h"

#include <QDialog>
#include <QString>
#include <QTimer>

class CGUser;
class QAbstractButton;
class QLineEdit;

// Caption, icon and help request of both dialogs.
class CLoginDialogBase : public QDialog
{
    Q_OBJECT
public:
    static constexpr int IDC_ICON = 1078;
    static constexpr int IDC_NAME = 1003;
    static constexpr int kMaxName = 16;

protected:
    explicit CLoginDialogBase(QWidget* parent);
    // Loads the template; false when the language module has none.
    bool loadTemplate(unsigned id);
    void keyPressEvent(QKeyEvent* event) override;
    // Both close only through OnOK/OnCancel.
    void reject() override { OnCancel(); }
    virtual void OnOK() = 0;
    virtual void OnCancel() { QDialog::reject(); }
    QLineEdit* nameEdit() const;
    QAbstractButton* button(int id) const;
};

class CPassword : public CLoginDialogBase
{
    Q_OBJECT
public:
    static constexpr unsigned TemplateId = 3017;
    CPassword(CGUser& users, QWidget* parent = nullptr);
    bool OnInitDialog();
    void OnOK() override;

    bool m_Confirmed = false;
    QString m_Name;

private:
    CGUser& m_User;
};

class CLoginCompact : public CLoginDialogBase
{
    Q_OBJECT
public:
    static constexpr unsigned TemplateId = 4003;
    enum Control {
        IDC_NEW_USER = 1041,
        IDC_FULL_NAME = 1208,
        IDC_AUTHOR = 2543,
        IDC_TYPIST = 2477,
        IDC_WINDOWS_LOGIN = 2475,
        IDC_OWN_FOLDERS = 2482,
        IDC_NOTE = 2490,
        IDC_FOLD = 2476,
    };
    static constexpr int kTimerId = 1;
    static constexpr int kTimerMs = 3000;

    CLoginCompact(CGUser& users, const QString& name, bool dummy, QWidget* parent = nullptr);
    bool OnInitDialog();
    void OnOK() override;
    void OnCancel() override;
    void OnNewUser(); // 1041
    void OnAuthor(); // 2543
    void OnTypist(); // 2477
    void OnWindowsLogin(); // 2475
    void OnTimer(int id);

    // The name of the account the program runs under: the system's, never an environment variable.
    static QString AccountName();

    bool m_Confirmed = false;
    CGUserData* m_Selected = nullptr;
    QString m_Name;
    QString m_FullName;
    int m_Radio = 0; // 0 author, 1 typist
    bool m_DummiesAvailable = false;
    bool m_WindowsLogin = false;
    bool m_NewUserMode = false;
    QString m_WindowsUser;
    int m_CollapsedHeight = 0;
    int m_FullHeight = 0;
    QTimer m_Timer; // timer 1

private:
    void updateData(bool save);
    void setHeight(int height);
    void leaveNewUserMode();
    // Turns the next free placeholder into the new user; false when the dialog is to stay or close.
    enum class Convert { Done, Stay, Cancelled };
    Convert convertDummy(const QString& name, const QString& fullName);

    CGUser& m_User;
};
