/*
 * Lets the user pick a receiver and a release state, and appends the choice as one step to the
 * dictation's document log. OnInitDialog fills both combos from the user list and the log, then
 * sets the buttons to match the selection. The three commit buttons all go through OnDoDocLogs,
 * and the dialog closes only after that has written the step; OnOkAndSend also copies the
 * dictation to the receiver's inbox. An optional text program runs alongside and reports its end
 * through customEvent.
 */
#include "documents/CDocWorkFlow.h"

#include "base/CGErrBox.h"
#include "dictfile/Dictation.h"
#include "documents/CDefWriteProgData.h"
#include "documents/CDocShow.h"
#include "documents/CTextFileUtil.h"
#include "history/CCollaborationClient.h"
#include "users/CGGlobalData.h"
#include "users/UserContainer.h"

#include <QAbstractButton>
#include <QComboBox>

CDocWorkFlow::CDocWorkFlow(CCollaborationClient& client, QString soundFile, bool startTextApp)
    : CUIDialog(IDD, static_cast<QWidget*>(nullptr))
    , m_strSoundFile(std::move(soundFile))
    , m_bStartTextApp(startTextApp)
    , m_pClient(&client)
{
    m_DocLogRecord.reset();
}

CDocWorkFlow::~CDocWorkFlow()
{
    if (m_bLoaded) {
        if (CGUserData* user = LoggedIn()) user->m_CreateTextFile[documents::kNotOnTopBit] = m_bTopMost ? 0 : 1;
    }
    // OnEndTextApp clears this flag, so a program that has already ended is not stopped again.
    if (m_bStartTextApp) {
        m_bStartTextApp = false;
        if (m_pTextFileUtil) {
            m_pTextFileUtil->StopTxtEditor();
            m_pTextFileUtil.reset();
        }
    }
}

QString CDocWorkFlow::DocLog() const
{
    return m_pClient->DocLogFileNameOfDssFileName(m_strSoundFile);
}

CGUserData* CDocWorkFlow::LoggedIn() const
{
    return m_pClient->GetUserDataPtr(QString());
}

QComboBox* CDocWorkFlow::Combo(int id) const
{
    return qobject_cast<QComboBox*>(GetDlgItem(id));
}

void CDocWorkFlow::Enable(int id, bool on)
{
    if (QWidget* w = GetDlgItem(id)) w->setEnabled(on);
}

bool CDocWorkFlow::SelectName(QComboBox* combo, const QString& name)
{
    if (!combo || name.isEmpty()) return false;
    // The whole list is searched for an equal name before any prefix counts; otherwise "Ann" could
    // land on an earlier "Anna".
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->itemText(i).compare(name, Qt::CaseInsensitive) == 0) {
            combo->setCurrentIndex(i);
            return true;
        }
    }
    // The prefix search starts after the first entry and wraps around to it.
    const int n = combo->count();
    // With entries A, B, C the order is B, C, A. A single entry is still tried, as 1 % 1 is 0, and
    // an empty combo never enters the loop, so there is no division by zero.
    for (int k = 1; k <= n; ++k) {
        const int i = k % n;
        if (combo->itemText(i).startsWith(name, Qt::CaseInsensitive)) {
            combo->setCurrentIndex(i);
            return true;
        }
    }
    return false;
}

void CDocWorkFlow::DoDataExchange(CDataExchange* pDX)
{
    DDX_CBStringExact(pDX, IDC_RECEIVER, m_strReceiver);
    // A step needs both a receiver and a state, so an empty one fails the save. This holds for a
    // refusal too, although its op code does not come from the state.
    if (pDX->m_bSaveAndValidate && m_strReceiver.isEmpty()) pDX->Fail();
    DDX_CBStringExact(pDX, IDC_STATE, m_strState);
    if (pDX->m_bSaveAndValidate && m_strState.isEmpty()) pDX->Fail();
    DDX_Text(pDX, IDC_NOTES, m_strNotes);
    DDX_Check(pDX, IDC_TOPMOST, m_bTopMost);
}

void CDocWorkFlow::ConnectHandlers()
{
    topics::Connect(Combo(IDC_RECEIVER), &QComboBox::activated, this, &CDocWorkFlow::OnReceiverSelect);
    topics::Connect(Combo(IDC_STATE), &QComboBox::activated, this, &CDocWorkFlow::OnStatusSelect);
    topics::OnCommand(this, IDC_TOPMOST, &CDocWorkFlow::OnTopMost);
    topics::OnCommand(this, IDC_OK_AND_SEND, &CDocWorkFlow::OnOkAndSend);
    topics::OnCommand(this, IDC_REFUSE, &CDocWorkFlow::OnOkRefuse);
}

