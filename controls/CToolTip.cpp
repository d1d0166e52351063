/*
 * Keeps a list of tools and answers Qt's tool-tip events for their widgets with the stored texts.
 * Create has to come first, because addTool refuses tools until then. An added widget gets this
 * object as its event filter, and eventFilter searches the list when a tip is due. Entries are
 * identified by widget and id together, so one widget can carry several tools.
 */
#include "controls/CToolTip.h"

#include <QHelpEvent>
#include <QToolTip>
#include <QWidget>

#include <algorithm>

CToolTip::CToolTip(QObject* parent)
    : QObject(parent)
{ }

CToolTip::~CToolTip()
{
    DestroyWindow();
}

bool CToolTip::Create(QWidget* parentWnd, unsigned style)
{
    m_parent = parentWnd;
    m_style = style;
    m_bWindow = true;
    return true;
}

void CToolTip::DestroyWindow()
{
    for (Tool& t : m_tools) {
        if (t.window) t.window->removeEventFilter(this);
    }
    m_tools.clear();
    m_bWindow = false;
}

CToolTip::Tool* CToolTip::find(const QWidget* tool, unsigned toolId)
{
    for (Tool& t : m_tools) {
        if (t.window == tool && t.id == toolId) return &t;
    }
    return nullptr;
}

const CToolTip::Tool* CToolTip::find(const QWidget* tool, unsigned toolId) const
{
    return const_cast<CToolTip*>(this)->find(tool, toolId);
}

bool CToolTip::addTool(Tool tool)
{
    if (!m_bWindow || !tool.window) return false;
    // Adding the same widget and id again replaces the entry in place, without a second filter or
    // connection.
    if (Tool* existing = find(tool.window, tool.id)) {
        *existing = tool;
        return true;
    }
    QWidget* w = tool.window;
    w->installEventFilter(this);
    // Qt clears the QPointers to a widget before it emits destroyed, so the sweep recognises the
    // dead entries by their null window.
    connect(w, &QObject::destroyed, this, [this, w] {
        m_tools.erase(
            std::remove_if(m_tools.begin(), m_tools.end(), [](const Tool& t) { return !t.window; }), m_tools.end());
        Q_UNUSED(w);
    });
    m_tools.push_back(std::move(tool));
    return true;
}

bool CToolTip::AddTool(QWidget* tool, const QString& text, const QRect* rect, unsigned toolId)
{
    return AddToolEx(tool, 0, text, rect, toolId);
}

bool CToolTip::AddToolEx(QWidget* tool, unsigned extraFlags, const QString& text, const QRect* rect, unsigned toolId)
{
    Tool t;
    t.window = tool;
    t.id = toolId;
    t.flags = (!rect && toolId == 0) ? TTF_IDISHWND : 0;
    // TTF_SUBCLASS without a rectangle and with id 0 gives 0x10 | 0x01 = 0x11; with a rectangle it
    // gives 0x10. Passing just TTF_IDISHWND changes nothing.
    if (extraFlags & ~TTF_IDISHWND) t.flags = (extraFlags & ~TTF_IDISHWND) | (t.flags & TTF_IDISHWND);
    if (rect) t.rect = *rect;
    t.text = text;
    return addTool(std::move(t));
}

bool CToolTip::HasTool(const QWidget* tool, unsigned toolId) const
{
    return find(tool, toolId) != nullptr;
}

void CToolTip::DelTool(const QWidget* tool, unsigned toolId)
{
    m_tools.erase(std::remove_if(m_tools.begin(), m_tools.end(),
                      [&](const Tool& t) { return t.window == tool && t.id == toolId; }),
        m_tools.end());
}

void CToolTip::UpdateTipText(const QString& text, const QWidget* tool, unsigned toolId)
{
    if (Tool* t = find(tool, toolId)) t->text = text;
}

QString CToolTip::GetText(const QWidget* tool, unsigned toolId) const
{
    const Tool* t = find(tool, toolId);
    return t ? t->text : QString();
}

unsigned CToolTip::GetToolFlags(const QWidget* tool, unsigned toolId) const
{
    const Tool* t = find(tool, toolId);
    return t ? t->flags : 0;
}

int CToolTip::GetToolCount() const
{
    return int(std::count_if(m_tools.begin(), m_tools.end(), [](const Tool& t) { return !t.window.isNull(); }));
}

bool CToolTip::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::ToolTip) return QObject::eventFilter(watched, event);
    auto* help = static_cast<QHelpEvent*>(event);
    for (const Tool& t : m_tools) {
        if (t.window != watched) continue;
        // The position is relative to the widget, and a null rectangle covers all of it. Where
        // tools overlap, the one earlier in the list wins.
        if (!(t.flags & TTF_IDISHWND) && !t.rect.isNull() && !t.rect.contains(help->pos())) continue;
        // An inactive control or an empty text hides a tip that is showing, and the event still
        // counts as handled, so the widget does not show a tip of its own.
        if (m_bActive && !t.text.isEmpty())
            QToolTip::showText(help->globalPos(), t.text, t.window);
        else
            QToolTip::hideText();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
