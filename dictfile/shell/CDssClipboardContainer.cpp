/*
 * Offers local files on the system clipboard, reads them back, and runs a mouse drag over the same
 * clipboard. beginDrag fills the clipboard, pushes an override cursor and grabs the mouse; during
 * the drag doDragMove finds the widget under the pointer and doDragCursor swaps the cursor.
 * endDragUI undoes cursor and grab only, while endDrag also empties the clipboard and forgets the
 * source.
 */
#include "dictfile/shell/CDssClipboardContainer.h"

#include "base/UtilsFileTypes.h"
#include "platform/ResourceModule.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPixmap>
#include <QUrl>
#include <QWidget>

namespace {
// Null without a GUI application, as in a console program; the callers test for it.
QClipboard* clipboard()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}
} // namespace

CDssClipboardContainer::CDssClipboardContainer()
{
    // Unlike a full endDrag, the user's clipboard is not emptied here.
    endDragUI();
    m_dragging = false;
}

// The saved-cursor flag and the grabbed window are left out: they belong to the object that began
// the drag, and a copy would otherwise restore the cursor a second time.
CDssClipboardContainer::CDssClipboardContainer(const CDssClipboardContainer& other)
    : m_srcUserItem(other.m_srcUserItem)
    , m_srcText(other.m_srcText)
    , m_dragging(other.m_dragging)
    , m_copy(other.m_copy)
{ }

CDssClipboardContainer& CDssClipboardContainer::operator=(const CDssClipboardContainer& other)
{
    m_srcUserItem = other.m_srcUserItem;
    m_srcText = other.m_srcText;
    m_dragging = other.m_dragging;
    m_copy = other.m_copy;
    return *this;
}

CDssClipboardContainer::~CDssClipboardContainer()
{
    // Has to run before m_dragging is cleared, since the mouse is released only while that flag is
    // set.
    endDragUI();
    m_dragging = false;
}

bool CDssClipboardContainer::hasFiles()
{
    QClipboard* cb = clipboard();
    const QMimeData* data = cb ? cb->mimeData() : nullptr;
    // Any URL counts, even a web address or a file of unknown type, so true does not promise that
    // getFiles finds something.
    return data && data->hasUrls();
}

void CDssClipboardContainer::putFiles(const CFiles& files, bool copy, quint32 srcUserItem, const QString& srcText)
{
    m_copy = copy;
    m_srcUserItem = srcUserItem;
    m_srcText = srcText;
    QClipboard* cb = clipboard();
    if (!cb) return;
    cb->clear();
    if (files.empty()) return;
    QList<QUrl> urls;
    for (const QString& f : files) urls << QUrl::fromLocalFile(f);
    auto* data = new QMimeData;
    data->setUrls(urls);
    // The clipboard takes ownership of the data object.
    cb->setMimeData(data);
}

void CDssClipboardContainer::getFilesFromClipboard(CFiles& files, const QMimeData* drop)
{
    if (!drop || !drop->hasUrls()) return;
    for (const QUrl& url : drop->urls()) {
        if (!url.isLocalFile()) continue;
        const QString path = url.toLocalFile();
        if (Utils::GetIDXFileType(path) != Utils::IDX_NONE) files.push_back(path);
    }
}

void CDssClipboardContainer::getFiles(CFiles& files, bool& copy, quint32& srcUserItem, QString& srcText) const
{
    // Without URLs the output arguments keep the caller's values. Otherwise files is added to, not
    // replaced.
    if (!hasFiles()) return;
    copy = m_copy;
    srcUserItem = m_srcUserItem;
    srcText = m_srcText;
    getFiles(files);
}

void CDssClipboardContainer::getFiles(CFiles& files) const
{
    QClipboard* cb = clipboard();
    if (cb) getFilesFromClipboard(files, cb->mimeData());
}

bool CDssClipboardContainer::removeFiles()
{
    m_srcText.clear();
    m_srcUserItem = 0xFFFFFFFFu;
    m_copy = true;
    QClipboard* cb = clipboard();
    if (!cb) return false;
    cb->clear();
    return true;
}

QCursor CDssClipboardContainer::Cursor(bool flag) const
{
    const unsigned id = flag ? (m_copy ? 1006 : 1009) : (m_copy ? 1007 : 1008);
    if (platform::ResourceModule* module = platform::ResourceModule::current()) {
        const QString path = module->iconPath(id);
        if (!path.isEmpty()) {
            const QPixmap pixmap(path);
            if (!pixmap.isNull()) return QCursor(pixmap, 0, 0);
        }
    }
    if (!flag) return QCursor(Qt::ForbiddenCursor);
    return QCursor(m_copy ? Qt::DragCopyCursor : Qt::DragMoveCursor);
}

void CDssClipboardContainer::beginDrag(
    quint32 srcUserItem, const CFiles& files, const QString& srcText, bool copy, QWidget* window, const QPoint&)
{
    if (files.empty()) return;
    putFiles(files, copy, srcUserItem, srcText);
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        // The drag starts with the cursor for flag false; doDragCursor(true) changes it.
        QGuiApplication::setOverrideCursor(Cursor(false));
        m_cursorSaved = true;
        if (window) {
            // With the grab, mouse events reach this window even while the pointer is outside it.
            window->grabMouse();
            m_captured = window;
        }
    }
    m_dragging = true;
}

QWidget* CDssClipboardContainer::doDragMove(const QPoint& screenPoint)
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) ? QApplication::widgetAt(screenPoint) : nullptr;
}

void CDssClipboardContainer::doDragCursor(bool flag)
{
    if (!m_cursorSaved) return;
    QGuiApplication::changeOverrideCursor(Cursor(flag));
}

void CDssClipboardContainer::endDragUI()
{
    if (m_dragging && m_captured) m_captured->releaseMouse();
    m_captured = nullptr;
    // Qt keeps override cursors on a stack, so a restore without an earlier push could remove
    // someone else's cursor. The flag also makes a second call harmless.
    if (m_cursorSaved) {
        QGuiApplication::restoreOverrideCursor();
        m_cursorSaved = false;
    }
}

void CDssClipboardContainer::endDrag()
{
    endDragUI();
    removeFiles();
    m_dragging = false;
}
