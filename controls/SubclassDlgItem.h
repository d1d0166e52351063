#pragma once
// Putting a control object in place of a dialog template's control. The template (a Designer .ui file of
// the language module) describes plain Qt widgets; a dialog that wants its own control class for one of
// them calls SubclassDlgItem, which hands the template control's place over to the control object and then
// lets the control set itself up in PreSubclassWindow.
#include <QWidget>

// Mix-in of the control classes that set themselves up when they take a template control's place.
class CSubclassWnd
{
public:
    virtual ~CSubclassWnd() = default;
    virtual void PreSubclassWindow() { }
};

// Puts control in place of the control with this id (object name) inside dialog: the same parent, geometry,
// layout slot, tab-order place, stacking, font, text, size policy, tool tip, dynamic properties, enabled and
// visible state; labels whose buddy was the old control point at the new one. The template control is
// deleted. Then runs the control's PreSubclassWindow when it is a CSubclassWnd. False when the dialog has no
// control with that id; control is then left alone.
bool SubclassDlgItem(QWidget* control, int id, QWidget* dialog);
