/*
 * Finds, inspects, raises and closes top-level windows of an X display through Xlib requests.
 * Searches take the window list first and then read properties or attributes of each window;
 * raising and closing send a client message, or restack directly. Requests on windows that may
 * vanish run under an error trap, which holds a process-wide lock that is not recursive. A method
 * holding a trap may therefore call only helpers that take none, such as readTitle, and must make
 * calls like clientWindows or exists beforehand.
 */
#include "controls/DesktopWindows.h"

#include "platform/ServiceRoot.h"

#include <QGuiApplication>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <mutex>

namespace {

// A window can go away between any two requests: its errors are expected, so they are noted and dropped
// instead of reaching Xlib's default handler, which ends the program.
std::mutex g_errorMutex;
bool g_failed = false;

int noteError(Display*, XErrorEvent*)
{
    g_failed = true;
    return 0;
}

// Round trips answer their own failure; requests without a reply (asyncRequests) are synchronised before
// the handler goes, so their errors still land here.
class ErrorTrap
{
public:
    // The lock is taken in the initialiser list, before the flag is cleared and the handler
    // swapped, because an X error handler belongs to the whole process and gets no user data. A
    // second trap on the same thread would deadlock.
    explicit ErrorTrap(Display* display, bool asyncRequests = false)
        : m_display(display)
        , m_async(asyncRequests)
        , m_lock(g_errorMutex)
    {
        g_failed = false;
        m_previous = XSetErrorHandler(noteError);
    }
    ~ErrorTrap()
    {
        if (m_async) XSync(m_display, False);
        XSetErrorHandler(m_previous);
    }
    bool failed()
    {
        // Forces a round trip, so that errors of requests sent earlier reach the flag before it is
        // read.
        XSync(m_display, False);
        return g_failed;
    }

private:
    Display* m_display;
    bool m_async;
    std::lock_guard<std::mutex> m_lock;
    int (*m_previous)(Display*, XErrorEvent*) = nullptr;
};

// One property, at most maxLongs 32-bit units of it; empty when absent or of another type.
struct Property
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned char* data = nullptr;
    bool ok = false;
    ~Property()
    {
        if (data) XFree(data);
    }
};

// False when the request failed (the window is gone); p.ok tells whether the property was there.
bool readProperty(Display* d, Window w, Atom name, Atom wanted, long maxLongs, Property& p)
{
    unsigned long after = 0;
    const int status
        = XGetWindowProperty(d, w, name, 0, maxLongs, False, wanted, &p.type, &p.format, &p.count, &after, &p.data);
    // Asking for a type other than the stored one still succeeds, with the actual type and no
    // items, so the type has to be compared too.
    p.ok = status == Success && p.type == wanted && p.data;
    return status == Success;
}

} // namespace

DesktopWindows::DesktopWindows(_XDisplay* display)
    : m_display(display)
    , m_netWmName(XInternAtom(display, "_NET_WM_NAME", False))
    , m_utf8(XInternAtom(display, "UTF8_STRING", False))
{ }

// The installed instance is looked up on each call; the fallback is built once, by the first call
// that finds an X11 connection. A null result is not remembered, so a later call can still
// succeed.
DesktopWindows* DesktopWindows::current()
{
    if (DesktopWindows* installed = platform::ServiceRoot::get<DesktopWindows>()) return installed;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->display()) return nullptr;
    static DesktopWindows qtDisplay(x11->display());
    return &qtDisplay;
}

unsigned long DesktopWindows::atom(const char* name) const
{
    return XInternAtom(m_display, name, False);
}

bool DesktopWindows::supported(unsigned long wanted) const
{
    Property p;
    readProperty(m_display, DefaultRootWindow(m_display), atom("_NET_SUPPORTED"), XA_ATOM, 1024, p);
    if (!p.ok || p.format != 32) return false;
    // Xlib hands out format 32 items as an array of long, eight bytes each on 64-bit Linux, so
    // they must not be read as 32-bit integers.
    const auto* atoms = reinterpret_cast<const unsigned long*>(p.data);
    for (unsigned long i = 0; i < p.count; ++i)
        if (atoms[i] == wanted) return true;
    return false;
}

QList<DesktopWindows::WindowId> DesktopWindows::clientWindows() const
{
    QList<WindowId> windows;
    const Window root = DefaultRootWindow(m_display);
    {
        Property p;
        readProperty(m_display, root, atom("_NET_CLIENT_LIST"), XA_WINDOW, 65536, p);
        if (p.ok && p.format == 32) {
            const auto* list = reinterpret_cast<const unsigned long*>(p.data);
            for (unsigned long i = 0; i < p.count; ++i) windows << list[i];
            return windows;
        }
    }
    ErrorTrap trap(m_display);
    Window rootOut = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(m_display, root, &rootOut, &parent, &children, &count)) return windows;
    // Topmost first, as a search in stacking order would meet them.
    for (unsigned int i = count; i-- > 0;) {
        // XQueryTree lists children from bottom to top, hence the backward loop. A child that has
        // vanished fails this request and is skipped; so are override-redirect windows, such as
        // menus and tooltips.
        XWindowAttributes attrs;
        if (XGetWindowAttributes(m_display, children[i], &attrs) && attrs.map_state == IsViewable
            && !attrs.override_redirect)
            windows << children[i];
    }
    if (children) XFree(children);
    return windows;
}

