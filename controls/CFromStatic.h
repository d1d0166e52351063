#pragma once
// Base of windows that take the place of a placeholder control on a dialog template, or are created on a
// parent at a rectangle. The control id is the window's object name, as for template controls.
#include "controls/SubclassDlgItem.h"

#include <QRect>
#include <QString>

class QWidget;

class CFromStatic : public CSubclassWnd
{
public:
    static constexpr quint32 WS_VISIBLE = 0x10000000;
    static constexpr quint32 WS_CHILD = 0x40000000;

    // Puts this window in place of the dialog item nID of parent (its geometry, layout slot, styles and id).
    // False when the parent has no such item.
    bool CreateFromStatic(int nID, const QString& className, QWidget* parent);
    // Makes this window a child of parent at rect with the id; shown with WS_VISIBLE.
    bool CreateWithClass(
        quint32 style, const QRect& rect, QWidget* parent, int nID, const QString& className, quint32 exStyle = 0);

    int GetDlgCtrlID() const { return m_nID; }
    QString GetClassName() const { return m_strClassName; }

protected:
    bool m_bClassRegistered = false;
    int m_nID = 0;
    QString m_strClassName;
    quint32 m_style = 0;
    quint32 m_exStyle = 0;
};
