/*
 * Drives one recognition run from opening the speaker to the result code. OnInitDialog binds the
 * form's controls, opens the speaker, creates the dictation edit, routes the events of both into
 * the two dispatchers and starts the transcription; after that, control comes from those events
 * and from the buttons. Each way to end leads through done(), which lets only the first result
 * through and releases edit and speaker by OnDestroy. m_result has to be filled before done() is
 * called, while m_log gathers the entries that GetText can append.
 */
#include "speech/CDragonDlg.h"

#include "base/CGErrBox.h"
#include "base/ComException.h"
#include "base/UtilsStrings.h"
#include "controls/CButtonEx.h"
#include "controls/CProgressCtrlX.h"
#include "controls/SubclassDlgItem.h"
#include "platform/GuiBridge.h"
#include "platform/MessageCodes.h"
#include "platform/DialogTemplate.h"
#include "platform/MessageFormat.h"
#include "platform/ResourceModule.h"
#include "speech/DgnControls.h"
#include "speech/SpeechMessages.h"

#include <QAbstractButton>
#include <QApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QPalette>
#include <QTextEdit>

using namespace speech;

namespace {

// Without a current module or a path for the id the icon is null, which OnInitDialog tests so that
// the window keeps the icon it has.
QIcon moduleIcon(unsigned id)
{
    const platform::ResourceModule* module = platform::ResourceModule::current();
    const QString path = module ? module->iconPath(id) : QString();
    return path.isEmpty() ? QIcon() : QIcon(path);
}

// Message 10341 takes one printf number; only that is filled in, the text is never a format of its own.
QString failureText(int code)
{
    QString text = Utils::LoadStringA(msg::LocalEngineFailed);
    // With code 7 the first "%d" becomes "7"; a text without the placeholder gives -1 here and is
    // returned unchanged.
    const qsizetype at = text.indexOf(QLatin1String("%d"));
    if (at >= 0) text.replace(at, 2, QString::number(code));
    return text;
}

} // namespace

// Only stores its arguments. Engine and edit stay null until OnInitDialog, so handlers and cleanup
// have to test both pointers.
CDragonDlg::CDragonDlg(
    const QString& user, CDragonEngine::UserDir kind, const QString& wav, bool autoClose, QWidget* parent)
    : CResizingDialog(IDD, parent, false, QStringLiteral("DlgPosition"))
    , m_wav(wav)
    , m_user(user)
    , m_kind(kind)
    , m_autoClose(autoClose)
{ }

CDragonDlg::~CDragonDlg()
{
    // Covers a dialog that is deleted without having ended; after done() the flag is already set.
    if (!m_destroyed) OnDestroy();
    // The edit goes first: its thread is joined and its events stop before the engine closes.
    m_edit.reset();
    m_engine.reset();
}

void CDragonDlg::AddLog(const QString& entry)
{
    m_log += QStringLiteral("\n< ") + entry + QStringLiteral(" >");
}

void CDragonDlg::enable(QWidget* control, bool on)
{
    if (control) control->setEnabled(on);
}

// The window test comes first because IsTranscribing is a call into the control and may throw
// CComException. Callers keep this inside their own try block.
bool CDragonDlg::transcribing()
{
    return m_edit && m_edit->GetSafeHwnd() && m_edit->IsTranscribing();
}

