/*
 * Shows the operation log of one dictation as a list with a detail area below. Init derives the
 * log file from the dictation's UUID, adds a row per readable record and finally shows the last
 * record. Selecting a row sends its record number to SetRecord, which reads that record from the
 * log again and fills the labels. m_details is the shared buffer: FillDetails writes it for both
 * the rows and the labels, and UpdateData copies it to the labels.
 */
#include "history/dialogs/CSyslogDlg.h"

#include "base/UtilsPaths.h"
#include "base/UtilsStrings.h"
#include "controls/CListCtrl2.h"
#include "controls/SubclassDlgItem.h"
#include "dictfile/DictationShell.h"
#include "platform/DialogTemplate.h"
#include "platform/GuiBridge.h"
#include "platform/IniFile.h"
#include "platform/MessageCodes.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>

namespace {

using Rec = CCollaborationClient::CDescrRecord;
using SortType = ListBase2::CColumnInfo::SORT_TYPE;

// One list column: the string id of its heading, its width and how its cells are compared when
// sorting.
struct Column
{
    unsigned caption;
    int width;
    SortType sort;
};
// The order is tied to the column numbers in Init. The first column sorts as a number, since as
// text record 10 would come before record 9, and OnItemChanged reads the record number from it.
const Column kColumns[] = {
    {10185, 60, ListBase2::CColumnInfo::SORT_NUMBER},
    {10236, 180, ListBase2::CColumnInfo::SORT_AUTO},
    {10034, 80, ListBase2::CColumnInfo::SORT_AUTO},
    {10239, 120, ListBase2::CColumnInfo::SORT_AUTO},
    {10208, 120, ListBase2::CColumnInfo::SORT_DATE},
    {10399, 120, ListBase2::CColumnInfo::SORT_AUTO},
    {10238, 80, ListBase2::CColumnInfo::SORT_AUTO},
};

// Must follow the order of the D_ indices, because UpdateData uses one index for both this table
// and m_details.
const int kDetailIds[8]
    = {CSyslogDlg::IDC_RECORD, CSyslogDlg::IDC_IDENT, CSyslogDlg::IDC_PRE_PATH, CSyslogDlg::IDC_POST_PATH,
        CSyslogDlg::IDC_TIME, CSyslogDlg::IDC_PRE_STATUS, CSyslogDlg::IDC_POST_STATUS, CSyslogDlg::IDC_OPERATION};

// Short date and the time in the user's locale.
QString formatTime(const QDateTime& time)
{
    const QLocale locale = QLocale::system();
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    // The long format may hold a time zone mark, which a bare QTime has no value for. "HH:mm:ss t"
    // becomes "HH:mm:ss" once the remaining space is trimmed.
    timeFormat.remove(QLatin1Char('t'));
    return locale.toString(time.date(), QLocale::ShortFormat) + u' '
        + locale.toString(time.time(), timeFormat.trimmed());
}

// The format's one "%s" replaced by the value; the format is never read as printf conversions.
QString fillTitle(const QString& format, const QString& value)
{
    QString out = format;
    const qsizetype at = out.indexOf(QStringLiteral("%s"));
    if (at >= 0) out.replace(at, 2, value);
    return out;
}

} // namespace

CSyslogDlg::CSyslogDlg(CCollaborationClient& client, const QString& file, bool minMaxAllowed, QWidget* parent)
    : QDialog(parent)
    , m_file(file)
    , m_bMinMax(minMaxAllowed)
    , m_client(client)
{
    platform::loadDialogTemplate(IDD, this);
    const QString third;
    m_list = new CListCtrl2(QStringLiteral("DictLogList"), nullptr, &third);
    if (!SubclassDlgItem(m_list, IDC_LIST, this)) {
        delete m_list;
        m_list = nullptr;
    } else {
        connect(m_list, &QTreeWidget::itemSelectionChanged, this, &CSyslogDlg::OnItemChanged);
    }
    if (auto* b = platform::dialogControl<QAbstractButton>(this, IDC_MINMAX))
        connect(b, &QAbstractButton::clicked, this, &CSyslogDlg::OnMinMaximize);
    platform::connectOkCancel(this);
}

