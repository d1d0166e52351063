/*
 * Lets the user pick a recorder plug-in and copies it to a memory card. OnInitDialog loads the
 * template, wires the buttons and shows the stored path; OnBrowse replaces that path through a
 * file dialog, and OnOK reads the edit field back and hands it to the static CopyPlugin. The
 * dialog closes with IDOK once the copy has succeeded, so a missing file or a failed copy leaves
 * it open for another try. updateData moves the values between members and controls in either
 * direction.
 */
#include "dictfile/dialogs/CDlgPlugin.h"

#include "base/CFileFnc.h"
#include "base/MmcRedirect.h"
#include "base/SpecialFolders.h"
#include "base/UtilsFileTypes.h"
#include "base/UtilsPaths.h"
#include "base/UtilsStrings.h"
#include "controls/CFileDialogEx.h"
#include "dictfile/dialogs/ChooserPrompt.h"
#include "controls/CProgressDlg.h"
#include "dictfile/DssServices.h"
#include "platform/DialogTemplate.h"
#include "platform/GuiBridge.h"
#include "platform/MessageCodes.h"
#include "platform/MessageFormat.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>

namespace {
// Holds the leading dot because it is compared with the result of GetFileExtension.
const QString kExtension = QStringLiteral(".dpl");
constexpr int kSystemFolder = 3;

using DssDialogs::RunChooser;
} // namespace

CDlgPlugin::CDlgPlugin(const QString& path, const QString& drive, bool showProgress)
    : QDialog(nullptr)
    , m_strPath(path)
    , m_drive(drive)
    , m_bShowProgress(showProgress)
{ }

CDlgPlugin::~CDlgPlugin() = default;

bool CDlgPlugin::OnInitDialog()
{
    // Without the template there are no controls to run with; DoModal then answers IDCANCEL and
    // never enters exec().
    if (!platform::loadDialogTemplate(IDD, this)) return false;
    auto* ok = platform::dialogControl<QAbstractButton>(this, 1);
    if (auto* cancel = platform::dialogControl<QAbstractButton>(this, 2))
        connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    if (auto* browse = platform::dialogControl<QAbstractButton>(this, IDC_BROWSE))
        connect(browse, &QAbstractButton::clicked, this, &CDlgPlugin::OnBrowse);
    if (ok) {
        connect(ok, &QAbstractButton::clicked, this, &CDlgPlugin::OnOK);
        // OK starts disabled when no path was given; OnBrowse enables it after a valid choice.
        ok->setEnabled(!m_strPath.isEmpty());
    }
    updateData(false);
    return true;
}

int CDlgPlugin::DoModal()
{
    return RunChooser(QStringLiteral("CDlgPlugin"), [this] { return OnInitDialog() ? exec() : platform::IDCANCEL; });
}

void CDlgPlugin::updateData(bool save)
{
    auto* edit = platform::dialogControl<QLineEdit>(this, IDC_PATH);
    auto* description = platform::dialogControl<QLabel>(this, IDC_DESCRIPTION);
    if (save) {
        if (edit) m_strPath = edit->text();
        return;
    }
    if (edit) edit->setText(m_strPath);
    if (description) description->setText(m_strDescription);
}

bool CDlgPlugin::GetPluginDescription(const QString&, QString& description)
{
    description.clear();
    return true;
}

void CDlgPlugin::OnBrowse()
{
    const QString filter = platform::formatMessage(Utils::LoadStringA(IDS_FILTER), {kExtension, kExtension}) + u'|';
    QString chosen;
    RunChooser(QStringLiteral("CFileDialogEx"), [&] {
        CFileDialogEx dialog(true, kExtension, m_strPath,
            CFileDialogEx::OFN_HIDEREADONLY | CFileDialogEx::OFN_FILEMUSTEXIST, filter, this);
        dialog.setWindowTitle(Utils::LoadStringA(IDS_TITLE));
        const int result = dialog.exec();
        // The path is taken on acceptance alone, so a cancelled dialog leaves chosen empty and the
        // old path and description stay as they are.
        if (result == QDialog::Accepted) chosen = dialog.GetFirstPathName();
        return result == QDialog::Accepted ? platform::IDOK : platform::IDCANCEL;
    });
    // The file dialog lets a user type any name, so the extension is checked again here.
    if (chosen.isEmpty() || !Utils::CheckExt(chosen, kExtension)) return;
    GetPluginDescription(chosen, m_strDescription);
    m_strPath = chosen;
    if (auto* ok = platform::dialogControl<QWidget>(this, 1)) ok->setEnabled(true);
    updateData(false);
}

void CDlgPlugin::OnOK()
{
    updateData(true);
    if (!Utils::FileExists(m_strPath, false)) return;
    if (CopyPlugin(m_strPath, m_drive, m_bShowProgress)) done(platform::IDOK);
}

bool CDlgPlugin::CopyPlugin(const QString& source, const QString& drive, bool showProgress)
{
    // Card files come in any case: "PLUGIN.DPL" is as good as "plugin.dpl".
    if (Utils::GetFileExtension(source).compare(kExtension, Qt::CaseInsensitive) != 0 || drive.isEmpty()) return false;
    CProgressDlg* progress = showProgress ? CProgressDlg::DoProgressDlg(true, false) : nullptr;
    CFileFnc job(CFileFnc::OP_COPY, nullptr, QString());
    job.AddFile(source, DssServices::CardFolder(drive, kSystemFolder), false, false, false);
    // Starts as a failure, so a job that sets no result is not taken for a finished copy.
    int result = -1;
    CProgressDlg::RunWhileBusy([&] {
        FileJobOptions options = FileJobOption::AllowUndo;
        // Source and target are tested separately, since the plug-in may itself lie on a client
        // drive.
        options.setFlag(FileJobOption::TargetsOnCard, MmcRedirect::IsOnClientDrive(drive));
        options.setFlag(FileJobOption::SourcesOnCard, MmcRedirect::IsOnClientDrive(source));
        result = job.Run(options).result;
    });
    if (progress) progress->EndProgressDlg(-1);
    return result == 0;
}
