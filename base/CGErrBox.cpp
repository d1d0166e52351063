/*
 * Turns an error code, exception or resource string into a captioned message, shows it through the
 * GUI bridge and returns the button chosen. The ErrBox variants differ only in how they find text
 * and number; they meet in _ErrOut, which picks between a blocking prompt and a notice that does
 * not wait. Details must be set on the same thread before the box they belong to, since the next
 * box of that thread consumes them. Inside an UnattendedRun, plain notices are shown without
 * blocking and repeats are dropped. The box's own mutex guards the title, classes, details and
 * notice sets.
 */
#include "base/CGErrBox.h"

#include "base/CGErrBoxDialog.h"
#include "platform/GuiBridge.h"
#include "platform/MessageFormat.h"
#include "platform/ResourceModule.h"

#include <QApplication>
#include <QMessageBox>
#include <QStyle>
#include <QThread>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <utility>

#include <unistd.h>

namespace {

constexpr int kBufferChars = 2000;
constexpr int kExceptionTextChars = 126;
constexpr unsigned kAppTitleString = 0xE000;
constexpr unsigned kDefaultAppIcon = 100;
const char* const kNoMessage = "No Error Message!";

std::mutex g_instanceMutex;
CGErrBox* g_instance = nullptr; // not a service: the box's own single instance
// Nesting depth of UnattendedRun on this thread; a run on one thread leaves the boxes of other
// threads blocking as usual.
thread_local int t_unattended = 0;

struct KindInfo
{
    long kind;
    unsigned titleId;
    const char* word;
    QStyle::StandardPixmap dialogIcon;
    QMessageBox::Icon fallbackIcon;
};

// The bits above the low 16 select the kind, and the low 16 carry the button flags that isYesNo
// and noIsDefault read.
const KindInfo& kindInfo(long style)
{
    static const KindInfo kinds[] = {
        {CGErrBox::Fatal, 8000, "fatal", QStyle::SP_MessageBoxCritical, QMessageBox::Critical},
        {CGErrBox::Error, 8001, "error", QStyle::SP_MessageBoxCritical, QMessageBox::Warning},
        {CGErrBox::Warning, 8002, "warning", QStyle::SP_MessageBoxWarning, QMessageBox::Warning},
        {CGErrBox::Information, 8003, "information", QStyle::SP_MessageBoxInformation, QMessageBox::Information},
        {CGErrBox::Question, 8003, "question", QStyle::SP_MessageBoxQuestion, QMessageBox::Question},
    };
    const long kind = style & ~0xFFFFL;
    for (const KindInfo& k : kinds)
        if (k.kind == kind) return k;
    // The index relies on the table's order: Information has to stay the fourth row.
    return kinds[3]; // no caller passes another kind; show it as information
}

bool isYesNo(int buttons)
{
    return (buttons & 0xF) == platform::MB_YESNO;
}
bool noIsDefault(int buttons)
{
    return (buttons & 0xF00) == platform::MB_DEFBUTTON2;
}

QString forDisplay(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

} // namespace

CGErrBox& CGErrBox::GetErrBox()
{
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    // The constructor stores itself in g_instance and takes no lock, because g_instanceMutex is
    // already held here and is not recursive.
    if (!g_instance) new CGErrBox; // makes itself the single instance
    return *g_instance;
}

void CGErrBox::DeleteErrBox()
{
    CGErrBox* box = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_instanceMutex);
        box = g_instance;
    }
    delete box;
}

CGErrBox::CGErrBox()
{
    g_instance = this;
}

CGErrBox::~CGErrBox()
{
    if (g_instance == this) g_instance = nullptr;
}

CGErrBox::UnattendedRun::UnattendedRun()
{
    ++t_unattended;
}

// Only the end of the outermost run rotates the sets: this run's notices become the last run's and
// the current set starts empty. A notice repeated in every run is therefore shown once; after a
// run without it, it is shown again.
CGErrBox::UnattendedRun::~UnattendedRun()
{
    if (--t_unattended > 0) return;
    CGErrBox& box = GetErrBox();
    QMutexLocker lock(&box.m_mutex);
    box.m_lastRunNotices = std::exchange(box.m_runNotices, {});
}

