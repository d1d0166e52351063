/*
 * Runs the dialog that closes a dictation and gathers the user's choice in m_data. The constructor
 * loads the template, connects the controls and works out the next-dictation offer; DoModal then
 * calls OnInitDialog, which enables or disables the buttons and copies m_data to the controls
 * before the event loop starts. A click on an end button lands in OnEnd, which reads the controls
 * back, turns the button into a result and a status and ends the loop; Esc reaches it through
 * reject(). The option handlers read the controls into m_data at once, and two of them also write
 * a switch of the user record.
 */
#include "history/dialogs/CDSaveDlg.h"

#include "base/UtilsPaths.h"
#include "base/UtilsStrings.h"
#include "controls/CCheckComboBox.h"
#include "controls/SubclassDlgItem.h"
#include "dictfile/DictationHeader.h"
#include "dictfile/DictationDialogs.h"
#include "dictfile/DictationShell.h"
#include "platform/DialogTemplate.h"
#include "platform/GuiBridge.h"
#include "platform/MessageCodes.h"
#include "users/UserContainer.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <iterator>
#include <tuple>

namespace {

// The finish button gives this status, and NextFile passes over a dictation that has it or a
// higher one.
constexpr int kStatusFinished = 500;

// Close-dictation switches of the user record (1-based, as the record names them).
int& closeSwitch(CGUserData& user, int n)
{
    // n starts at 1; 0 would wrap to a huge index in the cast. A reference is returned so that the
    // handlers can write the switch as well as read it.
    return user.m_CloseDictFlags[std::size_t(n - 1)];
}

// Minutes since a fixed origin in the calendar's own steps; only its order matters.
qint64 minuteKey(const QDateTime& t)
{
    // Everything is brought to local time first, so that stamps held in different time zones
    // compare on one clock.
    const QDateTime local = t.toLocalTime();
    const QDate d = local.date();
    const QTime h = local.time();
    // Each month counts as 31 days (44640 minutes) and each year as 12 such months, so a later
    // date always gives a larger key. 31 January 23:59 gives 44640 + 44640 + 1439 = 90719 plus the
    // year, 1 February 00:00 gives 89280 + 1440 = 90720. Differences between keys are not real
    // durations.
    return h.minute() + 60 * h.hour() + 1440LL * d.day() + 44640LL * d.month() + 535680LL * d.year();
}

// 31 December 2037, 23:59: what a missing due date or creation time counts as.
const qint64 kMissingTime = 535680LL * 2037 + 44640LL * 12 + 1440LL * 31 + 60 * 23 + 59;

} // namespace

// ---- CData ----

CDSaveDlg::CData& CDSaveDlg::CData::operator=(const CData& other)
{
    // m_nValue is not in the list below: an assignment keeps the target's own value, and a newly
    // copied CData, such as the dialog's m_data, has the initial 0. A new member must be added
    // here or copies will lose it.
    if (this == &other) return *this;
    m_nResult = other.m_nResult;
    m_bNoCancel = other.m_bNoCancel;
    m_strFile = other.m_strFile;
    m_strTargetFile = other.m_strTargetFile;
    m_strNextFile = other.m_strNextFile;
    m_nStatus = other.m_nStatus;
    m_bOpenNote = other.m_bOpenNote;
    m_bOption2656 = other.m_bOption2656;
    m_nExtra = other.m_nExtra;
    m_bOption2658 = other.m_bOption2658;
    m_nValue1 = other.m_nValue1;
    m_nValue2 = other.m_nValue2;
    m_strStatus = other.m_strStatus;
    m_bWantNextDict = other.m_bWantNextDict;
    m_bDisableNextDict = other.m_bDisableNextDict;
    return *this;
}

void CDSaveDlg::CData::reset()
{
    m_nResult = 1;
    m_bNoCancel = 0;
    m_nValue = 0;
    m_strFile.clear();
    m_strTargetFile.clear();
    m_strNextFile.clear();
    // As a number this lies above every limit in SetLowerStatesInvalid, so a CData whose status
    // was not set gets the recorded, sent, corrected and finish buttons disabled.
    m_nStatus = 0xFFFF;
    m_bOpenNote = 0;
    m_bOption2656 = 0;
    m_nExtra = 0;
    m_bOption2658 = 0;
    // -1 marks the value as absent; OnInitDialog disables option 2658 while either of the two is
    // -1.
    m_nValue1 = -1;
    m_nValue2 = -1;
    m_strStatus.clear();
    m_bWantNextDict = 0;
    m_bDisableNextDict = 0;
}

