/*
 * Moves the receiver and the no-infos choice between the controls and the logged-in user's record.
 * DoDataExchange finds the controls, Init fills them and Exit reads them back, in that order. Init
 * and Exit share one rule: the receiver list starts with the placeholders in the order of s_Sends,
 * and the users follow.
 */
#include "speech/CSpeechReceiverBase.h"

#include "base/CUserException.h"
#include "controls/CDataExchange.h"
#include "speech/CSpeechRecognitionContainer.h"
#include "speech/StoredEntry.h"
#include "users/UserContainer.h"

#include <QAbstractButton>
#include <QComboBox>

namespace {

constexpr int kFileTextControls[] = {1377, 1376, 1373, 1374, 1375};

void setShown(QWidget* w, bool shown)
{
    if (w) w->setVisible(shown);
}

} // namespace

void CSpeechReceiverBase::DoDataExchange(CDataExchange* pDX)
{
    QWidget* window = pDX->m_pDlgWnd;
    m_Receiver = qobject_cast<QComboBox*>(GetDlgItem(window, IDC_RECEIVER));
    m_ReceiverLabel = GetDlgItem(window, IDC_RECEIVER_LABEL);
    m_NoInfos = qobject_cast<QAbstractButton*>(GetDlgItem(window, IDC_NO_INFOS));
    if (!m_FileText1.isEmpty()) DDX_Text(pDX, IDC_FILE_TEXT1, m_FileText1);
    if (!m_FileText2.isEmpty()) DDX_Text(pDX, IDC_FILE_TEXT2, m_FileText2);
    // One text is enough to keep all five controls visible; they are hidden only when both texts
    // are empty.
    if (m_FileText1.isEmpty() && m_FileText2.isEmpty()) {
        for (int id : kFileTextControls)
            if (QWidget* w = GetDlgItem(window, id)) w->hide();
    }
}

bool CSpeechReceiverBase::Init()
{
    const bool hidden = m_Recv == RECV_HIDDEN;
    setShown(m_Receiver, !hidden);
    setShown(m_ReceiverLabel, !hidden);
    setShown(m_NoInfos, !hidden);
    try {
        if (m_NoInfos) m_NoInfos->setChecked(CSpeechRecognitionContainer::GetNoInfos() != 0);
    } catch (const CUserException&) {
        // Nobody logged in: the box keeps its state.
    }
    if (hidden) return false;
    CUserContainer* container = AfxGetUserContainerAppPtr();
    if (!container || !m_Receiver) return true;
    m_Receiver->clear();
    // Placeholders go in first and in array order, because Exit takes a row below s_Sends.size()
    // as an index into s_Sends.
    for (const char* placeholder : CUserContainer::s_Sends)
        m_Receiver->addItem(container->GetDisplayName(QLatin1String(placeholder), false, false, true));
    // The user rows are left out here; row 0 stays selected, so Exit stores the first placeholder.
    if (m_Recv == RECV_FIXED) {
        m_Receiver->setEnabled(false);
        m_Receiver->setCurrentIndex(0);
        return true;
    }
    m_Receiver->setEnabled(true);
    for (unsigned i = 0; i < container->GetUserCount(); ++i) {
        const CGUserData* user = container->GetUserDataByIndex(i);
        if (!user || user->m_MailPath.isEmpty() || user->IsDummy()) continue;
        m_Receiver->addItem(container->GetDisplayName(user->m_Ident, false, false, true));
    }
    const QString stored = CSpeechRecognitionContainer::GetReceiver();
    const int send = CUserContainer::GetIndexOfSend(stored);
    // A placeholder's index is also its row. Any other value is looked up by its display name, and
    // row 0 is the fallback.
    int entry = send;
    if (send < 0)
        entry = speech::FindStoredEntry(*m_Receiver, container->GetDisplayName(stored, false, false, false), 0);
    m_Receiver->setCurrentIndex(entry < 0 ? 0 : entry);
    return true;
}

void CSpeechReceiverBase::Exit()
{
    // Stored before the mode is tested, so a hidden receiver group still saves this choice.
    if (m_NoInfos) CSpeechRecognitionContainer::SetNoInfos(m_NoInfos->isChecked() ? 1 : 0);
    if (m_Recv == RECV_HIDDEN) return;
    CUserContainer* container = AfxGetUserContainerAppPtr();
    if (!m_Receiver || !container) return;
    const int entry = m_Receiver->currentIndex();
    if (entry < 0) return;
    QString receiver;
    if (entry < int(CUserContainer::s_Sends.size())) {
        receiver = QLatin1String(CUserContainer::s_Sends[size_t(entry)]);
    } else {
        // User rows carry only their display text, so the receiver is worked out from that text.
        const QString text = m_Receiver->itemText(entry);
        receiver = container->GetOfDisplay(text, text, CUserContainer::OF_DISPLAY_NAME);
    }
    CSpeechRecognitionContainer::SetReceiver(receiver);
}
