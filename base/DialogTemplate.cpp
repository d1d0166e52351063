/*
 * Fills dialogs from numbered templates and finds their controls by object name; a numeric id is
 * looked up as its decimal text, 505 as "505".
 */
#include "base/DialogTemplate.h"

#include "platform/DialogTemplate.h"

#include <QDialog>

namespace DialogTemplate {

bool load(QDialog* dialog, unsigned id)
{
    return platform::loadDialogTemplate(id, dialog) != nullptr;
}

QWidget* item(const QWidget* dialog, const QString& name)
{
    return dialog ? dialog->findChild<QWidget*>(name) : nullptr;
}

QWidget* item(const QWidget* dialog, unsigned id)
{
    return item(dialog, QString::number(id));
}

} // namespace DialogTemplate