void CDSaveDlg::CData::reset(int disable, int value)
{
    // Must come first, since it clears the flags and the value set below.
    reset();
    SetDisableNextDict(disable);
    m_nValue = value;
}

// Keeps the two flags opposite: 0 gives disable 0 and want 1, anything else gives want 0. Code
// that sets one of them directly has to look after the other.
void CDSaveDlg::CData::SetDisableNextDict(int disable)
{
    m_bDisableNextDict = disable;
    m_bWantNextDict = disable == 0 ? 1 : 0;
}

// ---- the dialog ----

CDSaveDlg::CDSaveDlg(int flagA, int flagB, const CData& data, QWidget* parent, int flagC)
    : QDialog(parent)
    , m_data(data)
    , m_bFlagA(flagA)
    , m_bFlagB(flagB)
    , m_bFlagC(flagC)
{
    // The controls must exist before SubclassDlgItem and dialogControl look them up below.
    platform::loadDialogTemplate(flagA && flagB ? IDD_AUTHOR : IDD, this);

    // Reading the preferences needs no logged-in user: the default record answers then.
    CGUserData& user = AfxGetUserDataSafe();
    m_bWriter = flagB ? (closeSwitch(user, 2) ? 1 : 0) : 1;

    m_fileName = new CEditDssFileName;
    m_fileName->SetFile(m_data.m_strFile);
    m_fileName->CanEdit(flagB ? 1 : 0);
    if (!SubclassDlgItem(m_fileName, IDC_FILENAME, this)) {
        // Without the placeholder in the template the control is dropped and the pointer set to
        // null, which is why later uses of m_fileName and m_protest test it.
        delete m_fileName;
        m_fileName = nullptr;
    }
    m_protest = new CCheckComboBox;
    if (!SubclassDlgItem(m_protest, IDC_PROTEST, this)) {
        delete m_protest;
        m_protest = nullptr;
    }

    // A caller's refusal wins over the stored preference. In the last branch the preference only
    // counts if there is a file to go on with.
    if (m_data.m_bDisableNextDict) {
        m_data.m_bWantNextDict = 0;
    } else if (flagA && flagB) {
        m_data.m_bWantNextDict = closeSwitch(user, 3) ? 1 : 0;
    } else {
        m_data.m_bWantNextDict = closeSwitch(user, 1) ? 1 : 0;
        m_data.m_strNextFile = NextFile(m_data.m_strFile, QStringLiteral("*.dss"));
        // The second pattern is tried only when the first finds nothing, so the two file types are
        // not ranked against each other.
        if (m_data.m_strNextFile.isEmpty()) m_data.m_strNextFile = NextFile(m_data.m_strFile, QStringLiteral("*.ds2"));
        if (m_data.m_strNextFile.isEmpty() || flagB) {
            m_data.m_bWantNextDict = 0;
            m_data.m_bDisableNextDict = 1;
        }
    }
    if (flagC) m_bWriter = 1;
    m_data.m_strStatus = CDssContainer::GetStatusString(m_data.m_nStatus);

    auto button = [this](int id) { return platform::dialogControl<QAbstractButton>(this, id); };
    for (int id : {int(IDC_END_RELEASE), int(IDC_END_BACK), int(IDC_END_FINISH), int(IDC_END_KEEP),
             int(IDC_END_CORRECTED), int(IDC_END_SENT), int(IDC_END_RECORDED), int(IDC_END_RENAME), int(IDC_CANCEL)}) {
        if (QAbstractButton* b = button(id)) {
            // An auto-default button would be pressed by Enter, and an end button must be chosen
            // on purpose.
            if (auto* push = qobject_cast<QPushButton*>(b)) push->setAutoDefault(false);
            // clicked is used rather than toggled, as it is not sent by setChecked; so
            // UpdateData(false) can set the boxes without calling the handlers.
            connect(b, &QAbstractButton::clicked, this, [this, id] { OnEnd(id); });
        }
    }
    if (QAbstractButton* b = button(IDC_NEXT_DICT)) connect(b, &QAbstractButton::clicked, this, &CDSaveDlg::OnNextDict);
    for (int id : {int(IDC_OPEN_NOTE), int(IDC_OPTION_2656), int(IDC_OPTION_2658)})
        if (QAbstractButton* b = button(id)) connect(b, &QAbstractButton::clicked, this, &CDSaveDlg::OnOpenNote);
    if (QAbstractButton* b = button(IDC_WRITER)) connect(b, &QAbstractButton::clicked, this, &CDSaveDlg::OnWriter);
}

