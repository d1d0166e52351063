/*
 * Shows the release steps of a dictation's document in a modal list. DoModal runs OnInitDialog,
 * which loads the template, sets up the list, has ListItems fill it and sorts it by time before
 * the dialog is shown. Each row carries the index of its record in m_records, and the sort
 * callback finds the records through that index however the rows have moved. The time format is
 * shared by display and comparison, because the comparison reads the displayed text back.
 */
#include "documents/CDocLogView.h"

#include "base/UtilsPaths.h"
#include "base/UtilsStrings.h"
#include "controls/CListCtrl2.h"
#include "controls/SubclassDlgItem.h"
#include "history/CCollaborationClient.h"
#include "platform/DialogTemplate.h"
#include "platform/GuiBridge.h"
#include "platform/IniFile.h"
#include "platform/MessageCodes.h"
#include "users/CGGlobalData.h"

#include <QHeaderView>
#include <QLocale>

namespace {

// The long time format can end in "t", the time zone. Without it "HH:mm:ss t" becomes "HH:mm:ss",
// and trimming removes the blank left behind. CompareItems parses with this same format, so a
// change here affects sorting too.
QString timeFormat()
{
    const QLocale locale = QLocale::system();
    QString time = locale.timeFormat(QLocale::LongFormat);
    time.remove(QLatin1Char('t'));
    return locale.dateFormat(QLocale::ShortFormat) + u' ' + time.trimmed();
}

} // namespace

// Only the addresses of the dictation name and the client are kept. Both must outlive the dialog,
// so a temporary string must not be passed.
CDocLogView::CDocLogView(const QString& dictation, CCollaborationClient& client, QWidget* parent)
    : QDialog(parent)
    , m_pDictation(&dictation)
    , m_client(&client)
{ }

CDocLogView::~CDocLogView()
{
    // Called here because the list still exists; the base destructor deletes child widgets
    // afterwards. The pointer is null when the setup failed or never ran.
    if (m_list) m_list->OnDestroy();
}

int CDocLogView::DoModal()
{
    platform::Prompt prompt
        = platform::Prompt::chooser(QStringLiteral("CDocLogView"), {platform::IDOK}, platform::IDOK, *m_pDictation);
    // The controls are built only when the bridge runs this callback. A failed setup is reported
    // as a cancel, and the dialog is not shown.
    return platform::GuiBridge::ask(prompt, [this] {
        if (!OnInitDialog()) return int(platform::IDCANCEL);
        return exec() == QDialog::Accepted ? int(platform::IDOK) : int(platform::IDCANCEL);
    });
}

QString CDocLogView::FormatTime(const QDateTime& time)
{
    return QLocale::system().toString(time, timeFormat());
}

// The release map is asked first, so a text defined for 0 wins over the refused text. A number
// unknown to the map, say 12, appears as the state column's title followed by 12.
QString CDocLogView::StateText(unsigned op)
{
    const std::map<unsigned, RELEASESTATUS>& states = CGGlobalData::GetDocReleaseMap(QString());
    if (states.count(op)) return CGGlobalData::GetReleaseStatus(op);
    if (op != 0) return Utils::LoadStringA(IDS_COL_STATE) + u' ' + QString::number(op);
    return Utils::LoadStringA(IDS_REFUSED);
}

// Orders only column 0, newest first; for other columns 0 means no preference. Times are compared
// as displayed, so steps that differ only in a part the format leaves out count as equal, as do
// times that can't be parsed.
int CDocLogView::CompareItems(const CDocLogRecord& a, const CDocLogRecord& b, long sort)
{
    if (sort != 0) return 0;
    const QString format = timeFormat();
    const QLocale locale = QLocale::system();
    const QDateTime ta = locale.toDateTime(FormatTime(a.getTime()), format);
    const QDateTime tb = locale.toDateTime(FormatTime(b.getTime()), format);
    if (!ta.isValid() || !tb.isValid() || ta == tb) return 0;
    return ta > tb ? -1 : 1;
}

