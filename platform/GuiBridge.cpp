/*
 * Decides who answers a prompt: while closing it is only logged, otherwise an installed sink comes
 * first, and the user is asked when the sink passes it on or when there is no sink but a display.
 * Dialogs run on the GUI thread, and a worker that asks blocks until the answer is there. The
 * closing and always-show flags are atomic, so they can be read from any thread.
 */
#include "platform/GuiBridge.h"

#include "platform/MessageCodes.h"
#include "platform/ServiceRoot.h"

#include <QCoreApplication>
#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QMetaObject>
#include <QThread>

#include <atomic>
#include <cstdio>

namespace platform {

namespace {

std::atomic<bool> g_alwaysShow {false};
std::atomic<bool> g_closing {false};

// Without a user and without a sink, prompts are logged and answered with NoAnswer.
RecordingSink& unansweredSink()
{
    static RecordingSink sink(true, false);
    return sink;
}

bool hasDisplay()
{
    // A console program has no QGuiApplication, so the cast gives null and nothing can be shown.
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app) return false;
    if (g_alwaysShow.load()) return true;
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

} // namespace

int RecordingSink::answer(const Prompt& prompt)
{
    {
        QMutexLocker lock(&m_mutex);
        m_prompts.append(prompt);
    }
    if (m_echo) {
        const QByteArray line = (prompt.caption + QStringLiteral(": ") + prompt.text
            + (prompt.details.isEmpty() ? QString() : QStringLiteral(" [") + prompt.details + ']'))
                                    .toLocal8Bit();
        std::fprintf(stderr, "%s\n", line.constData());
    }
    return m_answersDefault ? prompt.defaultButton : NoAnswer;
}

QList<Prompt> RecordingSink::prompts() const
{
    QMutexLocker lock(&m_mutex);
    return m_prompts;
}

std::vector<int> RecordingSink::messageIds() const
{
    std::vector<int> ids;
    // prompts() locks and returns a copy; holding m_mutex here as well would deadlock.
    for (const Prompt& p : prompts()) ids.push_back(p.messageId());
    return ids;
}

Prompt RecordingSink::last() const
{
    QMutexLocker lock(&m_mutex);
    return m_prompts.isEmpty() ? Prompt {} : m_prompts.last();
}

void RecordingSink::clear()
{
    QMutexLocker lock(&m_mutex);
    m_prompts.clear();
}

void GuiBridge::setSink(PromptSink* sink)
{
    ServiceRoot::process().install(sink);
}

void GuiBridge::setAlwaysShow(bool on)
{
    g_alwaysShow.store(on);
}

PromptSink* GuiBridge::sink()
{
    return ServiceRoot::get<PromptSink>();
}

bool GuiBridge::headless()
{
    // Any installed sink counts as headless, even one that would hand prompts on to the user.
    return ServiceRoot::get<PromptSink>() != nullptr || !hasDisplay();
}

void GuiBridge::setClosing(bool on)
{
    g_closing.store(on);
}

bool GuiBridge::closing()
{
    return g_closing.load();
}

void GuiBridge::closeOpenDialogs()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    // Innermost first: a modal dialog's loop returns before the one it was opened from.
    while (QWidget* modal = QApplication::activeModalWidget()) {
        auto* dialog = qobject_cast<QDialog*>(modal);
        // Anything but a visible dialog ends the loop, since it would stay the active modal widget
        // and be returned again without end.
        if (!dialog || !dialog->isVisible()) break;
        dialog->reject();
        // A dialog may override reject and stay open; hiding it lets the loop move on to the next.
        if (dialog->isVisible()) dialog->hide();
    }
    // What is left are modeless dialogs and open menus; other windows stay open.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible()) continue;
        if (auto* dialog = qobject_cast<QDialog*>(w))
            dialog->reject();
        else if (auto* menu = qobject_cast<QMenu*>(w))
            menu->close();
    }
}

bool GuiBridge::isGuiThread()
{
    auto* app = QCoreApplication::instance();
    // Without an application every thread counts as the GUI thread, so runOnGui then calls fn in
    // place.
    return !app || QThread::currentThread() == app->thread();
}

void GuiBridge::runOnGui(const std::function<void()>& fn)
{
    auto* app = QCoreApplication::instance();
    // A blocking queued call to the own thread would deadlock, so fn runs directly here.
    if (isGuiThread()) {
        fn();
        return;
    }
    // Capturing fn by reference is enough because the caller waits until it has run.
    QMetaObject::invokeMethod(
        app, [&fn] { fn(); }, Qt::BlockingQueuedConnection);
}

void GuiBridge::postToGui(std::function<void()> fn)
{
    auto* app = QCoreApplication::instance();
    if (!app) {
        fn();
        return;
    }
    // Returns before fn runs, so fn is moved into the queued call and must not refer to the
    // caller's locals.
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

int GuiBridge::ask(const Prompt& prompt, const std::function<int()>& show)
{
    if (closing()) return unansweredSink().answer(prompt);
    if (PromptSink* s = ServiceRoot::get<PromptSink>()) {
        const int answer = s->answer(prompt);
        if (answer != PromptSink::ShowToUser) return answer;
        // The sink asked for the user, so hasDisplay is not consulted: with a QGuiApplication the
        // dialog is shown even on the offscreen platform.
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return NoAnswer;
    } else if (!hasDisplay()) {
        return unansweredSink().answer(prompt);
    }
    int result = NoAnswer;
    runOnGui([&] { result = show(); });
    return result;
}

} // namespace platform
