#pragma once
// The one road from any thread to the user. Widgets live on the GUI thread only; a worker that needs a
// message box or a question hands it over here and, when it needs the answer, waits for it (a blocking
// queued call). Tests and runs without a display plug an answering sink into the same bridge, so nothing
// modal ever blocks them.
#include "platform/ServiceRoot.h"

#include <QList>
#include <QMutex>
#include <QString>

#include <functional>
#include <vector>

namespace platform {

// What the user is asked: enough for a sink to record it and to answer like the user would.
struct Prompt
{
    QString source; // who asks, e.g. "CGErrBox"
    QString kind; // "fatal", "error", "warning", "information", "question" or a caller's word
    QString caption;
    QString text;
    QString details;
    QList<int> buttons; // the answers the box offers (1 OK, 6 Yes, 7 No ...)
    int defaultButton = 1; // the answer of Enter
    bool fallback = false; // shown as the plain fallback box

    // A dialog of source run as a "chooser" offering buttons.
    static Prompt chooser(const QString& source, const QList<int>& buttons, int defaultButton, const QString& text = {})
    {
        Prompt prompt;
        prompt.source = source;
        prompt.kind = QStringLiteral("chooser");
        prompt.text = text;
        prompt.buttons = buttons;
        prompt.defaultButton = defaultButton;
        return prompt;
    }

    // The number of the message text, from the "(R-n)" line the message box puts under it; -1 without one.
    int messageId() const
    {
        const qsizetype at = text.lastIndexOf(QLatin1String("(R-"));
        if (at < 0) return -1;
        bool ok = false;
        const int id = text.mid(at + 3).section(u')', 0, 0).toInt(&ok);
        return ok ? id : -1;
    }
};

class PromptSink
{
public:
    // An answer that lets the real box or dialog show (widget tests that drive it themselves).
    static constexpr int ShowToUser = -1;
    virtual ~PromptSink() = default;
    // Called on the asking thread; must be thread-safe.
    virtual int answer(const Prompt& prompt) = 0;
};

// Records every prompt and answers with its default button (answersDefault false: with NoAnswer).
class RecordingSink : public PromptSink
{
public:
    explicit RecordingSink(bool echoToStderr = false, bool answersDefault = true)
        : m_echo(echoToStderr)
        , m_answersDefault(answersDefault)
    { }
    int answer(const Prompt& prompt) override;
    QList<Prompt> prompts() const;
    // The message numbers of the prompts so far, in order.
    std::vector<int> messageIds() const;
    Prompt last() const;
    void clear();

private:
    mutable QMutex m_mutex;
    QList<Prompt> m_prompts;
    bool m_echo;
    bool m_answersDefault;
};

// Answers every prompt with a function (tests that answer question by question).
class FunctionSink : public PromptSink
{
public:
    explicit FunctionSink(std::function<int(const Prompt&)> answer)
        : m_answer(std::move(answer))
    { }
    int answer(const Prompt& prompt) override { return m_answer(prompt); }

private:
    std::function<int(const Prompt&)> m_answer;
};

class GuiBridge
{
public:
    // Installs the sink that answers every prompt in the service root (null: the user answers when there
    // is a display). Tests install one for a scope with SinkGuard.
    static void setSink(PromptSink* sink);
    static PromptSink* sink();
    // True when prompts go to a sink: one is installed, or there is no GUI application or no display.
    static bool headless();

    // Shows real dialogs even without a display (widget tests that press the buttons themselves).
    static void setAlwaysShow(bool on);

    // The program is ending (a signal): from now on nobody is asked; every prompt is logged and answered
    // NoAnswer, and the boxes and dialogs on the screen are closed as Cancel (closeOpenDialogs).
    static void setClosing(bool on);
    static bool closing();
    // Closes every dialog and menu on the screen as Cancel or Escape would (GUI thread).
    static void closeOpenDialogs();

    static bool isGuiThread();
    // Runs fn on the GUI thread and returns when it is done. Direct on the GUI thread or without application.
    static void runOnGui(const std::function<void()>& fn);
    // Queues fn to the GUI thread and returns at once.
    static void postToGui(std::function<void()> fn);

    // Shows a prompt: an installed sink answers it; else, with a display, show runs on the GUI thread (never
    // on the asking worker) and its answer is returned to the calling thread; with neither, the prompt is
    // logged and answered NoAnswer (0), never with a button the user did not press.
    static int ask(const Prompt& prompt, const std::function<int()>& show);
};

// Installs a sink for its own life and puts the previous one back after.
using SinkGuard = ServiceGuard<PromptSink>;

} // namespace platform