CSyslogDlg::~CSyslogDlg() = default;

QString CSyslogDlg::DisplayPath(const QString& path)
{
    // The helper changes its argument, so it works on a copy.
    QString shown = path;
    Utils::HidePathBeforeChar(shown, u'$');
    return shown;
}

bool CSyslogDlg::OnInitDialog()
{
    if (m_initialised) return true;
    m_initialised = true;
    if (QWidget* hidden = platform::dialogControl<QWidget>(this, IDC_HIDDEN)) hidden->hide();
    // The format is saved before Init overwrites the title, so that each later Init can fill in
    // another file name.
    m_titleFormat = windowTitle();
    // Taken before the dialog shrinks; Minimize(false) goes back to this height. The centring
    // below then uses the short height.
    m_nFullHeight = height();
    Minimize(true);

    if (QWidget* parent = parentWidget()) {
        const QRect area = parent->window()->geometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
        // Moves the dialog up by half its distance from the parent's top edge: 100 below the edge
        // becomes 50.
        const int top = parent->mapFromGlobal(pos()).y();
        move(x(), y() - top / 2);
    }

    if (m_list) {
        for (const Column& c : kColumns) {
            const int index = m_list->InsertColumn(Utils::LoadStringA(c.caption), 0, c.width, -1);
            m_list->SetSortFormat(index, c.sort);
        }
        // Ascending record number is set before StoreDefault, and so belongs to the state in place
        // when that runs.
        m_list->SortItems(0, false);
        m_list->StoreDefault();
        m_list->Restore();
    }
    Init(m_file);
    // Init returns early without a file or a readable log; this call makes the labels show the
    // empty details in that case.
    UpdateData();
    return true;
}

int CSyslogDlg::DoModal()
{
    platform::Prompt prompt
        = platform::Prompt::chooser(QStringLiteral("CSyslogDlg"), {platform::IDOK}, platform::IDOK, m_file);
    return platform::GuiBridge::ask(prompt, [this] {
        OnInitDialog();
        return exec() == QDialog::Accepted ? int(platform::IDOK) : int(platform::IDCANCEL);
    });
}

void CSyslogDlg::UpdateData()
{
    for (int i = 0; i < 8; ++i)
        if (auto* label = platform::dialogControl<QLabel>(this, kDetailIds[i]))
            label->setText(m_details[std::size_t(i)]);
}

uint32_t CSyslogDlg::HeldRecords() const
{
    if (!CanWork()) return 0;
    // A count above the records still names sections that are not there.
    return QFileInfo(m_logFile).isFile() ? HistoryFiles::HeldRecords(*HistoryFiles::Log(m_logFile)) : 0;
}

bool CSyslogDlg::ReadRecord(uint32_t k, Rec& record) const
{
    return record.Read(k, m_logFile); // false for a record whose section is missing
}

void CSyslogDlg::FillDetails(const Rec& r)
{
    m_details[D_RECORD] = QString::number(r.m_nRecord);
    m_details[D_IDENT] = m_client.GetDisplayName(r.m_Ident, false, true, true);
    m_details[D_PRE_PATH] = DisplayPath(r.m_PrePath);
    m_details[D_POST_PATH] = DisplayPath(r.m_PostPath);
    m_details[D_TIME] = formatTime(r.m_Time);
    m_details[D_PRE_STATUS] = CDssContainer::GetStatusString(r.m_PreStatus);
    m_details[D_POST_STATUS] = CDssContainer::GetStatusString(r.m_PostStatus);
    m_details[D_OPERATION] = CCollaborationClient::GetOPName(r.m_Operation);
}