// Returns true on failure as well: a failed start shows only in done(IDCANCEL) and therefore in
// m_ended.
bool CDragonDlg::OnInitDialog(bool callBase)
{
    CResizingDialog::OnInitDialog(callBase);
    QWidget* form = controlsParent();
    m_text = platform::dialogControl<QTextEdit>(form, IDC_RICHEDIT1);
    auto* progress = new CProgressCtrlX;
    // When the control cannot be taken over, the new object belongs to nobody and is deleted here;
    // the member stays null and later code skips it.
    if (SubclassDlgItem(progress, IDC_PROGRESS, form)) {
        progress->setObjectName(QString::number(IDC_PROGRESS));
        m_progress = progress;
    } else {
        delete progress;
    }
    for (auto [id, slot] : {std::pair {int(IDC_PLAY), &m_play}, std::pair {int(IDC_STOP), &m_stop}}) {
        auto* button = new CButtonEx;
        if (SubclassDlgItem(button, id, form)) {
            button->setObjectName(QString::number(id));
            *slot = button;
        } else {
            delete button;
        }
    }
    m_ok = findChild<QAbstractButton*>(QStringLiteral("IDOK"));
    m_cancel = findChild<QAbstractButton*>(QStringLiteral("IDCANCEL"));
    m_correct = platform::dialogControl<QAbstractButton>(form, IDC_CORRECT);
    if (m_ok) connect(m_ok, &QAbstractButton::clicked, this, &CDragonDlg::OnOK);
    if (m_cancel) connect(m_cancel, &QAbstractButton::clicked, this, &CDragonDlg::OnCancel);
    if (m_correct) connect(m_correct, &QAbstractButton::clicked, this, &CDragonDlg::OnCorrect);
    if (m_play) connect(m_play, &QAbstractButton::clicked, this, &CDragonDlg::OnPlay);
    if (m_stop) connect(m_stop, &QAbstractButton::clicked, this, &CDragonDlg::OnStop);

    m_engine = std::make_unique<CDragonEngine>(this, IDC_DGNENGINECONTROL1);
    m_edit = std::make_unique<CDgnEditDictation>();

    // This path ends with a message box but no log entry, and neither the speaker nor the
    // transcription is started.
    if (m_user.isEmpty()) {
        CGErrBox::GetErrBox().ErrBox(CGErrBox::Error, msg::EngineUserUnset);
        done(platform::IDCANCEL);
        return true;
    }

    // Cancel stays usable during recognition. OK comes back with the first text change, Stop when
    // playback begins, and the others when the transcription stops.
    for (QWidget* w : std::initializer_list<QWidget*> {m_ok, m_text, m_play, m_stop, m_correct}) enable(w, false);
    const QIcon icon = moduleIcon(IDI_DIALOG);
    if (!icon.isNull()) setWindowIcon(icon);
    if (m_play) {
        m_play->SetImageSize(QSize(16, 16));
        m_play->InitIcons(IDC_PLAY, {IDI_PLAY, 0, 0, 0, 0, 0, 0, 0});
        m_play->SetToolTipID(IDS_PLAY_TIP);
    }
    if (m_stop) {
        m_stop->SetImageSize(QSize(16, 16));
        m_stop->SetToolTipID(IDS_STOP_TIP);
        m_stop->InitIcons(IDC_STOP, {IDI_STOP, 0, 0, 0, 0, 0, 0, 0});
    }

    bool dispatchFailure = false;
    // The edit is created only once the speaker is open; either failure leads to the common error
    // branch below.
    bool ok = m_engine->OpenSpeaker(m_user, m_kind) && m_edit->Create(this, IDC_DICTEDIT1);
    if (ok) {
        // Set after OpenSpeaker, so a change event raised while the speaker loads cannot reach the
        // handler that aborts recognition, and before InsertWav, so no event of the transcription
        // is missed.
        m_engine->Control()->SetEventHandler([this](int id) { onEngineEvent(id); });
        m_edit->SetEventHandler([this](int id) { onEditEvent(id); });
        try {
            if (m_text) {
                m_edit->Attach(m_text);
                m_text->setFocus();
                m_text->installEventFilter(this);
            }
            InsertWav(m_wav);
        } catch (CComException* e) {
            e->Delete();
            ok = false;
            dispatchFailure = true;
        } catch (...) {
            ok = false;
        }
    }
    if (!ok) {
        // Released before the error box, which would otherwise wait for the user under a wait
        // cursor.
        m_wait.reset();
        const QString text = failureText(7);
        // Only a CComException brings up the box with the engine version; a speaker that did not
        // open, a missing edit or another exception leaves just the log entry. If the version
        // cannot be read, the details consist of the label alone.
        if (dispatchFailure) {
            const QString details = Utils::LoadStringA(msg::EngineVersionDetails)
                + m_engine->GetVersionText(QStringLiteral(": %1!d!.%2!d!.%3!d!"));
            CGErrBox& box = CGErrBox::GetErrBox();
            box.ErrDetailsDirect(details);
            box.ErrBox(CGErrBox::Error, text);
            AddLog(text + QStringLiteral(" - ") + details);
        } else {
            AddLog(text);
        }
        done(platform::IDCANCEL);
    }
    return true;
}

