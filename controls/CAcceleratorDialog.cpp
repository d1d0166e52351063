/*
 * Turns key presses inside a dialog into numbered commands, using a table read from the language
 * module. Each constructor hooks the dialog into the application's events; eventFilter picks out
 * the presses meant for this dialog, TranslateAccelerator looks them up and OnCommand emits the
 * signal. No key translates until OnInitDialog or SetAccelerators has filled the table.
 */
#include "controls/CAcceleratorDialog.h"

#include "platform/ResourceModule.h"

#include <QApplication>
#include <QKeyEvent>

CAcceleratorDialog::CAcceleratorDialog(QWidget* parent)
    : QDialog(parent)
{
    // On the application object the filter sees the events of other windows too, which is why
    // eventFilter checks the target. Qt drops the filter when the dialog is destroyed.
    qApp->installEventFilter(this);
}

CAcceleratorDialog::CAcceleratorDialog(const QString& templateName, QWidget* parent)
    : QDialog(parent)
    , m_templateName(templateName)
{
    qApp->installEventFilter(this);
}

CAcceleratorDialog::CAcceleratorDialog(unsigned templateId, QWidget* parent)
    : QDialog(parent)
    , m_templateName(QString::number(templateId))
{
    qApp->installEventFilter(this);
}

CAcceleratorDialog::~CAcceleratorDialog() = default;

QList<CAcceleratorDialog::Accel> CAcceleratorDialog::ParseAccelerators(const QByteArray& text)
{
    QList<Accel> table;
    for (const QByteArray& raw : text.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        // The last tab splits the line: Ctrl+S, a tab and 100 give the key Ctrl+S and command 100.
        // Lines without a tab, with an id that is no decimal number or with an empty key are
        // skipped.
        const qsizetype tab = line.lastIndexOf(u'\t');
        if (tab <= 0) continue;
        bool ok = false;
        const int id = line.mid(tab + 1).trimmed().toInt(&ok);
        const QKeySequence key = QKeySequence::fromString(line.left(tab).trimmed(), QKeySequence::PortableText);
        if (ok && !key.isEmpty()) table.append({key, id});
    }
    return table;
}

QList<CAcceleratorDialog::Accel> CAcceleratorDialog::LoadAccelerators(const QString& templateName)
{
    const platform::ResourceModule* module = platform::ResourceModule::current();
    if (!module || templateName.isEmpty()) return {};
    return ParseAccelerators(module->file(QStringLiteral("accelerators/%1.txt").arg(templateName)));
}

bool CAcceleratorDialog::OnInitDialog(bool)
{
    const platform::ResourceModule* module = platform::ResourceModule::current();
    const QByteArray text = module && !m_templateName.isEmpty()
        ? module->file(QStringLiteral("accelerators/%1.txt").arg(m_templateName))
        : QByteArray();
    // A missing or empty file leaves no table, while a file of comments alone leaves an empty one,
    // for which hasAccelerators is still true.
    if (text.isEmpty())
        m_hAccel.reset();
    else
        m_hAccel = ParseAccelerators(text);
    return true;
}

bool CAcceleratorDialog::TranslateAccelerator(QKeyEvent* event)
{
    if (!event || !m_hAccel || (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride))
        return false;
    const QKeySequence pressed(event->keyCombination());
    for (const Accel& a : *m_hAccel) {
        // Only single-chord entries can match, modifiers included, and the first match wins. A
        // ShortcutOverride is claimed here, but the command waits for the KeyPress.
        if (a.key.count() == 1 && a.key[0] == pressed[0]) {
            if (event->type() == QEvent::KeyPress) OnCommand(a.command);
            return true;
        }
    }
    return false;
}

void CAcceleratorDialog::OnCommand(int id)
{
    emit command(id);
}

bool CAcceleratorDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Keys for this dialog's windows reach the table before the control: the dialog's "pre-translation".
    if (event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || (w != this && !isAncestorOf(w))) return QDialog::eventFilter(watched, event);
    // The innermost accelerator dialog of the target decides; the others let it pass.
    for (QWidget* p = w; p && p != this; p = p->parentWidget())
        if (qobject_cast<CAcceleratorDialog*>(p)) return QDialog::eventFilter(watched, event);
    return TranslateAccelerator(static_cast<QKeyEvent*>(event));
}
