/*
 * Fills a property page for one folder. OnInitDialog lists the folder once with CountFolder, then
 * writes size, counts and a display form of the path into whichever controls the template has. The
 * path itself stays unchanged in m_strPath, because OnExplorer opens it later.
 */
#include "dictfile/dialogs/CDlgDVEigenschaften.h"

#include "base/UtilsPaths.h"
#include "dictfile/DssServices.h"
#include "platform/DialogTemplate.h"
#include "platform/ResourceModule.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QUrl>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

CDlgDVEigenschaften::CDlgDVEigenschaften(unsigned iconId, const QString& name, const QString& path)
    : CPropertyPage(IDD)
    , m_nIconId(iconId)
    , m_strName(name)
    , m_strPath(path)
{ }

CDlgDVEigenschaften::~CDlgDVEigenschaften() = default;

CDlgDVEigenschaften::Contents CDlgDVEigenschaften::CountFolder(const QString& folder)
{
    Contents c;
    if (folder.isEmpty()) return c;
    DIR* dir = opendir(QFile::encodeName(folder).constData());
    if (!dir) return c;
    // The descriptor belongs to dir and ends with closedir, so it must not be closed separately.
    // It lets fstatat take the bare entry name.
    const int fd = dirfd(dir);
    while (const dirent* e = readdir(dir)) {
        const char* n = e->d_name;
        // Only "." and ".." are skipped; other names with a leading dot are counted.
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
        // The entry type spares a stat for folders; files need one for their length.
        if (e->d_type == DT_DIR) {
            ++c.folders;
            continue;
        }
        struct stat st
        { };
        // An entry that can no longer be examined, for instance because it was just deleted, is
        // left out of all totals.
        if (fstatat(fd, n, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // Some file systems do not report an entry type, so a folder can still turn up here.
        if (S_ISDIR(st.st_mode)) {
            ++c.folders;
        } else {
            ++c.files;
            c.bytes += std::uint64_t(st.st_size);
        }
    }
    closedir(dir);
    return c;
}

QString CDlgDVEigenschaften::FormatBytes(std::uint64_t bytes)
{
    // 1024 still reads "1024 Byte". 1536 gives 1.5 KB and 1048576 gives 1.00 MB, while 1048575
    // stays below the MB limit and rounds to 1024.0 KB.
    if (bytes <= 1024) return QStringLiteral("%1 Byte").arg(bytes);
    const double k = double(bytes) / 1024.0;
    // The %llu format needs exactly this type, and std::uint64_t may be a different one of the
    // same size.
    const auto b = static_cast<unsigned long long>(bytes);
    if (k >= 1024.0) return QString::asprintf("%4.2f MB (%llu Byte)", k / 1024.0, b);
    return QString::asprintf("%4.1f KB (%llu Byte)", k, b);
}

bool CDlgDVEigenschaften::OnInitDialog()
{
    CPropertyPage::OnInitDialog();
    if (auto* icon = platform::dialogControl<QLabel>(this, IDC_ICON)) {
        if (platform::ResourceModule* module = platform::ResourceModule::current()) {
            const QString iconPath = module->iconPath(m_nIconId);
            if (!iconPath.isEmpty()) icon->setPixmap(QIcon(iconPath).pixmap(32, 32));
        }
    }
    if (auto* name = platform::dialogControl<QLabel>(this, IDC_NAME)) name->setText(m_strName);
    // A copy, since the changes to the slash and the hidden part are for display only.
    QString path = m_strPath;
    Contents c;
    if (!path.isEmpty()) {
        Utils::PathEndsWithSlash(path, true);
        c = CountFolder(path);
    }
    if (auto* size = platform::dialogControl<QLabel>(this, IDC_SIZE)) size->setText(FormatBytes(c.bytes));
    // m_strName is reused for the counts text, so the name label has to be filled before this, and
    // name() returns the counts from here on.
    m_strName = DssServices::FormatString(IDS_COUNTS, {QString::number(c.files), QString::number(c.folders)});
    if (auto* counts = platform::dialogControl<QLabel>(this, IDC_COUNTS)) counts->setText(m_strName);
    Utils::PathEndsWithSlash(path, false);
    Utils::HidePathBeforeChar(path, u'$');
    if (auto* shown = platform::dialogControl<QLabel>(this, IDC_PATH)) shown->setText(path);
    // A second OnInitDialog adds no second connection, so one click opens the folder once.
    if (auto* button = platform::dialogControl<QAbstractButton>(this, IDC_EXPLORER))
        connect(button, &QAbstractButton::clicked, this, &CDlgDVEigenschaften::OnExplorer, Qt::UniqueConnection);
    return true;
}

void CDlgDVEigenschaften::OnExplorer()
{
    // The path is one argument of the desktop's file manager, never part of a command line.
    if (!m_strPath.isEmpty()) QDesktopServices::openUrl(QUrl::fromLocalFile(m_strPath));
}