CDSaveDlg::~CDSaveDlg() = default;

void CDSaveDlg::enable(int id, bool on)
{
    if (QWidget* w = platform::dialogControl<QWidget>(this, id)) w->setEnabled(on);
}

// Moves the values between the controls and the members: save true reads the controls, false
// writes them. A control that the loaded template lacks leaves its member as it was. The status
// label is only ever written.
bool CDSaveDlg::UpdateData(bool save)
{
    auto check = [&](int id, int& value) {
        auto* box = platform::dialogControl<QAbstractButton>(this, id);
        if (!box) return;
        if (save)
            value = box->isChecked() ? 1 : 0;
        else
            box->setChecked(value != 0);
    };
    if (auto* status = platform::dialogControl<QLabel>(this, IDC_STATUS); status && !save)
        status->setText(m_data.m_strStatus);
    check(IDC_NEXT_DICT, m_data.m_bWantNextDict);
    check(IDC_OPEN_NOTE, m_data.m_bOpenNote);
    check(IDC_OPTION_2656, m_data.m_bOption2656);
    check(IDC_OPTION_2658, m_data.m_bOption2658);
    check(IDC_WRITER, m_bWriter);
    return true;
}

bool CDSaveDlg::OnInitDialog()
{
    // A second DoModal must not add the protest notes again.
    if (m_initialised) return true;
    m_initialised = true;
    CUserContainer* app = AfxGetUserContainerAppPtr();
    const bool fullClient = app && app->IsFullClient();
    if (!fullClient) {
        enable(IDC_OPTION_2656, false);
        enable(IDC_OPTION_2658, false);
    } else if (m_data.m_nValue1 == -1 || m_data.m_nValue2 == -1) {
        enable(IDC_OPTION_2658, false);
    }
    // The note is offered ticked wherever the template has the box; this has to precede
    // UpdateData(false), which shows it.
    m_data.m_bOpenNote = platform::dialogControl<QWidget>(this, IDC_OPEN_NOTE) ? 1 : 0;
    enable(IDC_NEXT_DICT, m_data.m_bDisableNextDict == 0);
    if (m_data.m_bNoCancel) setWindowFlag(Qt::WindowCloseButtonHint, false);
    enable(IDC_CANCEL, m_data.m_bNoCancel == 0);
    if (QWidget* rename = platform::dialogControl<QWidget>(this, IDC_END_RENAME)) rename->setVisible(m_bFlagB != 0);

    // Comes before the flagC block, which then takes the back button away. EnableEndButtons
    // touches neither that button nor the writer box, so they stay disabled when it runs again.
    EnableEndButtons();

    if (m_bFlagC) {
        if (auto* b = platform::dialogControl<QAbstractButton>(this, IDC_END_FINISH))
            b->setText(Utils::LoadStringA(IDS_FINISH_CORRECTION));
        enable(IDC_WRITER, false);
        enable(IDC_END_BACK, false);
    }
    UpdateData(false);
    // Changing a window flag hides a window that is already visible, so it is done before exec()
    // shows the dialog.
    setWindowFlag(Qt::WindowStaysOnTopHint, true);

    const CGGlobalData* global = AfxGetGlobalDataPtr();
    bool offered = false;
    if (fullClient && global && global->m_ProtestNotesInUse && m_protest) {
        const int count = m_bFlagB ? global->m_AuthorNoteCount : global->m_TypistNoteCount;
        const auto& notes = m_bFlagB ? global->m_AuthorNotes : global->m_TypistNotes;
        // Bounded by the stored count and by the size of the container, as the two are separate
        // values.
        for (int i = 0; i < count && i < int(notes.size()); ++i) m_protest->addItem(notes[std::size_t(i)]);
        offered = m_protest->count() > 0;
    }
    if (!offered) HideProtestBox();
    if (m_protest) m_protest->SetSeparator(QStringLiteral(" | "));
    return true;
}