bool CDocLogView::OnInitDialog()
{
    // A second call does not build the controls again but repeats the first outcome: the list
    // exists only if the setup got through.
    if (m_initialised) return m_list != nullptr;
    m_initialised = true;
    if (!platform::loadDialogTemplate(IDD, this)) return false;
    platform::connectOkCancel(this);
    if (QWidget* hidden = platform::dialogControl<QWidget>(this, IDC_HIDDEN)) hidden->hide();
    // The template's caption is kept before setDlgTitle replaces it, since its placeholder is
    // needed each time the title is built.
    m_titleFormat = windowTitle();
    setDlgTitle();

    m_list = new CListCtrl2(QStringLiteral("DocLogList"));
    if (!SubclassDlgItem(m_list, IDC_LIST, this)) {
        delete m_list;
        // Cleared so that the destructor and a repeated call see that there is no list.
        m_list = nullptr;
        return false;
    }
    const int width = m_list->viewport()->width();
    // The order fixes the column numbers used by ListItems and CompareItems. The shares add up to
    // 1: a width of 1000 gives four columns of 150 and one of 400.
    const std::pair<unsigned, double> columns[] = {{IDS_COL_TIME, 0.15}, {IDS_COL_SENDER, 0.15},
        {IDS_COL_RECEIVER, 0.15}, {IDS_COL_STATE, 0.15}, {IDS_COL_NOTES, 0.4}};
    for (const auto& [title, share] : columns)
        m_list->InsertColumn(Utils::LoadStringA(title), 0, int(width * share), -1, CListCtrl2::CColumnInfo::SORT_AUTO);
    ListItems();
    m_list->StoreDefault();
    m_list->Restore();
    // The list's own sort by the time text, then by the time itself: the text of a date does not order
    // as the date does.
    m_list->SortItems(0, true, 1);
    OnColClick(0);
    // Runs after the list's own column sort.
    connect(m_list->header(), &QHeaderView::sectionClicked, this, &CDocLogView::OnColClick);
    return true;
}

void CDocLogView::setDlgTitle()
{
    QString doc = CDocLogRecord::GetIniFileDoc(m_client->DocLogFileNameOfDssFileName(*m_pDictation));
    Utils::HidePathBeforeChar(doc, u'$');
    // The caption's one "%s" takes the path; the caption is never read as printf conversions.
    QString title = m_titleFormat;
    // A caption without the placeholder is used unchanged.
    const qsizetype at = title.indexOf(QStringLiteral("%s"));
    if (at >= 0) title.replace(at, 2, doc);
    setWindowTitle(title);
}

void CDocLogView::ListItems()
{
    const QString file = m_client->DocLogFileNameOfDssFileName(*m_pDictation);
    CDocLogRecord counter;
    const uint32_t n = counter.ReadNumRecords(file);
    if (n == 0) return;
    // One version of the file for the whole listing.
    const std::shared_ptr<platform::IniFile> ini = HistoryFiles::Log(file);
    // Held until the function returns, so the count and the records shown can't drift apart while
    // another program appends.
    platform::IniFile::Pin pin(*ini);
    m_records.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        CDocLogRecord r;
        // Stopping, not skipping, keeps a record's position in m_records equal to i, which is the
        // number stored with its row.
        if (!r.Read(i, file)) break;
        m_records.push_back(r);
        // The list returns the row it used; the other columns are set by that row, not by i.
        const int row = m_list->InsertItem(int(i), FormatTime(r.getTime()), -1, i);
        if (row < 0) break;
        m_list->SetItemText(row, 1, r.getName());
        m_list->SetItemText(row, 2, r.getNxtName());
        m_list->SetItemText(row, 3, StateText(r.getOpCode()));
        QString notes = r.getNotes();
        notes.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        m_list->SetItemText(row, 4, notes);
    }
}

// Called once during setup and then for each header click, with the clicked column passed on to
// CompareItems.
void CDocLogView::OnColClick(int column)
{
    if (!m_list) return;
    m_list->SortItems([this, column](const CListCtrl2::CItemInfo* a, const CListCtrl2::CItemInfo* b) {
        // The index is checked against m_records before use; an item without a matching record
        // compares as equal.
        if (!a || !b || a->m_dwUserData >= m_records.size() || b->m_dwUserData >= m_records.size()) return 0;
        return CompareItems(m_records[a->m_dwUserData], m_records[b->m_dwUserData], column);
    });
}
