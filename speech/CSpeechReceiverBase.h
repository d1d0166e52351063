#pragma once
// The group that every speech settings topic carries: who receives the recognised text (the
// placeholders "<Self>", "<Author>", "<Typist>" or a user's ident, kept in the logged-in user's record) and
// whether dictations go to recognition without their instruction parts. Optionally two texts about the
// dictation at hand. A topic derives from its host's CUIBase<T> and from this class, calls Init at the end
// of its load and Exit in its commit, and runs this DoDataExchange inside its own.
#include <QPointer>
#include <QString>

class CDataExchange;
class QAbstractButton;
class QComboBox;
class QWidget;

class CSpeechReceiverBase
{
public:
    enum RECV { RECV_CHOOSE = 0, RECV_FIXED = 1, RECV_HIDDEN = 2 };
    enum : int {
        IDC_RECEIVER = 1314,
        IDC_RECEIVER_LABEL = 1323,
        IDC_FILE_TEXT1 = 1374,
        IDC_FILE_TEXT2 = 1373,
        IDC_NO_INFOS = 1472,
    };

    CSpeechReceiverBase() = default;
    virtual ~CSpeechReceiverBase() = default;
    CSpeechReceiverBase(const CSpeechReceiverBase&) = delete;
    CSpeechReceiverBase& operator=(const CSpeechReceiverBase&) = delete;

    // Called by the topic's creator before the topic is shown.
    void SetRecv(RECV mode) { m_Recv = mode; }
    RECV GetRecv() const { return m_Recv; }
    void SetDssFileName(const QString& first, const QString& second)
    {
        m_FileText1 = first;
        m_FileText2 = second;
    }

protected:
    // Fills the controls from the logged-in user's record; false in mode RECV_HIDDEN. Without a user
    // container or a logged-in user the list stays empty.
    bool Init();
    // Stores the choices. Throws CUserException when nobody is logged in; the topic's commit ends there.
    void Exit();
    virtual void DoDataExchange(CDataExchange* pDX);

    RECV m_Recv = RECV_CHOOSE;
    QPointer<QComboBox> m_Receiver;
    QPointer<QWidget> m_ReceiverLabel;
    QString m_FileText1;
    QString m_FileText2;
    QPointer<QAbstractButton> m_NoInfos;
};