// The callback sets shown, which tells a real dialog from a prompt answered without one. In the
// latter case m_nResult becomes 0, the same result the cancel button gives, instead of the 1 that
// reset() left.
int CDSaveDlg::DoModal()
{
    platform::Prompt prompt = platform::Prompt::chooser(
        QStringLiteral("CDSaveDlg"), {platform::IDOK, platform::IDCANCEL}, platform::IDCANCEL, m_data.m_strFile);
    bool shown = false;
    const int answer = platform::GuiBridge::ask(prompt, [this, &shown] {
        shown = true;
        OnInitDialog();
        return exec();
    });
    if (!shown) m_data.m_nResult = 0; // nobody could choose: nothing changes
    return answer == QDialog::Accepted ? platform::IDOK : platform::IDCANCEL;
}

// Decides whether the user may close without a new status. For statuses without a case of their
// own it is the way out when the writer switch is off: at 350 with m_bWriter 0, corrected and
// finish are disabled and keep is enabled.
bool CDSaveDlg::IsKeepOldStatusNecessary() const
{
    switch (m_data.m_nStatus) {
    case 0:
    case 50:
    case 100: return false;
    case 250: return m_bFlagB != 0;
    case 400: return true;
    default: return m_bWriter == 0;
    }
}

void CDSaveDlg::EnableEndButtons()
{
    enable(IDC_END_CORRECTED, m_bWriter != 0);
    enable(IDC_END_FINISH, m_bWriter != 0);
    enable(IDC_END_KEEP, IsKeepOldStatusNecessary());
    // Has to be last, because it only disables: the calls above would switch buttons on again that
    // the status rules out.
    SetLowerStatesInvalid();
}

// Disables the buttons that would take the dictation back to a lower status; an equal one stays
// available. At status 250 recorded (50) and sent (100) go, while corrected and finish keep what
// the writer switch gave them. With flagC a dictation at 400 can still use the finish button,
// since 400 is not above 400.
void CDSaveDlg::SetLowerStatesInvalid()
{
    struct Pair
    {
        int button;
        int status;
    };
    const Pair pairs[] = {{IDC_END_RECORDED, 50}, {IDC_END_SENT, 100}, {IDC_END_CORRECTED, 350},
        {IDC_END_FINISH, m_bFlagC ? 400 : kStatusFinished}};
    for (const Pair& p : pairs)
        if (m_data.m_nStatus > p.status) enable(p.button, false);
}

void CDSaveDlg::HideProtestBox()
{
    QWidget* label = platform::dialogControl<QWidget>(this, IDC_PROTEST_LABEL);
    if (label) label->hide();
    if (m_protest) m_protest->hide();
    // Cuts the dialog off at the top edge of the label: with the label at y = 300 the dialog
    // becomes 300 high. Whatever the template places lower down is cut off too.
    if (label) resize(width(), label->mapTo(this, QPoint(0, 0)).y());
}

void CDSaveDlg::storeProtest(const QString& text)
{
    // Nobody logged in: there is no record to keep it in.
    if (CGUserData* user = AfxGetUserDataPtr()) user->m_ProtestText = text;
}

