/*
 * Starts a text program on a dictation's document when the dialog opens, and closes the dialog
 * when that program has ended. The owned CTextFileUtil reports the end as an event, which
 * customEvent passes to OnEndTextApp and so to OnOK. The on-top choice is read from the user's
 * record at opening and written back by the destructor.
 */
#include "documents/CDocShow.h"

#include "dictfile/Dictation.h"
#include "documents/CDefWriteProgData.h"
#include "documents/CTextFileUtil.h"
#include "users/UserContainer.h"

#include <QAbstractButton>
#include <QWindow>

void SetWindowTopMost(QWidget* window, bool topMost)
{
    if (!window) return;
    Qt::WindowFlags flags = window->windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, topMost);
    // Recreating the window (setWindowFlags) would hide it, which ends a modal dialog's loop; the window
    // system takes the flag on the existing window, which keeps its place and size.
    window->overrideWindowFlags(flags);
    // The handle is null until the native window exists; the flags kept on the widget then apply
    // when it is created.
    if (QWindow* handle = window->windowHandle()) handle->setFlags(flags);
}

CDocShow::CDocShow(QString soundFile)
    : CUIDialog(IDD, static_cast<QWidget*>(nullptr))
    , m_strSoundFile(std::move(soundFile))
{ }

CDocShow::~CDocShow()
{
    if (m_bLoaded) {
        if (CGUserData* user = AfxGetUserDataPtr())
            user->m_CreateTextFile[documents::kNotOnTopBit] = m_bTopMost ? 0 : 1;
    }
    if (m_pTextFileUtil) {
        m_pTextFileUtil->StopTxtEditor();
        m_pTextFileUtil.reset();
    }
}

void CDocShow::DoDataExchange(CDataExchange* pDX)
{
    DDX_Check(pDX, IDC_TOPMOST, m_bTopMost);
}

void CDocShow::ConnectHandlers()
{
    topics::OnCommand(this, IDC_TOPMOST, &CDocShow::OnTopMost);
}

bool CDocShow::OnInitDialog()
{
    CUIDialog::OnInitDialog();
    if (!m_pTextFileUtil) {
        m_pTextFileUtil = std::make_unique<CTextFileUtil>();
        m_pTextFileUtil->StartTxtEditor(
            m_strSoundFile, this, DssHeader::GetDocFileNameOfFile(m_strSoundFile), CDefWriteProgData::App() == 4);
    }
    // Without a user the window opens on top and stores nothing.
    m_bTopMost = 0;
    if (const CGUserData* user = AfxGetUserDataPtr()) {
        // Holds the opposite of the wanted state, because OnTopMost flips it: a set bit gives 1,
        // then 0, so not on top.
        m_bTopMost = user->m_CreateTextFile[documents::kNotOnTopBit] ? 1 : 0;
        m_bLoaded = true;
    }
    OnTopMost();
    return true;
}

void CDocShow::OnTopMost()
{
    m_bTopMost = m_bTopMost == 0 ? 1 : 0;
    SetWindowTopMost(this, m_bTopMost != 0);
    if (auto* box = qobject_cast<QAbstractButton*>(GetDlgItem(IDC_TOPMOST))) box->setChecked(m_bTopMost != 0);
}

long CDocShow::OnEndTextApp(unsigned, long)
{
    // Released before closing, so the destructor finds no controller and does not stop a program
    // that has already ended.
    m_pTextFileUtil.reset();
    topics::RunGuarded([this] { OnOK(); });
    return 0;
}

void CDocShow::customEvent(QEvent* event)
{
    if (event->type() == CTextFileUtil::OwnerMessage::kType
        && static_cast<CTextFileUtil::OwnerMessage*>(event)->message() == CTextFileUtil::WM_DOC_TEXTAPP_ENDED) {
        OnEndTextApp(0, 0);
        return;
    }
    CUIDialog::customEvent(event);
}
