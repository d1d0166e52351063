/*
 * Builds a grid of recipients against files and turns its ticked squares into one copy job. The
 * file list has to be complete before OnInitDialog runs, because FillGrid reads it once, when the
 * grid is created. From then on the grid and the two lists are linked by index alone: column n
 * belongs to m_ColumnIdents[n] and row n to m_Files[n], which is how OnSend finds the user and the
 * file of a square. Inserting, removing or sorting on one side only would send files to the wrong
 * people.
 */
#include "mail/CDlgEmailSendSchule.h"

#include "base/CFileFnc.h"
#include "base/CGErrBox.h"
#include "base/FileOpResultText.h"
#include "base/UtilsFileTypes.h"
#include "base/UtilsPaths.h"
#include "controls/CDualGridCtrl.h"
#include "mail/CDlgEmailSend.h"
#include "platform/DialogTemplate.h"
#include "platform/GuiBridge.h"
#include "platform/MessageCodes.h"
#include "users/UserContainer.h"

#include <QAbstractButton>
#include <QFile>

#include <cerrno>
#include <memory>
#include <sys/stat.h>

namespace {

constexpr int kStatus200 = 200;

// The inbox as a folder; false after telling the user why it is none.
bool reachableFolder(const QString& folder)
{
    CGErrBox& box = CGErrBox::GetErrBox();
    // The name goes to stat as a C string, which ends at the first null character, so an embedded
    // one would test a shorter, different path.
    if (folder.contains(QChar(0))) {
        box.ErrBox(CGErrBox::Error, CDlgEmailSend::IDS_FOLDER_INVALID, {folder});
        return false;
    }
    struct stat st
    { };
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0) {
        // Saved at once, because later calls, the message boxes included, may change errno.
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            box.ErrBox(CGErrBox::Error, CDlgEmailSend::IDS_FOLDER_MISSING, {folder});
        else if (error == EINVAL || error == ENAMETOOLONG)
            box.ErrBox(CGErrBox::Error, CDlgEmailSend::IDS_FOLDER_INVALID, {folder});
        else if (error != 0)
            box.ErrBoxSystem(CGErrBox::Error, error, folder);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        box.ErrBox(CGErrBox::Error, CDlgEmailSend::IDS_NOT_A_FOLDER, {folder});
        return false;
    }
    return true;
}

} // namespace

CDlgEmailSendSchule::CDlgEmailSendSchule(QWidget* parent)
    : CResizingDialog(IDD, parent)
{ }

CDlgEmailSendSchule::~CDlgEmailSendSchule() = default;

int CDlgEmailSendSchule::AddFiles(const CFiles& files)
{
    int added = 0;
    for (const QString& f : files) {
        if (f.isEmpty()) continue;
        m_Files.push_back(f);
        ++added;
    }
    return added;
}

int CDlgEmailSendSchule::DoModal()
{
    return CDlgEmailSend::RunThroughBridge(
        *this, QStringLiteral("CDlgEmailSendSchule"), m_Files, [this] { return OnInitDialog(); });
}

bool CDlgEmailSendSchule::OnInitDialog(bool callBase)
{
    // A second call must not build a second grid: it would also append every ident again and
    // connect the send button twice.
    if (m_Grid) return true;
    auto grid = std::make_unique<CDualGridCtrl>();
    // The unique_ptr deletes the grid if creation fails. After release the destructor of this
    // class does not delete it.
    if (!grid->CreateFromStatic(IDC_GRID, QStringLiteral("Grid Ctrl"), this)) return false;
    m_Grid = grid.release();
    const QColor face = palette().color(QPalette::Button);
    // Packs the colour with red in the lowest byte: red 0x10, green 0x20 and blue 0x30 give
    // 0x302010.
    m_Grid->SetBkColor(long(face.red()) | long(face.green()) << 8 | long(face.blue()) << 16);
    m_Grid->SetFixed(DualGridCtrl::FH_BOTH);
    if (auto* send = platform::dialogControl<QAbstractButton>(this, IDC_SEND))
        connect(send, &QAbstractButton::clicked, this, &CDlgEmailSendSchule::OnSend);
    platform::connectOkCancel(this);
    FillGrid();
    CResizingDialog::OnInitDialog(callBase);
    return true;
}

void CDlgEmailSendSchule::FillGrid()
{
    CGUser* list = AfxGetUserPtr();
    const CUserContainer* users = AfxGetUserContainerAppPtr();
    if (!list || !users || !m_Grid) return;
    m_Grid->SetRedraw(false);
    const CGUser& constList = *list;
    for (unsigned i = 0; i < list->GetUserCount(); ++i) {
        const CGUserData* u = constList.GetUserDataByIndex(i);
        // Skipped users get no column, so user index and column index drift apart: if user 1 of 0
        // to 2 is skipped, user 2 stands in column 1. The ident stored beside each column bridges
        // that gap.
        if (!u || u->m_Desktop.isEmpty() || u->m_MailPath.isEmpty()) continue;
        m_Grid->AddColumn(users->GetDisplayName(u->m_Ident, false, true, true), -1, false);
        m_ColumnIdents.push_back(u->m_Ident);
    }
    for (const QString& f : m_Files) m_Grid->AddRow(Utils::GetFileName(f), -1, false);
    m_Grid->SetRedraw(true);
}

void CDlgEmailSendSchule::OnSend()
{
    const CUserContainer* users = AfxGetUserContainerAppPtr();
    if (!AfxGetUserPtr() || !users || !m_Grid) return;
    // Each ticked dictation with its text document, under a free name in each inbox.
    FileJob job;
    job.operation = FileJob::Copy;
    job.status = kStatus200;
    job.options = FileJobOption::WithText | FileJobOption::UniqueNames | FileJobOption::AllowUndo;
    bool allFine = true;
    for (int column = 0; column < m_Grid->GetColumnCount() && column < int(m_ColumnIdents.size()); ++column) {
        const QString& ident = m_ColumnIdents[size_t(column)];
        if (ident.isEmpty()) continue;
        const QString inbox = users->GetUserInBoxPath(ident);
        if (inbox.isEmpty()) continue;
        // One bad inbox costs only its own column; the others are still served.
        if (!reachableFolder(inbox)) {
            allFine = false;
            continue;
        }
        for (int row = 0; row < m_Grid->GetRowCount() && row < int(m_Files.size()); ++row) {
            char symbol = 0;
            if (!m_Grid->GetItemSymbol(column, row, symbol) || symbol == 0) continue;
            const QString& file = m_Files[size_t(row)];
            if (file.isEmpty() || Utils::GetIDXFileType(file) == -1) continue;
            // Sources and targets are parallel lists, and the target is the folder, not a file
            // name. Two files ticked for two users give four pairs, column by column.
            job.sources.push_back(file);
            job.targets.push_back(inbox);
        }
    }
    const FileJobResult result = CFileFnc::RunJob(job);
    // An inbox that did not take its copies is named once, with the system's text of its first failure.
    QStringList told;
    for (const PairOutcome& o : result.pairs) {
        if (o.result == FOR_OK || o.result == FOR_CANCELLED || told.contains(o.plannedTarget)) continue;
        told << o.plannedTarget;
        CGErrBox::GetErrBox().ErrBox(CGErrBox::Error, CGErrBox::ClassNone, 0, QStringLiteral("'%1' - %2"),
            {o.plannedTarget, FileOpResultText(o.result)});
    }
    // IDCANCEL means that not everything succeeded; some copies may have been made all the same.
    done(allFine && result.result == FOR_OK ? platform::IDOK : platform::IDCANCEL);
}
