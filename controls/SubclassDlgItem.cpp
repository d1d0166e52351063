/*
 * Swaps a control object into the place of a template control found by its numeric object name.
 * State is copied while the old widget still exists, then the layout slot, tab order, stacking and
 * buddies are moved over, and the old widget is deleted. PreSubclassWindow runs last, so the
 * control sees its final parent, geometry and properties.
 */
#include "controls/SubclassDlgItem.h"

#include <QLabel>
#include <QLayout>

namespace {

// Properties that carry a template control's content; copied where both classes have them.
constexpr const char* kCopied[] = {"text", "checkable", "checked", "autoDefault", "default", "flat", "orientation",
    "minimum", "maximum", "singleStep", "pageStep", "value", "alignment", "wordWrap", "readOnly", "maxLength",
    "echoMode", "placeholderText", "iconSize", "title"};

bool hasProperty(const QObject* o, const char* name)
{
    return o->metaObject()->indexOfProperty(name) >= 0;
}

QLayoutItem* replaceInLayouts(QWidget* parent, QWidget* from, QWidget* to)
{
    if (!parent || !parent->layout()) return nullptr;
    return parent->layout()->replaceWidget(from, to, Qt::FindChildrenRecursively);
}

} // namespace

bool SubclassDlgItem(QWidget* control, int id, QWidget* dialog)
{
    if (!control || !dialog) return false;
    QWidget* old = dialog->findChild<QWidget*>(QString::number(id));
    // Finding control itself means it already holds the place; going on would delete it.
    if (!old || old == control) return false;

    QWidget* parent = old->parentWidget();
    control->setParent(parent);
    control->setObjectName(old->objectName());
    control->setGeometry(old->geometry());
    // Only a font set explicitly is copied; otherwise the control goes on inheriting from its
    // parent.
    if (old->testAttribute(Qt::WA_SetFont)) control->setFont(old->font());
    control->setSizePolicy(old->sizePolicy());
    control->setMinimumSize(old->minimumSize());
    control->setMaximumSize(old->maximumSize());
    control->setToolTip(old->toolTip());
    control->setWhatsThis(old->whatsThis());
    control->setFocusPolicy(old->focusPolicy());
    for (const char* name : kCopied) {
        // Without the check on control, setProperty would create a dynamic property of that name.
        if (hasProperty(old, name) && hasProperty(control, name)) control->setProperty(name, old->property(name));
    }
    for (const QByteArray& name : old->dynamicPropertyNames()) control->setProperty(name, old->property(name));
    control->setDisabled(old->testAttribute(Qt::WA_Disabled));

    // replaceWidget hands the old layout item to the caller, who has to delete it.
    if (QLayoutItem* item = replaceInLayouts(parent, old, control)) delete item;
    QWidget::setTabOrder(old, control);
    control->stackUnder(old);
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
        if (label->buddy() == old) label->setBuddy(control);
    }
    // setParent hid the control, so visibility is restored here. isHidden gives the explicit state
    // even while the dialog itself is not shown.
    control->setHidden(old->isHidden());
    delete old;

    if (auto* wnd = dynamic_cast<CSubclassWnd*>(control)) wnd->PreSubclassWindow();
    return true;
}
