#include "platform/DialogTemplate.h"

#include "platform/ResourceModule.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QDialog>
#include <QUiLoader>
#include <QVBoxLayout>

namespace platform {

QWidget* loadDialogTemplate(unsigned id, QWidget* host)
{
    ResourceModule* module = ResourceModule::current();
    if (!module) return nullptr;
    const QByteArray ui = module->dialogTemplate(id);
    if (ui.isEmpty()) return nullptr;
    return loadDialogTemplate(ui, host);
}

QWidget* loadDialogTemplate(const QByteArray& ui, QWidget* host)
{
    if (!host || ui.isEmpty()) return nullptr;
    QByteArray data = ui;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QUiLoader loader;
    QWidget* form = loader.load(&buffer, host);
    if (!form) return nullptr;
    // A template whose top level is a dialog would open a window of its own: make it a plain child.
    form->setWindowFlags(Qt::Widget);
    const QSize size = form->size();
    host->setWindowTitle(form->windowTitle());
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(form);
    host->resize(size);
    form->show();
    return form;
}

void connectOkCancel(QDialog* dialog)
{
    if (auto* ok = dialogControl<QAbstractButton>(dialog, 1))
        QObject::connect(ok, &QAbstractButton::clicked, dialog, &QDialog::accept);
    if (auto* cancel = dialogControl<QAbstractButton>(dialog, 2))
        QObject::connect(cancel, &QAbstractButton::clicked, dialog, &QDialog::reject);
}

} // namespace platform
