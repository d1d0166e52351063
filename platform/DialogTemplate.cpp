#include "platform/DialogTemplate.h"

#include "platform/ResourceModule.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QCoreApplication>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QUiLoader>
#include <QVBoxLayout>

namespace platform {

namespace {

// A label's "&x" moves the focus to the control that follows it in the template, as a static text's does;
// a QLabel does that only for its buddy, and without one shows the "&". A buddy the template names stays.
void giveLabelsTheirControls(QWidget* form)
{
    const QList<QWidget*> widgets = form->findChildren<QWidget*>();
    for (qsizetype i = 0; i < widgets.size(); ++i) {
        auto* label = qobject_cast<QLabel*>(widgets[i]);
        if (!label || label->buddy() || label->textFormat() == Qt::RichText) continue;
        const QString text = label->text();
        const qsizetype amp = text.indexOf(u'&');
        if (amp < 0 || amp + 1 >= text.size() || text[amp + 1] == u'&') continue;
        for (qsizetype j = i + 1; j < widgets.size(); ++j) {
            QWidget* next = widgets[j];
            if (qobject_cast<QLabel*>(next) || qobject_cast<QGroupBox*>(next)) continue;
            if (next->focusPolicy() == Qt::NoFocus || next->parentWidget() != label->parentWidget()) continue;
            label->setBuddy(next);
            break;
        }
    }
}

// The templates hold standard widgets only, yet a loader loads every designer plug-in of the library paths
// when it is made (one brings Qt Quick and QML, megabytes a dialog does not use). One loader serves all
// templates (on the GUI thread), made while there is no library path to look in.
QUiLoader& templateLoader()
{
    static QUiLoader* const loader = [] {
        const QStringList paths = QCoreApplication::libraryPaths();
        QCoreApplication::setLibraryPaths({});
        auto* made = new QUiLoader; // lives as long as the process
        QCoreApplication::setLibraryPaths(paths);
        return made;
    }();
    return *loader;
}

} // namespace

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
    QWidget* form = templateLoader().load(&buffer, host);
    if (!form) return nullptr;
    giveLabelsTheirControls(form);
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
