/*
 * Fills a modal list from one of three caller-owned containers and hands back the entry the user
 * clicked. DoModal builds the controls through OnInitDialog, whose switch on the mode decides
 * columns, rows and captions. Mouse releases on the list come through the event filter to
 * OnClickList, which records what GetSelectedText returns. OnOK then reads the check box, closes
 * the dialog and, in the document form, may delete files. The containers are held as plain
 * pointers, so they must outlive the dialog.
 */
#include "documents/CDocSelectDlg.h"

#include "base/UtilsPaths.h"
#include "base/UtilsStrings.h"
#include "controls/CListCtrl2.h"
#include "controls/SubclassDlgItem.h"
#include "dictfile/DictationDialogs.h"
#include "platform/DialogTemplate.h"
#include "platform/MessageFormat.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>

namespace {
constexpr unsigned IDS_ADDRESS_TITLE = 14505;
constexpr unsigned IDS_ADDRESS_LABEL = 14506;
constexpr unsigned IDS_DEVICE_TITLE = 14503;
constexpr unsigned IDS_DEVICE_LABEL = 14504;
constexpr int kPathRole = Qt::UserRole + 1;

// Works on a copy because the helper shortens the string in place; the full path has to stay
// intact for selection and deletion.
QString displayPath(const QString& path)
{
    QString shown = path;
    Utils::HidePathBeforeChar(shown, u'$');
    return shown;
}
} // namespace

// The mode is stored as given and not checked against the constructor used. A form whose container
// was not passed finds a null pointer and shows an empty list.
CDocSelectDlg::CDocSelectDlg(CFiles* files, const QString* dictation, int mode, QWidget* parent)
    : QDialog(parent)
    , m_nMode(mode)
    , m_pFiles(files)
    , m_pDictation(dictation)
{ }

CDocSelectDlg::CDocSelectDlg(FileChoices* choices, int mode, QWidget* parent)
    : QDialog(parent)
    , m_pFileChoices(choices)
    , m_nMode(mode)
{ }

CDocSelectDlg::CDocSelectDlg(TextChoices* choices, int mode, QWidget* parent)
    : QDialog(parent)
    , m_pTextChoices(choices)
    , m_nMode(mode)
{ }

CDocSelectDlg::~CDocSelectDlg()
{
    // Null when OnInitDialog never ran or failed.
    if (m_list) m_list->OnDestroy();
}

int CDocSelectDlg::DoModal()
{
    // A failed setup counts as a cancel, and any result other than IDOK is folded into IDCANCEL,
    // so callers have two cases to handle.
    return DssDialogs::RunChooser(
               QStringLiteral("CDocSelectDlg"), [this] { return OnInitDialog() ? exec() : int(platform::IDCANCEL); })
            == platform::IDOK
        ? platform::IDOK
        : platform::IDCANCEL;
}

void CDocSelectDlg::addColumns(const std::initializer_list<std::pair<unsigned, double>>& columns)
{
    // Shares are fractions of the visible width, cut to whole pixels: a width of 401 with a share
    // of 1/2 gives 200.
    const int width = m_list->viewport()->width();
    for (const auto& [title, share] : columns)
        m_list->InsertColumn(Utils::LoadStringA(title), 0, int(width * share), -1, CListCtrl2::CColumnInfo::SORT_AUTO);
}

