/*
 * Shows a notice through the prompt bridge, whose callback builds the box and runs its modal loop.
 * The first show fills the box and starts the timer. Timer, OK button, accept and reject then pass
 * through OnOK or OnCancel, which test a permission flag before EndBox stops the timer and closes.
 */
#include "base/SplashDialog.h"

#include "base/DialogTemplate.h"
#include "platform/GuiBridge.h"
#include "platform/MessageCodes.h"
#include "platform/ResourceModule.h"

#include <QAbstractButton>
#include <QThread>
#include <QTimerEvent>

CSplashDialog::CSplashDialog(
    QWidget* parent, const QString& caption, const QString& text, unsigned displayTime, bool modeless, bool closable)
    : QDialog(parent)
    , m_caption(caption)
    , m_text(text)
    , m_displayTime(displayTime)
    , m_modeless(modeless)
    , m_okAllowed(closable)
    , m_cancelAllowed(closable)
{ }

CSplashDialog::~CSplashDialog()
{
    // Destroying a running QThread is fatal, so its loop is ended and waited for first.
    if (m_thread) {
        m_thread->quit();
        m_thread->wait();
        delete m_thread;
    }
}

void CSplashDialog::DoSplashDialog(
    const QString& caption, const QString& text, unsigned displayTime, bool show, bool closable)
{
    if (!show) return;
    // A message like any other: shown on the GUI thread, or handed to the answering sink.
    platform::Prompt prompt;
    prompt.source = QStringLiteral("CSplashDialog");
    prompt.kind = QStringLiteral("information");
    prompt.caption = caption;
    prompt.text = text;
    prompt.buttons = {platform::IDOK};
    platform::GuiBridge::ask(prompt, [&] {
        CSplashDialog box(nullptr, caption, text, displayTime, false, closable);
        return box.exec();
    });
}

void CSplashDialog::DoSplashDialog(
    unsigned captionId, const QString& text, unsigned displayTime, bool show, bool closable)
{
    const platform::ResourceModule* module = platform::ResourceModule::current();
    const QString caption = captionId != 0 && module ? module->string(captionId) : QString();
    DoSplashDialog(caption, text, displayTime, show, closable);
}

void CSplashDialog::setVisible(bool visible)
{
    // Runs at the first show, not in the constructor, where an override of OnInitDialog would not
    // be reached.
    if (visible && !m_initialised) {
        m_initialised = true;
        OnInitDialog();
    }
    QDialog::setVisible(visible);
}

bool CSplashDialog::OnInitDialog()
{
    DialogTemplate::load(this, IDD);
    if (auto* ok = qobject_cast<QAbstractButton*>(DialogTemplate::item(this, QStringLiteral("IDOK"))))
        connect(ok, &QAbstractButton::clicked, this, &CSplashDialog::OnOK);
    if (QWidget* text = DialogTemplate::item(this, IDC_TEXT))
        text->setProperty("text", m_caption + QStringLiteral(":\n\n") + m_text);
    setWindowTitle(m_caption);
    if (m_displayTime != 0) {
        // startTimer takes an int: 0xFFFFFFFF ms is cut to 0x7FFFFFFF instead of turning negative.
        m_timerId = startTimer(int(qMin<unsigned>(m_displayTime, 0x7FFFFFFF)));
        if (QWidget* ok = DialogTemplate::item(this, QStringLiteral("IDOK"))) ok->hide();
    } else {
        // Without a timer OK must work even when closable is false; Escape stays barred then.
        m_okAllowed = true;
    }
    return true;
}

void CSplashDialog::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_timerId) {
        QDialog::timerEvent(event);
        return;
    }
    // The elapsed time closes the box even when the user may not.
    m_okAllowed = true;
    OnOK();
}

void CSplashDialog::OnOK()
{
    if (m_okAllowed) EndBox(QDialog::Accepted);
}

void CSplashDialog::OnCancel()
{
    if (m_cancelAllowed) EndBox(QDialog::Rejected);
}

void CSplashDialog::EndBox(int result)
{
    // A Qt timer repeats until killed and would go on firing in a hidden modeless box.
    if (m_timerId != 0) {
        killTimer(m_timerId);
        m_timerId = 0;
    }
    if (m_modeless) {
        if (m_thread) m_thread->quit();
        hide();
    } else {
        done(result);
    }
}