bool CDocWorkFlow::OnInitDialog()
{
    CUIDialog::OnInitDialog();
    // Receivers come first: filling the states ends in OnStatusSelect, which uses the typist name
    // and the receiver list set up here.
    FillComboBox();
    FillReleaseStatusCombo();
    if (m_bStartTextApp && !m_pTextFileUtil) {
        m_pTextFileUtil = std::make_unique<CTextFileUtil>();
        m_pTextFileUtil->StartTxtEditor(m_strSoundFile, this, QString(), CDefWriteProgData::App() == 4);
    }
    // Without a user the dialog opens on top and stores nothing.
    m_bTopMost = 0;
    if (const CGUserData* user = LoggedIn()) {
        // Loaded inverted, because OnTopMost below flips it: a set bit gives 1, then 0, so the
        // dialog is not kept on top.
        m_bTopMost = user->m_CreateTextFile[documents::kNotOnTopBit] ? 1 : 0;
        m_bLoaded = true;
    }
    OnTopMost();
    // Selecting an entry from code does not emit activated, so the buttons have to be matched to
    // the preselected receiver by hand.
    OnReceiverSelect();
    return true;
}

void CDocWorkFlow::FillComboBox()
{
    QComboBox* list = Combo(IDC_RECEIVER);
    if (!list) return;
    list->clear();
    const QString log = DocLog();
    const CGUserData* me = LoggedIn();
    CDocLogRecord search;
    for (unsigned i = 0; i < m_pClient->GetUserCount(); ++i) {
        const CGUserData* user = static_cast<const CGUser*>(m_pClient)->GetUserDataByIndex(i);
        if (!user || !user->CanLogin()) continue;
        if (!user->IsAuthor()) {
            // Users who are not authors are offered only when HasSend finds them in the log;
            // without a log the list holds authors alone.
            if (log.isEmpty() || !search.HasSend(user->m_Name, log)) continue;
            // Set before the logged-in user is skipped, so this can be the user's own name. With
            // several matches the last one stays.
            m_strTypistName = user->m_Name;
        }
        if (me && user->m_Ident == me->m_Ident) continue;
        list->addItem(user->m_Name);
    }
    if (list->count() == 0) return;

    Dss::Dictation dictation;
    QString author;
    // Opened without audio, just to read the author. If that fails, the author stays empty and the
    // first receiver is selected below.
    if (dictation.Open(m_strSoundFile, Dss::Dictation::Access::Read, QString(), Dss::Dictation::Audio::Skip) == 0) {
        author = dictation.Author().trimmed();
        dictation.Close(false);
    }
    const CGUserData* authorUser
        = author.isEmpty() ? nullptr : m_pClient->GetUserDataByCiSearchWhat(author, CGUser::SEARCH_IDENT);
    if (authorUser) m_strAuthorName = authorUser->m_Name;
    if (!authorUser || !SelectName(list, m_strAuthorName)) list->setCurrentIndex(0);
}

void CDocWorkFlow::FillReleaseStatusCombo()
{
    QComboBox* list = Combo(IDC_STATE);
    if (!list) return;
    list->clear();
    const QString log = DocLog();
    unsigned lowest = 1;
    uint32_t records = 0;
    CDocLogRecord last;
    // A last record with op code 0 is a refusal, as OnDoDocLogs writes it, and starts the sequence
    // over: lowest stays 1 and records stays 0, so state 1 is offered again.
    if (!log.isEmpty() && last.ReadLast(log) && last.getOpCode() != 0) {
        lowest = last.GetMaxOpCode(log);
        records = last.ReadNumRecords(log);
    }
    const CGUserData* me = LoggedIn();
    const bool author = me && me->IsAuthor();
    for (const auto& [state, status] : CGGlobalData::GetDocReleaseMap(QString())) {
        if (state < 1 || state > kFinalState) continue;
        // Taken before the filters below, so the text is known even when the final state is not
        // offered.
        if (state == kFinalState) m_strFinalState = status.text;
        // States never go backwards: with 3 as the highest logged op code, 1 and 2 drop out while
        // 3 can be chosen again. State 1 is for the first step only, so it also drops out when the
        // highest logged code is still 1.
        if (!status.active || state < lowest || (state == 1 && records != 0)) continue;
        if (state == kFinalState && !author) continue;
        list->addItem(status.text);
    }
    if (list->count() > 0) list->setCurrentIndex(0);
    OnStatusSelect();
}

void CDocWorkFlow::OnStatusSelect()
{
    QComboBox* list = Combo(IDC_STATE);
    if (!list || list->currentIndex() < 0) return;
    const QString text = list->currentText();
    if (text.isEmpty()) return;
    if (text.compare(m_strFinalState, Qt::CaseInsensitive) == 0) {
        Enable(IDC_OK_AND_SEND, false);
        if (!m_strTypistName.isEmpty() && SelectName(Combo(IDC_RECEIVER), m_strTypistName)) OnReceiverSelect();
    } else {
        Enable(IDC_OK_AND_SEND, true);
    }
}

