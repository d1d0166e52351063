/*
 * Gives a window its place on a dialog, either by taking over a template item or at a given
 * rectangle, and records its id, class name and styles.
 */
#include "controls/CFromStatic.h"

#include "controls/GuiThread.h"

#include <QWidget>

bool CFromStatic::CreateFromStatic(int nID, const QString& className, QWidget* parent)
{
    CONTROLS_ASSERT_GUI();
    // The cross-cast succeeds only when the derived object is also a QWidget.
    auto* self = dynamic_cast<QWidget*>(this);
    if (!self || !parent) return false;
    if (!SubclassDlgItem(self, nID, parent)) return false;
    // The fields change only once the item has been replaced.
    m_nID = nID;
    m_strClassName = className;
    m_bClassRegistered = true;
    m_style = WS_CHILD | (self->isHidden() ? 0 : WS_VISIBLE);
    return true;
}

bool CFromStatic::CreateWithClass(
    quint32 style, const QRect& rect, QWidget* parent, int nID, const QString& className, quint32 exStyle)
{
    CONTROLS_ASSERT_GUI();
    auto* self = dynamic_cast<QWidget*>(this);
    if (!self) return false;
    m_strClassName = className;
    m_bClassRegistered = true;
    m_nID = nID;
    m_style = style;
    m_exStyle = exStyle;
    self->setParent(parent);
    self->setObjectName(QString::number(nID));
    self->setGeometry(rect.normalized());
    self->setVisible(style & WS_VISIBLE);
    return true;
}