void CSyslogDlg::Init(const QString& file)
{
    // An empty argument keeps the present file.
    if (!file.isEmpty()) m_file = file;
    setWindowTitle(fillTitle(m_titleFormat.isEmpty() ? windowTitle() : m_titleFormat, DisplayPath(m_file)));
    if (!m_bMinMax) {
        if (QWidget* b = platform::dialogControl<QWidget>(this, IDC_MINMAX)) b->setEnabled(false);
    }
    if (m_file.isEmpty()) return;
    m_uuid = CCollaborationClient::UUIDOfDssFileName(m_file);
    m_logFile = m_client.LogFileNameOfUUID(m_uuid);
    if (m_logFile.isEmpty() || !QFileInfo(m_logFile).isReadable()) {
        // A log that cannot be read is forgotten, so its path does not stay behind for later
        // calls.
        m_logFile.clear();
        return;
    }
    if (CanWork() && m_list) {
        const uint32_t n = HeldRecords();
        // Counts down without letting the unsigned k pass below zero inside the loop: n = 3 gives
        // 2, 1, 0. As each row goes in at the top, record 0 ends up first.
        for (uint32_t k = n; k-- > 0;) {
            Rec r;
            // A missing record is skipped without renumbering, so the list can have gaps.
            if (!ReadRecord(k, r)) continue;
            // The row must carry the index under which SetRecord can read the record again.
            r.m_nRecord = k;
            FillDetails(r);
            const int row = m_list->InsertItem(0, m_details[D_RECORD], -1, 0);
            if (row < 0) continue;
            m_list->SetItemText(row, 1, m_details[D_OPERATION]);
            m_list->SetItemText(row, 2, m_details[D_POST_STATUS]);
            m_list->SetItemText(row, 3, m_details[D_IDENT]);
            m_list->SetItemText(row, 4, m_details[D_TIME]);
            m_list->SetItemText(row, 5, m_details[D_POST_PATH]);
            m_list->SetItemText(row, 6, m_details[D_PRE_STATUS]);
        }
        // Before the list was first shown it has no sort state of its own yet: sort by the stored one.
        if (!m_list->ResortItems() && m_list->GetSortColumn() >= 0)
            m_list->SortItems(unsigned(m_list->GetSortColumn()), m_list->IsSortInverted());
    }
    // Also replaces what the loop left in m_details, which is the last row added.
    SetRecord(-1);
}

// Shows one record in the labels and returns its index, or -1 with blank labels if it cannot be
// read. A negative index means the last record: with 5 records, -1 shows number 4, while 7 gives
// -1.
int CSyslogDlg::SetRecord(long index)
{
    for (QString& d : m_details) d.clear();
    int result = -1;
    const uint32_t n = HeldRecords();
    if (n != 0) {
        const long k = index < 0 ? long(n) - 1 : index;
        Rec r;
        if (k < long(n) && ReadRecord(uint32_t(k), r)) {
            r.m_nRecord = uint32_t(k);
            FillDetails(r);
            result = int(k);
        }
    }
    UpdateData();
    return result;
}

void CSyslogDlg::OnItemChanged()
{
    if (!m_list) return;
    // Uses the first selected row from the top. The record number comes from the cell text and not
    // from the row position, because sorting moves the rows. With nothing selected the details
    // stay as they are.
    for (int row = 0; row < m_list->GetItemCount(); ++row) {
        QTreeWidgetItem* item = m_list->topLevelItem(row);
        if (!item->isSelected()) continue;
        bool ok = false;
        const long index = item->text(0).toLong(&ok);
        if (ok && index >= 0) SetRecord(index);
        return;
    }
}

void CSyslogDlg::OnMinMaximize()
{
    Minimize(!m_bShort);
}

// Switches between the full height and one that ends at the top of the IDC_SHORT_END control.
// Without that control the short form is not available and m_bShort stays unchanged. The full form
// needs m_nFullHeight, so OnInitDialog must have run.
void CSyslogDlg::Minimize(bool shortForm)
{
    if (shortForm == m_bShort) return;
    int height = 0;
    if (shortForm) {
        QWidget* marker = platform::dialogControl<QWidget>(this, IDC_SHORT_END);
        if (!marker) return;
        height = marker->mapTo(this, QPoint(0, 0)).y();
    } else {
        height = m_nFullHeight;
    }
    resize(width(), height);
    m_bShort = shortForm;
}