std::optional<QString> DesktopWindows::title(WindowId window) const
{
    ErrorTrap trap(m_display);
    return readTitle(window);
}

std::optional<QString> DesktopWindows::readTitle(WindowId window) const
{
    constexpr long kLongs = kTitleChars; // UTF-8: up to four bytes, one 32-bit unit, a character
    {
        Property p;
        if (!readProperty(m_display, window, m_netWmName, m_utf8, kLongs, p)) return std::nullopt;
        // 400 units are 1600 bytes, which a plain ASCII title could fill with 1600 characters, so
        // the decoded text is cut to 400 again.
        if (p.ok && p.format == 8)
            return QString::fromUtf8(reinterpret_cast<const char*>(p.data), qsizetype(p.count)).left(kTitleChars);
    }
    Property p;
    if (!readProperty(m_display, window, XA_WM_NAME, XA_STRING, kLongs, p)) return std::nullopt;
    if (p.ok && p.format == 8)
        return QString::fromLatin1(reinterpret_cast<const char*>(p.data), qsizetype(p.count)).left(kTitleChars);
    return QString();
}

qint64 DesktopWindows::processId(WindowId window) const
{
    ErrorTrap trap(m_display);
    Property p;
    readProperty(m_display, window, atom("_NET_WM_PID"), XA_CARDINAL, 1, p);
    if (!p.ok || p.format != 32 || p.count < 1) return 0;
    return qint64(*reinterpret_cast<const unsigned long*>(p.data));
}

bool DesktopWindows::exists(WindowId window) const
{
    if (!window) return false;
    ErrorTrap trap(m_display);
    XWindowAttributes attrs;
    return XGetWindowAttributes(m_display, window, &attrs) != 0;
}

bool DesktopWindows::isViewable(WindowId window) const
{
    if (!window) return false;
    ErrorTrap trap(m_display);
    XWindowAttributes attrs;
    return XGetWindowAttributes(m_display, window, &attrs) != 0 && attrs.map_state == IsViewable;
}

// Each step moves to the window that the current one is transient for: if C belongs to B and B to
// A, C gives A. A window without an owner is its own result; naming itself or the root counts as
// having none.
DesktopWindows::WindowId DesktopWindows::topOwner(WindowId window) const
{
    ErrorTrap trap(m_display);
    // Bounded: a loop of owners must not hang the caller.
    for (int depth = 0; depth < 32; ++depth) {
        Window owner = 0;
        if (!XGetTransientForHint(m_display, window, &owner) || !owner || owner == window
            || owner == DefaultRootWindow(m_display))
            break;
        window = owner;
    }
    return window;
}

DesktopWindows::WindowId DesktopWindows::findOfProcess(qint64 pid) const
{
    // processId gives 0 for windows that name no process, so a pid of 0 would match those.
    if (pid <= 0) return 0;
    for (WindowId w : clientWindows()) {
        if (processId(w) != pid) continue;
        // A dialog is replaced by its owner; if that is not viewable, the search goes on with the
        // next window.
        const WindowId top = topOwner(w);
        if (isViewable(top)) return top;
    }
    return 0;
}

DesktopWindows::WindowId DesktopWindows::findTitled(const QString& text, QString* titleOut) const
{
    // Must run before the trap, since clientWindows may take one itself.
    const QList<WindowId> windows = clientWindows();
    ErrorTrap trap(m_display);
    for (WindowId w : windows) {
        const std::optional<QString> t = readTitle(w);
        if (t && t->contains(text, Qt::CaseSensitive)) {
            if (titleOut) *titleOut = *t;
            return w;
        }
    }
    return 0;
}

// True means that the X server reported no error, not that the window is in front: the window
// manager may decide otherwise.
bool DesktopWindows::raise(WindowId window) const
{
    if (!exists(window)) return false;
    ErrorTrap trap(m_display, true);
    const Atom active = atom("_NET_ACTIVE_WINDOW");
    if (supported(active)) {
        XEvent e {};
        e.xclient.type = ClientMessage;
        e.xclient.window = window;
        e.xclient.message_type = active;
        e.xclient.format = 32;
        e.xclient.data.l[0] = 2; // a pager's request: the manager honours it
        e.xclient.data.l[1] = CurrentTime;
        // Goes to the root with the two masks a window manager selects there, so the manager
        // receives it and not the program.
        XSendEvent(
            m_display, DefaultRootWindow(m_display), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    } else {
        XRaiseWindow(m_display, window);
    }
    XFlush(m_display);
    return !trap.failed();
}

// True means the request went out without an error; the program may still keep the window open.
bool DesktopWindows::close(WindowId window) const
{
    if (!window) return false;
    ErrorTrap trap(m_display, true);
    const Atom protocols = atom("WM_PROTOCOLS");
    const Atom deleteWindow = atom("WM_DELETE_WINDOW");
    Atom* list = nullptr;
    int count = 0;
    bool takesDelete = false;
    if (XGetWMProtocols(m_display, window, &list, &count)) {
        for (int i = 0; i < count; ++i) takesDelete = takesDelete || list[i] == deleteWindow;
        XFree(list);
    }
    if (!takesDelete) return false;
    XEvent e {};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = protocols;
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(deleteWindow);
    e.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    XSendEvent(m_display, window, False, NoEventMask, &e);
    XFlush(m_display);
    return !trap.failed();
}