// An empty path starts nothing. A CComException from the edit is not caught here: OnInitDialog
// turns it into a failed start.
void CDragonDlg::InsertWav(const QString& wav)
{
    if (wav.isEmpty()) return;
    m_wait.emplace();
    if (m_progress) {
        const QPalette pal = QApplication::palette();
        const QColor face = pal.color(QPalette::Button);
        m_progress->SetBackgroundColor(face);
        m_progress->SetBarColor(face, pal.color(QPalette::Active, QPalette::Highlight));
        m_progress->SetRange32(0, 500);
        m_progress->ModifyPaintStyle(0, CProgress::PBSX_RUNNING | CProgress::PBSX_SPAN_BAR);
        // The moving block covers 100 of the 500 units, a fifth of the bar; with steps of 2 it
        // crosses the range in 250 steps.
        m_progress->SetRunLength(100);
        m_progress->SetStepSize(2);
        m_progress->StartRunTimer(20);
    }
    if (m_text) m_text->setFocus();
    m_edit->SetTranscribeMode(true);
    // The end is reported by the TranscriptionStopped event, whose handler takes back the wait
    // cursor and the running bar.
    m_edit->Transcribe(wav);
}

void CDragonDlg::onEditEvent(int id)
{
    switch (id) {
    case CDgnEditDictation::TextChanged: OnTextChangedDictedit1(); break;
    case CDgnEditDictation::PlaybackBeginning: OnPlaybackBeginningDictedit1(); break;
    case CDgnEditDictation::PlaybackStopped: OnPlaybackStoppedDictedit1(); break;
    case CDgnEditDictation::TranscriptionStopped: OnTranscriptionStoppedDictedit1(); break;
    default: break; // selection changed, now playing, recognition starting
    }
}

// A changed or closing speaker aborts the recognition; a changed topic does not.
void CDragonDlg::onEngineEvent(int id)
{
    switch (id) {
    case CDgnEngine::SpeakerChanged: OnSpeakerChangedDgnenginecontrol1(); break;
    case CDgnEngine::TopicChanged: OnTopicChangedDgnenginecontrol1(); break;
    case CDgnEngine::SpeakerClosing: OnSpeakerClosingDgnenginecontrol1(); break;
    default: break;
    }
}

// Serves a transcription that finished as well as one that was stopped, so it must not assume that
// the text is complete.
void CDragonDlg::OnTranscriptionStoppedDictedit1()
{
    m_wait.reset();
    if (m_progress) {
        m_progress->StopRunTimer();
        // Drawn in the background colour the bar can no longer be seen.
        m_progress->SetBarColor(m_progress->GetBkColor());
        m_progress->SetPosition(0);
    }
    enable(m_play, true);
    enable(m_correct, true);
    enable(m_stop, false);
    enable(m_text, true);
    if (m_text) m_text->setFocus();
    // Without automatic close the dialog stays open for playback and correction. After the end, a
    // late event must not overwrite m_result.
    if (!m_autoClose || m_ended) return;
    // OnCancel and AbortRecognitionOnError set this flag before they stop the transcription, so a
    // stop event raised within that call already ends as IDCANCEL.
    if (m_aborted) {
        done(platform::IDCANCEL);
    } else {
        m_result = m_text ? m_text->toPlainText() : QString();
        done(platform::IDOK);
    }
}