bool CGErrBox::saidInRun(const QString& key)
{
    QMutexLocker lock(&m_mutex);
    const bool said = m_runNotices.contains(key) || m_lastRunNotices.contains(key) || m_openNotices.contains(key);
    // Entered even when it was said before, so that a notice suppressed in this run still counts
    // as said for the next one.
    m_runNotices.insert(key);
    return said;
}

void CGErrBox::SetTitle(const QString& title, unsigned iconId)
{
    QMutexLocker lock(&m_mutex);
    m_title = title;
    m_appIconId = iconId;
}

int CGErrBox::RegisterClassA(unsigned number, const QString& prefix)
{
    QMutexLocker lock(&m_mutex);
    m_classes.append({number, prefix});
    return 1;
}

QString CGErrBox::loadString(unsigned id)
{
    const platform::ResourceModule* module = platform::ResourceModule::current();
    return module ? module->string(id) : QString();
}

unsigned CGErrBox::TitleStringId(long style)
{
    return kindInfo(style).titleId;
}

// With the title "App" and an error style this gives "App: " followed by string 8001. Without a
// title the application's resource string takes its place, and if that is empty too, the prefix is
// left out.
QString CGErrBox::MakeCaption(long style) const
{
    QString caption;
    {
        QMutexLocker lock(&m_mutex);
        caption = m_title;
    }
    if (caption.isEmpty()) caption = loadString(kAppTitleString);
    if (!caption.isEmpty()) caption += QStringLiteral(": ");
    return caption + loadString(TitleStringId(style));
}

QString CGErrBox::MakeMessageText(unsigned cls, int number, const QString& formatted) const
{
    if (cls == ClassNone) return formatted;
    static const char* const fixed[] = {"R-", "U-", "N-", "S-", "E-"};
    // Stays in force for classes 5 to 99 and for a class from 100 up that was not registered.
    QString prefix = QStringLiteral("U-");
    if (cls < 5) {
        prefix = QLatin1String(fixed[cls]);
    } else if (cls >= 100) {
        QMutexLocker lock(&m_mutex);
        // The loop runs to the end, so when a number was registered twice the later prefix wins.
        for (const CClassObj& c : m_classes)
            if (c.number == cls) prefix = c.prefix;
    }
    // The arguments are filled into the suffix alone, so a "%1" in the message itself is left as
    // it is. Class 1 with number 42 adds "(U-42)" on a new line.
    return formatted + QStringLiteral("\r\n(%1%2)").arg(prefix).arg(number);
}

int CGErrBox::ErrBox(long style, unsigned stringId, const QVariantList& inserts)
{
    return _ErrBox(style, ClassResource, int(stringId), loadString(stringId), inserts);
}

int CGErrBox::ErrBox(long style, unsigned cls, int number, unsigned stringId, const QVariantList& inserts)
{
    // A number of 0 means the caller has no code of its own; the string's id is shown instead.
    return _ErrBox(style, cls, number == 0 ? int(stringId) : number, loadString(stringId), inserts);
}

int CGErrBox::ErrBox(long style, unsigned cls, int number, const QString& text, const QVariantList& inserts)
{
    return _ErrBox(style, cls, number, text, inserts);
}

int CGErrBox::ErrBox(long style, const QString& text)
{
    // Read before any other call in here can overwrite errno.
    const int code = errno;
    return ErrBoxSystem(style, code, text);
}

// Code 0 means there is no error: no box appears, the result is -1, and details already set wait
// for the thread's next box.
int CGErrBox::ErrBoxSystem(long style, int errorCode, const QString& text)
{
    if (errorCode == 0) return -1;
    const QString system = QString::fromLocal8Bit(std::error_code(errorCode, std::generic_category()).message());
    if (!system.isEmpty() && !text.isEmpty())
        return _ErrBox(style, ClassSystem, errorCode, QStringLiteral("'%1' - %2"), {text, system});
    // The system's text goes straight to _ErrOut, since a '%' in it must not be read as a
    // placeholder.
    if (!system.isEmpty()) return _ErrOut(style, ClassSystem, errorCode, system);
    return _ErrBox(style, ClassSystem, errorCode, QStringLiteral("'%1' - %2"), {QLatin1String(kNoMessage), text});
}

int CGErrBox::GetExceptionErrCode(const std::exception& e)
{
    if (const auto* se = dynamic_cast<const std::system_error*>(&e)) return se->code().value();
    return -1;
}