void CDSaveDlg::OnEnd(int id)
{
    // Reads the options first, as the note and next-file decisions below depend on them.
    UpdateData(true);
    // The result and status each end button gives (kKeep: unchanged).
    constexpr int kKeep = -1;
    struct End
    {
        int id;
        int result;
        int status;
    };
    // Release, for example, gives result 5 and status 400. Keep changes neither value, so the
    // caller sees the result it passed in, 1 after reset(). With flagC the finish button gives 9
    // and 350 in place of 4 and 500.
    const End ends[] = {{IDC_CANCEL, 0, kKeep}, {IDC_END_RELEASE, 5, 400}, {IDC_END_BACK, 6, 100},
        {IDC_END_FINISH, m_bFlagC ? 9 : 4, m_bFlagC ? 350 : kStatusFinished}, {IDC_END_KEEP, kKeep, kKeep},
        {IDC_END_CORRECTED, 7, 350}, {IDC_END_SENT, 3, 100}, {IDC_END_RECORDED, 2, 50}, {IDC_END_RENAME, 8, kKeep}};
    const End* end = std::find_if(std::begin(ends), std::end(ends), [id](const End& e) { return e.id == id; });
    if (end == std::end(ends)) return;
    CData& d = m_data;
    if (end->result != kKeep) d.m_nResult = end->result;
    if (end->status != kKeep) d.m_nStatus = end->status;
    // Only the release leaves the note to be opened.
    if (id != IDC_END_RELEASE) d.m_bOpenNote = 0;
    // An empty next file tells the caller not to go on.
    if (!d.m_bWantNextDict) d.m_strNextFile.clear();
    if (id != IDC_CANCEL) {
        // A name that fails validation returns before done(), so the dialog stays open. Cancel
        // skips the check and can leave with any name.
        if (m_fileName && !m_fileName->Validate(true)) return;
        d.m_strTargetFile = m_fileName ? m_fileName->GetFile() : d.m_strFile;
    }
    UpdateData(false);
    // Calls the base class directly, because accept() is empty here and reject() would lead back
    // into OnEnd.
    QDialog::done(id == IDC_CANCEL ? QDialog::Rejected : QDialog::Accepted);
    storeProtest(m_protest ? m_protest->GetWindowText() : QString());
}

void CDSaveDlg::OnNextDict()
{
    UpdateData(true);
    if (CGUserData* user = AfxGetUserDataPtr()) closeSwitch(*user, m_bFlagA ? 3 : 1) = m_data.m_bWantNextDict;
}

void CDSaveDlg::OnOpenNote()
{
    UpdateData(true);
}

// Corrected, finish and keep depend on this switch, so they are worked out again at once. The
// stored preference changes right away too, and a later cancel does not take it back.
void CDSaveDlg::OnWriter()
{
    UpdateData(true);
    EnableEndButtons();
    if (CGUserData* user = AfxGetUserDataPtr()) closeSwitch(*user, 2) = m_bWriter;
}

void CDSaveDlg::accept() { }

void CDSaveDlg::reject()
{
    // Without a cancel choice Esc and the close button do nothing.
    if (m_data.m_bNoCancel) return;
    OnEnd(IDC_CANCEL);
}

void CDSaveDlg::closeEvent(QCloseEvent* event)
{
    // QDialog::closeEvent calls reject() on a visible dialog, so a permitted close ends in OnEnd
    // as cancel.
    if (m_data.m_bNoCancel) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// ---- the next dictation ----

QString CDSaveDlg::NextFile(const QString& currentFile, const QString& pattern)
{
    // With a user container the search covers its work box, wherever currentFile lies; without one
    // it covers the folder of currentFile.
    QString folder;
    if (CUserContainer* app = AfxGetUserContainerAppPtr())
        folder = app->GetUserWorkBoxPath(QString());
    else
        folder = Utils::GetPath(currentFile);
    if (folder.isEmpty()) return {};

    const QDir dir(folder);
    const QStringList names = dir.entryList({pattern}, QDir::Files | QDir::Hidden, QDir::Name);
    const QString current = QDir::cleanPath(currentFile);
    using Key = std::tuple<qint64, int, qint64>;
    QString best;
    Key bestKey;
    for (const QString& name : names) {
        const QString path = dir.filePath(name);
        // The comparison ignores case, so a different spelling of the same path is not offered as
        // the next dictation.
        if (QDir::cleanPath(path).compare(current, Qt::CaseInsensitive) == 0) continue;
        CDssFileHeader file;
        // A header that cannot be read gives nothing to rank by.
        if (file.Open(path, false) != 0) continue;
        const CDssHeader& h = file.GetHeader();
        if (h.GetStatus() >= kStatusFinished) continue;
        QDateTime due, created;
        const qint64 dueKey = h.GetTerminTime(&due) && due.isValid() ? minuteKey(due) : kMissingTime;
        const qint64 createdKey = h.GetCreationTime(&created) && created.isValid() ? minuteKey(created) : kMissingTime;
        // Compared in turn: the earliest due date, the smaller priority number, the earliest creation.
        const Key key {dueKey, h.GetPriority(), createdKey};
        // Only a strictly smaller key replaces the best one, so among equal keys the first by name
        // wins. The test on best lets the first candidate in, when bestKey holds no real key yet.
        if (best.isEmpty() || key < bestKey) {
            best = path;
            bestKey = key;
        }
    }
    return best;
}