// Also fires for partial text, so OK can be pressed while the transcription still runs; OnOK
// handles that case.
void CDragonDlg::OnTextChangedDictedit1()
{
    enable(m_ok, true);
}

void CDragonDlg::OnPlaybackBeginningDictedit1()
{
    enable(m_play, false);
    enable(m_stop, true);
}

void CDragonDlg::OnPlaybackStoppedDictedit1()
{
    enable(m_play, true);
    enable(m_stop, false);
}

// Any key press in the text counts as manual correction, cursor keys included, and the event is
// still passed on.
bool CDragonDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_text && event->type() == QEvent::KeyPress) m_manualCorrection = true;
    return CResizingDialog::eventFilter(watched, event);
}

void CDragonDlg::OnPlay()
{
    enable(m_play, false);
    if (!m_edit) return;
    try {
        qint32 start = 0, length = 0;
        m_edit->GetSelection(&start, &length);
        // Only selected text is played: a selection of 5 characters at 12 becomes Play(12, 5).
        // With nothing selected no playback event will follow, so the button has to be enabled
        // again here.
        if (length <= 0)
            enable(m_play, true);
        else
            m_edit->Play(start, length);
    } catch (CComException* e) {
        e->Delete();
    }
}

// Play is not enabled here but by the PlaybackStopped event.
void CDragonDlg::OnStop()
{
    enable(m_stop, false);
    if (!m_edit) return;
    try {
        m_edit->StopPlayback();
    } catch (CComException* e) {
        e->Delete();
    }
}

void CDragonDlg::OnCorrect()
{
    if (!m_edit) return;
    try {
        qint32 start = 0, length = 0;
        m_edit->GetSelection(&start, &length);
        if (length > 0) m_edit->Correction();
    } catch (CComException* e) {
        e->Delete();
        // An edit that fails this call is not offered for correction again until a transcription
        // stops.
        enable(m_correct, false);
    }
}

void CDragonDlg::OnSpeakerChangedDgnenginecontrol1()
{
    try {
        if (!m_edit) return;
        // The answer is not used; a control that throws here ends the handler without an abort or
        // a message.
        m_edit->IsTranscribing();
    } catch (CComException* e) {
        e->Delete();
        return;
    }
    const QString text = platform::formatMessage(QStringLiteral("%1%  -  %2%\n\n%3"),
        {Utils::LoadStringA(msg::QualityCheckFailed), Utils::LoadStringA(msg::SpeakerChanged),
            Utils::LoadStringA(msg::RecognitionAborted)});
    // Without detaching, the edit keeps its text control and playback and correction remain
    // possible.
    AbortRecognitionOnError(false, text);
    AddLog(Utils::LoadStringA(msg::InTranscription) + QStringLiteral(": ") + Utils::LoadStringA(msg::SpeakerChanged));
}

void CDragonDlg::OnSpeakerClosingDgnenginecontrol1()
{
    try {
        if (!m_edit) return;
        m_edit->IsTranscribing();
    } catch (CComException* e) {
        e->Delete();
        return;
    }
    const QString text = platform::formatMessage(QStringLiteral("%1%  -  %2"),
        {Utils::LoadStringA(msg::QualityCheckFailed), Utils::LoadStringA(msg::RecognitionAborted)});
    // Detaches, because the speaker that the edit works with is going away.
    AbortRecognitionOnError(true, text);
    AddLog(
        Utils::LoadStringA(msg::InTranscription) + QStringLiteral(": ") + Utils::LoadStringA(msg::RecognitionAborted));
}

void CDragonDlg::OnTopicChangedDgnenginecontrol1()
{
    if (!m_edit || !m_edit->GetSafeHwnd()) return;
    try {
        m_edit->IsTranscribing();
    } catch (CComException* e) {
        e->Delete();
    }
}

