/*
 * Shows the data-list entry of one dictation as a table with one row and lets the user export it
 * or mark it for removal. DoModal fills the table through OnInitDialog before the dialog runs,
 * from the caller's block or from the dictation file. The export reads the table's headers and
 * cells back, not the block, so the block is needed only while the table is filled. Export and
 * delete both end with IDOK, and the caller tells them apart with isDataListRemoved.
 */
#include "devconfig/CDlgDatalist.h"

#include "base/CGErrBox.h"
#include "base/UtilsFileTypes.h"
#include "base/UtilsStrings.h"
#include "controls/CFileDialogEx.h"
#include "dictfile/Dictation.h"
#include "dictfile/DictationHeader.h"
#include "platform/DialogTemplate.h"
#include "platform/GuiBridge.h"
#include "platform/MessageCodes.h"
#include "platform/TextCodec.h"
#include "dictfile/DictationBlocks.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QSaveFile>
#include <QTableWidget>

namespace {

// Titles were read into a buffer of 256 bytes.
constexpr int kTitleLength = 255;

} // namespace

// The block is kept as a plain pointer and not owned, so the caller must keep it alive until
// OnInitDialog has run.
CDlgDatalist::CDlgDatalist(QWidget* parent, const QString& dictation, const CDssHeader4* block)
    : CResizingDialog(IDD, parent, false, QStringLiteral("DlgPosition"))
    , m_strPath(dictation)
    , m_pBlock(block)
{
    m_list = platform::dialogControl<QTableWidget>(this, IDC_LIST);
    if (auto* b = platform::dialogControl<QAbstractButton>(this, platform::IDOK))
        connect(b, &QAbstractButton::clicked, this, &CDlgDatalist::OnBnClickedExport);
    if (auto* b = platform::dialogControl<QAbstractButton>(this, IDC_DELETE))
        connect(b, &QAbstractButton::clicked, this, &CDlgDatalist::OnBnClickedDelete);
    if (auto* b = platform::dialogControl<QAbstractButton>(this, platform::IDCANCEL))
        connect(b, &QAbstractButton::clicked, this, &QDialog::reject);
}

CDlgDatalist::~CDlgDatalist()
{
    Destroy();
}

bool CDlgDatalist::OnInitDialog(bool callBase)
{
    CResizingDialog::OnInitDialog(callBase);
    // Declared outside the branch because block may point to it long after the local dictation is
    // closed and gone.
    CDssHeader4 opened;
    const CDssHeader4* block = m_pBlock;
    if (!block) {
        Dss::Dictation dictation;
        // Open returns 0 on success. On failure block stays null and the table comes up empty,
        // without a message.
        if (dictation.Open(m_strPath, Dss::Dictation::Access::Read, QString(), Dss::Dictation::Audio::Skip) == 0) {
            opened = dictation.Header().DataRows();
            block = &opened;
        }
        dictation.Close(false);
    }
    if (m_list) {
        m_list->clear();
        m_list->setRowCount(0);
        m_list->setColumnCount(0);
        // The block's entries turn sideways here: entry i supplies the title of table column i and
        // the cell below it. Without entries no row is inserted either, which the export checks
        // for.
        const int entries = block ? block->GetColumnCount(0) : 0;
        for (int i = 0; i < entries; ++i) {
            QString name, value;
            block->GetRow(i, name, value);
            m_list->insertColumn(i);
            m_list->setHorizontalHeaderItem(i, new QTableWidgetItem(name));
            if (m_list->rowCount() == 0) m_list->insertRow(0);
            auto* item = new QTableWidgetItem(value);
            item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            m_list->setItem(0, i, item);
        }
        m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
        m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
        m_list->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    }
    // Everything shown has been copied into table items, so the borrowed pointer is dropped before
    // the caller's block can go away.
    m_pBlock = nullptr;
    return true;
}

int CDlgDatalist::DoModal()
{
    platform::Prompt prompt = platform::Prompt::chooser(
        QStringLiteral("CDlgDatalist"), {platform::IDOK, platform::IDCANCEL}, platform::IDCANCEL);
    prompt.caption = windowTitle();
    const int answer = platform::GuiBridge::ask(prompt, [this] {
        OnInitDialog(true);
        return exec() == platform::IDOK ? int(platform::IDOK) : int(platform::IDCANCEL);
    });
    return answer == platform::IDOK ? int(platform::IDOK) : int(platform::IDCANCEL);
}

QString CDlgDatalist::ExportText(const QStringList& titles, const QStringList& values)
{
    QStringList quotedTitles, quotedValues;
    // Titles are cut before quoting; cutting afterwards could remove the closing quote. Values
    // keep their full length.
    for (const QString& t : titles) quotedTitles << CDssHeader4::QuoteValue(t.left(kTitleLength));
    for (const QString& v : values) quotedValues << CDssHeader4::QuoteValue(v);
    return quotedTitles.join(u',') + QStringLiteral("\r\n") + quotedValues.join(u',') + QStringLiteral("\r\n");
}

bool CDlgDatalist::WriteExport(const QString& path, const QString& text)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    const QByteArray bytes = platform::toWindows1252(text);
    // The converted bytes are compared, not the characters. A short write is cancelled so that the
    // file already at path stays as it was; only commit replaces it.
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

void CDlgDatalist::OnBnClickedExport()
{
    CFileDialogEx dialog(false, QStringLiteral(".csv"), Utils::ChangeExt(m_strPath, QStringLiteral(".csv")),
        CFileDialogEx::OFN_OVERWRITEPROMPT | CFileDialogEx::OFN_PATHMUSTEXIST,
        Utils::LoadStringA(IDS_EXPORT_TYPES) + u'|', this);
    if (dialog.DoModal() != platform::IDOK) return;
    const QString path = dialog.GetFirstPathName();
    QStringList titles, values;
    if (m_list) {
        for (int c = 0; c < m_list->columnCount(); ++c) {
            const QTableWidgetItem* title = m_list->horizontalHeaderItem(c);
            titles << (title ? title->text() : QString());
            const QTableWidgetItem* value = m_list->rowCount() > 0 ? m_list->item(0, c) : nullptr;
            // A missing cell still adds an empty value, which keeps values under their titles.
            // Without a row no values are added, so the second line is empty.
            if (m_list->rowCount() > 0) values << (value ? value->text() : QString());
        }
    }
    // After a failed write the dialog stays open, so the user can try another path.
    if (!WriteExport(path, ExportText(titles, values))) {
        CGErrBox::GetErrBox().ErrBox(CGErrBox::Warning, IDS_EXPORT_FAILED, {path});
        return;
    }
    done(platform::IDOK);
}

void CDlgDatalist::OnBnClickedDelete()
{
    // Only the flag is set; the dictation itself is not touched here.
    m_bRemoved = true;
    done(platform::IDOK);
}