int CGErrBox::ErrBox(long style, const std::exception& e, const QString& text, const QVariantList& inserts)
{
    Q_UNUSED(style);
    // The exception's own text may hold '%': it is put in front of the formatted text, never formatted.
    const QString own = QString::fromLocal8Bit(e.what()).left(kExceptionTextChars);
    QString formatted = own + platform::formatMessage(text, inserts);
    formatted.truncate(kBufferChars - 1);
    if (formatted.isEmpty()) formatted = QLatin1String(kNoMessage);
    return _ErrOut(Warning, ClassException, GetExceptionErrCode(e), formatted);
}

// The exception supplies only its code here; its own text is not shown, and the kind is Warning
// whatever style says.
int CGErrBox::ErrBox(long style, const std::exception& e, unsigned stringId, const QVariantList& inserts)
{
    Q_UNUSED(style);
    return _ErrBox(Warning, ClassException, GetExceptionErrCode(e), loadString(stringId), inserts);
}

void CGErrBox::ErrDetails(const QString& format, const QVariantList& inserts)
{
    // Null leaves earlier details in place, whereas an empty but non-null text replaces them.
    if (format.isNull()) return;
    ErrDetailsDirect(platform::formatMessage(format, inserts).left(kBufferChars - 1));
}

void CGErrBox::ErrDetails(unsigned stringId, const QVariantList& inserts)
{
    const QString format = loadString(stringId);
    if (format.isEmpty()) return;
    ErrDetails(format, inserts);
}

// Without inserts the text is stored as it stands, neither formatted nor shortened, so '%'
// characters survive.
void CGErrBox::ErrDetailsVA(const QString& format, const QVariantList* inserts)
{
    if (format.isNull()) return;
    if (inserts)
        ErrDetails(format, *inserts);
    else
        ErrDetailsDirect(format);
}

// Each thread has one entry, and a second call before the box replaces the first text.
void CGErrBox::ErrDetailsDirect(const QString& text)
{
    QMutexLocker lock(&m_mutex);
    m_details.insert(QThread::currentThreadId(), text);
}

QString CGErrBox::details() const
{
    QMutexLocker lock(&m_mutex);
    return m_details.value(QThread::currentThreadId());
}

// Ends the process at once: no destructors, exit handlers or stream flushes run.
void CGErrBox::ErrorExit()
{
    ::_exit(kFatalExitCode);
}

int CGErrBox::_ErrBox(long style, unsigned cls, int number, const QString& text, const QVariantList& inserts)
{
    QString formatted = platform::formatMessage(text, inserts);
    formatted.truncate(kBufferChars - 1);
    if (formatted.isEmpty()) formatted = QLatin1String(kNoMessage);
    return _ErrOut(style, cls, number, formatted);
}

int CGErrBox::_ErrOut(long style, unsigned cls, int number, const QString& formatted)
{
    const KindInfo& kind = kindInfo(style);
    const int buttons = int(style & 0xFFFF);
    const QString caption = MakeCaption(style);
    const QString text = MakeMessageText(cls, number, formatted);
    QString details;
    QString title;
    {
        QMutexLocker lock(&m_mutex);
        // Taken out rather than read, and before the notice is judged, so a suppressed notice uses
        // up its details too and they cannot turn up in a later, unrelated box.
        details = m_details.take(QThread::currentThreadId());
        title = m_title;
    }

    // A yes/no question needs its answer and a fatal error has to end the process, so neither may
    // be posted or dropped.
    const bool notice = !isYesNo(buttons) && (style & ~0xFFFFL) != Fatal;
    if (notice && t_unattended > 0) {
        if (saidInRun(caption + u'\n' + text)) return IDOK;
        if (!platform::GuiBridge::headless()) {
            // The caller goes on before the notice is shown, so the lambda holds copies of the
            // strings.
            platform::GuiBridge::postToGui(
                [this, style, caption, text, details] { showNotice(style, caption, text, details); });
            return IDOK;
        }
    }

    platform::Prompt prompt;
    prompt.source = QStringLiteral("CGErrBox");
    prompt.kind = QLatin1String(kind.word);
    prompt.details = details;
    // While a dialog is open the prompt describes the plain OK box that showOnGui falls back to,
    // with the bare title and the details moved into the text.
    if (m_dialog.load()) {
        prompt.fallback = true;
        prompt.caption = title;
        prompt.text = text + QStringLiteral("\r\n\r\n") + details;
        prompt.buttons = {IDOK};
        prompt.defaultButton = IDOK;
    } else {
        prompt.caption = caption;
        prompt.text = text;
        prompt.buttons = isYesNo(buttons) ? QList<int> {IDYES, IDNO} : QList<int> {IDOK};
        prompt.defaultButton = isYesNo(buttons) ? (noIsDefault(buttons) ? IDNO : IDYES) : IDOK;
    }
    const int result = platform::GuiBridge::ask(prompt, [&] { return showOnGui(style, caption, text, details); });
    // Reached only after the message was answered; for a fatal error the caller never gets control
    // back.
    if ((style & ~0xFFFFL) == Fatal) ErrorExit();
    return result;
}

