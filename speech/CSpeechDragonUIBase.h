#pragma once
// The local engine's user under which the logged-in user's dictations are recognised, and whether the
// text is corrected in the engine's dialog first. The list shows the engine's users under their list names
// (the kind of user directory as a prefix); a stored user no longer offered shows no selection and the next
// commit empties it. The record changes in memory only.
#include "base/CUserException.h"
#include "controls/topics/CUIBase.h"
#include "speech/CSpeechReceiverBase.h"
#include "speech/CSpeechRecognitionDragon.h"
#include "speech/DragonUtils.h"
#include "speech/StoredEntry.h"

#include <QComboBox>
#include <QPointer>

class CSpeechDragonTopic : public topics::Topic, public CSpeechReceiverBase
{
public:
    enum : int { IDD = 3054, IDC_USER = 1312, IDC_CORRECT = 1324 };

    bool Commit() override
    {
        Exit();
        CSpeechRecognitionDragon::SetDragonCorrect(m_Correct);
        const int entry = m_User ? m_User->currentIndex() : -1;
        if (entry < 0) {
            CSpeechRecognitionDragon::SetDragonUser(QString(), CDragonEngine::UserDirDefault);
        } else {
            CDragonEngine::UserDir kind = CDragonEngine::UserDirDefault;
            const QString user = DragonUtils::ParseListName(m_User->itemText(entry), &kind);
            CSpeechRecognitionDragon::SetDragonUser(user, kind);
        }
        return true;
    }

protected:
    void DoDataExchange(CDataExchange* pDX) override
    {
        CSpeechReceiverBase::DoDataExchange(pDX);
        DDX_Check(pDX, IDC_CORRECT, m_Correct);
        m_User = qobject_cast<QComboBox*>(::GetDlgItem(pDX->m_pDlgWnd, IDC_USER));
    }

    void Load() override
    {
        if (m_User) {
            m_User->clear();
            CFiles users;
            DragonUtils::FindUsers(users);
            for (const QString& name : users) m_User->addItem(name);
            CDragonEngine::UserDir kind = CDragonEngine::UserDirDefault;
            const QString stored = CSpeechRecognitionDragon::GetDragonUser(&kind);
            m_User->setCurrentIndex(
                stored.isEmpty() ? -1 : speech::FindStoredEntry(*m_User, DragonUtils::MakeListName(stored, kind)));
        }
        UpdateData(false);
        m_Correct = CSpeechRecognitionDragon::GetDragonCorrect();
        Init();
    }

private:
    QPointer<QComboBox> m_User;
    int m_Correct = 0;
};

template<class T> using CSpeechDragonUIBase = topics::Form<T, CSpeechDragonTopic>;

class CSpeechDragonPropPage : public CSpeechDragonUIBase<CUIPropertyPage>
{
    Q_OBJECT
};

class CSpeechDragonDialog : public CSpeechDragonUIBase<CUIDialog>
{
    Q_OBJECT
public:
    using Form::Form;
};

class CSpeechDragonView : public CSpeechDragonUIBase<CUIFormViewDialogT>
{
    Q_OBJECT
public:
    Q_INVOKABLE CSpeechDragonView() { }
};