// Does not end the dialog itself: with automatic close the stop event does, otherwise the user
// does. IsAborted() stays true even if the user then takes the text with OK.
void CDragonDlg::AbortRecognitionOnError(bool detach, const QString& error)
{
    m_aborted = true;
    try {
        if (transcribing()) m_edit->StopTranscription();
        if (detach && m_edit) {
            m_edit->StopPlayback();
            m_edit->Detach();
        }
    } catch (CComException* e) {
        e->Delete();
    }
    if (detach) {
        // Clears the engine's open flag, so the later call from OnDestroy does nothing.
        if (m_engine) m_engine->CloseSpeaker();
        enable(m_play, false);
        enable(m_correct, false);
    }
    // Shown last, so recognition has been told to stop before the box waits for the user.
    if (!error.isEmpty()) CGErrBox::GetErrBox().ErrBox(CGErrBox::Error, CGErrBox::ClassNone, 0, error);
}

void CDragonDlg::OnOK()
{
    // All buttons are locked first, since the save question below can wait for the user while this
    // handler is still running.
    for (QWidget* w : std::initializer_list<QWidget*> {m_ok, m_cancel, m_play, m_stop, m_correct}) enable(w, false);
    try {
        // OK during a transcription stops it, logs the step as cancelled and takes the text so
        // far, still with IDOK. Otherwise the speaker is saved if it has changed and the user
        // agrees.
        if (transcribing()) {
            m_edit->StopTranscription();
            AddLog(Utils::LoadStringA(msg::InTranscription) + QStringLiteral(": ")
                + Utils::LoadStringA(msg::StepCancelled));
        } else if (m_engine && m_engine->GetOpenSpeaker() == m_user) {
            m_engine->SaveSpeaker(true);
        }
    } catch (CComException* e) {
        e->Delete();
    }
    m_result = m_text ? m_text->toPlainText() : QString();
    done(platform::IDOK);
}

// Also reached through reject(). The text is not copied to m_result, so the caller gets none from
// a cancelled run.
void CDragonDlg::OnCancel()
{
    m_aborted = true;
    for (QWidget* w : std::initializer_list<QWidget*> {m_ok, m_cancel, m_play, m_stop, m_correct}) enable(w, false);
    try {
        if (transcribing()) m_edit->StopTranscription();
    } catch (CComException* e) {
        e->Delete();
    }
    done(platform::IDCANCEL);
}

void CDragonDlg::done(int result)
{
    // Only the first end counts: a late event cannot turn a cancelled dialog into OK.
    if (m_ended) return;
    // Set before the teardown, so an event raised by OnDestroy finds the dialog ended and cannot
    // start a second end.
    m_ended = true;
    m_wait.reset();
    if (m_progress) m_progress->StopRunTimer();
    // Comes before the base call, so the speaker is already released when the modal loop returns
    // to the caller.
    OnDestroy();
    CResizingDialog::done(result);
}

// Runs once, from done() or from the destructor. It only disconnects; the objects live until the
// destructor, so late calls still find valid pointers.
void CDragonDlg::OnDestroy()
{
    if (m_destroyed) return;
    m_destroyed = true;
    if (m_edit && m_edit->GetSafeHwnd()) {
        try {
            m_edit->StopPlayback();
            m_edit->Detach();
        } catch (CComException* e) {
            e->Delete();
        }
    }
    if (m_engine) m_engine->CloseSpeaker();
}

// Each log entry starts with its own line feed, so "abc" with one entry "x" gives "abc", an empty
// line and "< x >". With an empty log the text still ends in a line feed.
QString CDragonDlg::GetText(bool withLog) const
{
    return withLog ? m_result + u'\n' + m_log : m_result;
}

// An object can run only once, because the ended and destroyed flags are not reset.
int CDragonDlg::DoModal()
{
    const platform::Prompt prompt = platform::Prompt::chooser(
        QStringLiteral("CDragonDlg"), {platform::IDOK, platform::IDCANCEL}, platform::IDCANCEL);
    return platform::GuiBridge::ask(prompt, [this] {
        OnInitDialog(true);
        // A failed start has called done() before any event loop ran; exec() would show the dialog
        // again and wait, so the stored result is returned.
        if (m_ended) return result();
        return exec();
    });
}