bool CDocSelectDlg::OnInitDialog()
{
    // An existing list means setup is done; a second pass would add the rows and connections
    // again.
    if (m_list) return true;
    if (!platform::loadDialogTemplate(IDD, this)) return false;
    auto* ok = platform::dialogControl<QAbstractButton>(this, platform::IDOK);
    auto* cancel = platform::dialogControl<QAbstractButton>(this, platform::IDCANCEL);
    auto* check = platform::dialogControl<QCheckBox>(this, IDC_DELETE_OTHERS);
    auto* label = platform::dialogControl<QLabel>(this, IDC_LABEL);
    if (!ok || !cancel) return false;
    m_list = new CListCtrl2(QStringLiteral("DocSelectList"));
    if (!SubclassDlgItem(m_list, IDC_LIST, this)) {
        // The pointer must be null again, since the destructor and the guard at the top take a
        // non-null list as a finished setup.
        delete m_list;
        m_list = nullptr;
        return false;
    }
    connect(ok, &QAbstractButton::clicked, this, &CDocSelectDlg::OnOK);
    connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    // Mouse events of an item view arrive at its viewport, so the filter has to sit there and not
    // on the list itself.
    m_list->viewport()->installEventFilter(this);
    ok->setEnabled(false);

    int row = 0;
    switch (m_nMode) {
    case MODE_FILES:
        addColumns({{14206, 1.0 / 3}, {IDS_COLUMN_FILE, 2.0 / 3}});
        if (m_pFileChoices)
            for (const auto& [choice, files] : *m_pFileChoices)
                for (const QString& file : files) {
                    // One row per file: a choice with two files takes two rows with the same first
                    // text, and a choice with no files does not appear.
                    m_list->InsertItem(row, choice);
                    m_list->SetItemText(row++, 1, displayPath(file));
                }
        setWindowTitle(Utils::LoadStringA(IDS_ADDRESS_TITLE));
        if (label) label->setText(Utils::LoadStringA(IDS_ADDRESS_LABEL));
        if (check) check->hide();
        break;
    case MODE_TEXTS:
        addColumns({{14435, 1.0 / 6}, {14433, 0.4}, {14434, 0.4}});
        if (m_pTextChoices)
            for (const auto& [choice, texts] : *m_pTextChoices) {
                m_list->InsertItem(row, choice);
                // A choice may come with a null pair; its row then shows the choice text alone.
                if (texts) {
                    m_list->SetItemText(row, 1, texts->first);
                    m_list->SetItemText(row, 2, texts->second);
                }
                ++row;
            }
        setWindowTitle(Utils::LoadStringA(IDS_DEVICE_TITLE));
        if (label) label->setText(Utils::LoadStringA(IDS_DEVICE_LABEL));
        if (check) check->hide();
        break;
    case MODE_DOCUMENTS:
        addColumns({{11524, 1.0 / 2}, {10367, 1.0 / 6}, {10378, 1.0 / 6}, {10379, 1.0 / 6}});
        if (m_pFiles)
            for (const QString& path : *m_pFiles) {
                // Skipped entries leave row unchanged, so it stays the index of the next inserted
                // item.
                if (path.isEmpty()) continue;
                m_list->InsertItem(row, displayPath(path));
                // The visible text may be shortened, so the full path travels with the item, also
                // when sorting moves it.
                m_list->topLevelItem(row)->setData(0, kPathRole, path);
                const QFileInfo info(path);
                // A missing or unreadable file keeps its row, with the detail columns blank.
                if (info.isFile() && info.isReadable()) {
                    // Not every file system records a creation time; the metadata change time
                    // stands in for it.
                    m_list->SetItemText(row, 1,
                        Utils::CTime2String(info.birthTime().isValid() ? info.birthTime() : info.metadataChangeTime()));
                    m_list->SetItemText(row, 2, Utils::CTime2String(info.lastModified()));
                    m_list->SetItemText(row, 3, QString::number(info.size()));
                }
                ++row;
            }
        if (m_pDictation) setWindowTitle(platform::formatMessage(windowTitle(), {displayPath(*m_pDictation)}));
        break;
    default: break;
    }
    m_list->StoreDefault();
    m_list->Restore();
    return true;
}

bool CDocSelectDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (m_list && watched == m_list->viewport() && event->type() == QEvent::MouseButtonRelease)
        OnClickList(static_cast<QMouseEvent*>(event)->position().toPoint());
    return QDialog::eventFilter(watched, event);
}

void CDocSelectDlg::OnClickList(const QPoint& pos)
{
    if (!m_list || m_nMode < MODE_FILES || m_nMode > MODE_DOCUMENTS) return;
    auto* ok = platform::dialogControl<QAbstractButton>(this, platform::IDOK);
    QTreeWidgetItem* item = m_list->itemAt(pos);
    if (!item) {
        m_strSelection.clear();
    } else {
        const QVariant path = item->data(0, kPathRole);
        m_strSelection = m_nMode == MODE_DOCUMENTS && path.isValid() ? path.toString() : item->text(0);
        m_list->setFocus();
    }
    if (ok) ok->setEnabled(true);
}

void CDocSelectDlg::OnOK()
{
    if (auto* check = platform::dialogControl<QCheckBox>(this, IDC_DELETE_OTHERS))
        m_nDeleteOthers = check->isChecked() ? 1 : 0;
    accept();
    // Only the document form offers it; the comparison is on the full paths, exact.
    if (m_nMode != MODE_DOCUMENTS || !m_nDeleteOthers || !m_pFiles) return;
    for (QString& path : *m_pFiles)
        if (!path.isEmpty() && path != m_strSelection) Utils::deleteFile(path);
}