void CDocWorkFlow::OnReceiverSelect()
{
    QComboBox* list = Combo(IDC_RECEIVER);
    if (!list || list->currentIndex() < 0) return;
    const QString name = list->currentText();
    if (name.isEmpty()) return;
    const CGUserData* receiver = m_pClient->GetUserDataByCiSearchWhat(name, CGUser::SEARCH_NAME);
    if (!receiver) return;
    const QString log = DocLog();
    CDocLogRecord search;
    const uint32_t records = log.isEmpty() ? 0 : search.ReadNumRecords(log);
    const CGUserData* me = LoggedIn();
    const bool meAuthor = me && me->IsAuthor();
    // All three stay off when neither the receiver nor the logged-in user is an author.
    bool ok = false, send = false, refuse = false;
    if (receiver->IsAuthor()) {
        // An author counts as known when the log shows a step received or when the dictation names
        // this author.
        const bool known = (!log.isEmpty() && search.HasReceived(receiver->m_Name, log))
            || receiver->m_Name.compare(m_strAuthorName, Qt::CaseInsensitive) == 0;
        // An unknown author cannot be given a plain OK, only OK and send, which also delivers the
        // dictation.
        ok = known;
        send = true;
        refuse = known && records > 0 && meAuthor;
    } else if (meAuthor) {
        ok = send = true;
        // Refusing needs at least one logged step to refuse.
        refuse = records > 0;
    }
    Enable(platform::IDOK, ok);
    Enable(IDC_OK_AND_SEND, send);
    Enable(IDC_REFUSE, refuse);
}

bool CDocWorkFlow::OnDoDocLogs(bool refuse)
{
    // Moves the controls' contents into the members read below; when a required field is empty
    // nothing is logged.
    if (!UpdateData(true)) return false;
    m_DocLogRecord.reset();
    m_DocLogRecord.setNxtName(m_strReceiver);
    m_DocLogRecord.setNotes(m_strNotes);
    m_DocLogRecord.setOpCode(refuse ? 0u : CGGlobalData::GetReleaseStatusOpCode(m_strState));
    const CGUserData* sender = m_pClient->GetUserDataPtr(m_pClient->GetIdent());
    m_DocLogRecord.setName(sender ? sender->m_Name : QString());
    const QString log = DocLog();
    // A step that is not in the log was never taken: the user hears of it and the dialog stays.
    if (log.isEmpty() || !m_DocLogRecord.Write(log, false)) {
        CGErrBox::GetErrBox().ErrBox(CGErrBox::Error, IDS_STEP_NOT_WRITTEN, {m_strSoundFile});
        return false;
    }
    m_DocLogRecord.ValidateDocLogFileDelete(m_strSoundFile, *m_pClient);
    return true;
}

void CDocWorkFlow::OnOK()
{
    if (!OnDoDocLogs(false)) return;
    CUIDialog::OnOK();
}

void CDocWorkFlow::OnOkRefuse()
{
    if (!OnDoDocLogs(true)) return;
    CUIDialog::OnOK();
}

void CDocWorkFlow::OnOkAndSend()
{
    // Logging comes first, so a dictation is not copied when its step could not be recorded.
    if (!OnDoDocLogs(false)) return;
    const CGUserData* receiver = m_pClient->GetUserDataByCiSearchWhat(m_DocLogRecord.getNxtName(), CGUser::SEARCH_NAME);
    const QString inbox = receiver ? m_pClient->GetUserInBoxPath(receiver->m_Ident) : QString();
    // The step is already in the log at this point, so a missing inbox is reported and the dialog
    // still closes.
    if (inbox.isEmpty()) {
        CGErrBox::GetErrBox().ErrBox(CGErrBox::Error, IDS_NO_INBOX);
    } else {
        // A checked copy under a free name that enters the dictation's history; the container tells its
        // own failures.
        FileJob send;
        send.operation = FileJob::Copy;
        send.sources = {m_strSoundFile};
        send.targets = {inbox};
        send.status = 350;
        send.options = FileJobOption::Verify | FileJobOption::Pauses | FileJobOption::Protocol | FileJobOption::History
            | FileJobOption::UniqueNames | FileJobOption::SkipProtectionTest | FileJobOption::ClearAttributes;
        m_pClient->RunAndTell(std::move(send));
    }
    CUIDialog::OnOK();
}

void CDocWorkFlow::OnTopMost()
{
    m_bTopMost = m_bTopMost == 0 ? 1 : 0;
    SetWindowTopMost(this, m_bTopMost != 0);
    if (auto* box = qobject_cast<QAbstractButton*>(GetDlgItem(IDC_TOPMOST))) box->setChecked(m_bTopMost != 0);
}

long CDocWorkFlow::OnEndTextApp(unsigned, long)
{
    // Unlike CDocShow, this dialog stays open when the program ends, as the release step is still
    // to be made.
    m_bStartTextApp = false;
    m_pTextFileUtil.reset();
    // Back in front of the user once the text program has gone.
    raise();
    activateWindow();
    return 0;
}

void CDocWorkFlow::customEvent(QEvent* event)
{
    if (event->type() == CTextFileUtil::OwnerMessage::kType
        && static_cast<CTextFileUtil::OwnerMessage*>(event)->message() == CTextFileUtil::WM_DOC_TEXTAPP_ENDED) {
        OnEndTextApp(0, 0);
        return;
    }
    CUIDialog::customEvent(event);
}