int CGErrBox::showOnGui(long style, const QString& caption, const QString& text, const QString& details)
{
    const KindInfo& kind = kindInfo(style);
    QString title;
    {
        QMutexLocker lock(&m_mutex);
        title = m_title;
    }
    auto fallback = [&](const QString& boxCaption) {
        QMessageBox box(
            kind.fallbackIcon, boxCaption, forDisplay(text + QStringLiteral("\r\n\r\n") + details), QMessageBox::Ok);
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
        box.exec();
        return IDOK;
    };
    // Tested again here, because a dialog may have opened or closed since _ErrOut built the
    // prompt. exec() runs an event loop, so another message can arrive while the first is still
    // up.
    if (m_dialog.load()) return fallback(title);

    CGErrBoxDialog dialog;
    if (!dialog.isLoaded()) return fallback(caption);
    prepare(dialog, style, caption, text, details);
    m_dialog.store(&dialog);
    dialog.exec();
    // The dialog lives on the stack, so the pointer is cleared before it goes out of scope.
    m_dialog.store(nullptr);
    return dialog.result();
}

void CGErrBox::prepare(
    CGErrBoxDialog& dialog, long style, const QString& caption, const QString& text, const QString& details) const
{
    const KindInfo& kind = kindInfo(style);
    unsigned iconId = 0;
    {
        QMutexLocker lock(&m_mutex);
        iconId = m_appIconId;
    }
    CGErrBoxDialog::Setup setup;
    setup.caption = caption;
    setup.text = text;
    setup.details = details;
    setup.buttons = int(style & 0xFFFF);
    setup.systemIcon = QApplication::style()->standardIcon(kind.dialogIcon);
    const platform::ResourceModule* module = platform::ResourceModule::current();
    // Icon id 0 means none was set and selects the default; otherwise the low 16 bits count. If
    // the module has no path for it, the application's window icon is used.
    const QString iconPath = module ? module->iconPath(iconId ? (iconId & 0xFFFF) : kDefaultAppIcon) : QString();
    setup.appIcon = iconPath.isEmpty() ? QApplication::windowIcon() : QIcon(iconPath);
    dialog.OnInitDialog(setup);
}

void CGErrBox::showNotice(long style, const QString& caption, const QString& text, const QString& details)
{
    if (platform::GuiBridge::closing()) return;
    // On the heap, because the notice outlives this call; WA_DeleteOnClose frees it when the user
    // closes it.
    auto* dialog = new CGErrBoxDialog;
    if (!dialog->isLoaded()) {
        delete dialog;
        auto* box = new QMessageBox(kindInfo(style).fallbackIcon, caption,
            forDisplay(text + QStringLiteral("\r\n\r\n") + details), QMessageBox::Ok);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(false);
        box->show();
        return;
    }
    prepare(*dialog, style, caption, text, details);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(false);
    // While it is on the screen no run says it again.
    const QString key = caption + u'\n' + text;
    {
        QMutexLocker lock(&m_mutex);
        m_openNotices.insert(key);
    }
    // Captures the key alone and looks the box up again, since the dialog may outlive it. The
    // instance mutex is taken before the box's own; other code that needs both has to keep that
    // order.
    QObject::connect(dialog, &QObject::destroyed, [key] {
        std::lock_guard<std::mutex> instance(g_instanceMutex);
        if (!g_instance) return;
        QMutexLocker lock(&g_instance->m_mutex);
        g_instance->m_openNotices.remove(key);
    });
    dialog->show();
}
