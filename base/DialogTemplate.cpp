#include "base/DialogTemplate.h"

#include "platform/ResourceModule.h"

#include <QBuffer>
#include <QDialog>
#include <QUiLoader>
#include <QVBoxLayout>

namespace DialogTemplate {

bool load(QDialog* dialog, unsigned id)
{
    const platform::ResourceModule* module = platform::ResourceModule::current();
    if (!dialog || !module)
        return false;
    QByteArray ui = module->dialogTemplate(id);
    if (ui.isEmpty())
        return false;
    QBuffer buffer(&ui);
    buffer.open(QIODevice::ReadOnly);
    QUiLoader loader;
    QWidget* content = loader.load(&buffer, dialog);
    if (!content)
        return false;
    content->setWindowFlags(Qt::Widget);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    dialog->setWindowTitle(content->windowTitle());
    return true;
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
