#pragma once
// Dictation files on the clipboard as a file list ("text/uri-list") and an in-window drag that uses the
// clipboard as its carrier. Where the files come from (a user item, a text) and whether they are to be
// copied stay in this object; only the paths go on the clipboard.
#include "base/CFiles.h"

#include <QCursor>
#include <QPoint>
#include <QPointer>
#include <QString>

class QMimeData;
class QWidget;

class CDssClipboardContainer
{
public:
    // Leaves the clipboard as it is.
    CDssClipboardContainer();
    CDssClipboardContainer(const CDssClipboardContainer& other);
    CDssClipboardContainer& operator=(const CDssClipboardContainer& other);
    virtual ~CDssClipboardContainer();

    bool dragging() const { return m_dragging; }
    bool copy() const { return m_copy; }
    quint32 srcUserItem() const { return m_srcUserItem; }

    static bool hasFiles();
    void putFiles(const CFiles& files, bool copy, quint32 srcUserItem, const QString& srcText);
    void getFiles(CFiles& files, bool& copy, quint32& srcUserItem, QString& srcText) const;
    void getFiles(CFiles& files) const;
    // The files of known type of a drop's data; nothing for null.
    static void getFilesFromClipboard(CFiles& files, const QMimeData* drop);
    bool removeFiles();

    void beginDrag(quint32 srcUserItem, const CFiles& files, const QString& srcText, bool copy, QWidget* window,
        const QPoint& point);
    static QWidget* doDragMove(const QPoint& screenPoint);
    void doDragCursor(bool flag);
    void endDragUI();
    void endDrag();

private:
    QCursor Cursor(bool flag) const;

    quint32 m_srcUserItem = 0xFFFFFFFFu;
    QString m_srcText;
    bool m_dragging = false;
    bool m_copy = true;
    bool m_cursorSaved = false;
    QPointer<QWidget> m_captured;
};
