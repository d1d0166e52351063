/*
 * Builds a dialog's controls from a template and lays the dialog over the rectangle of a
 * placeholder control. Create loads the form, runs OnInitDialog and only then takes its final
 * geometry; initialisation, resizing and the end of Create each call OnRecalcLayout, which a
 * derived class supplies. The form is the parent of the template's controls, so enabling and
 * repainting walk its children through controlsParent.
 */
#include "controls/CChildDialog.h"

#include "base/CManageState.h"
#include "platform/DialogTemplate.h"
#include "platform/ResourceModule.h"

#include <QKeyEvent>

CChildDialog::CChildDialog() = default;

QWidget* CChildDialog::controlsParent() const
{
    // Until a template is loaded there is no form and the dialog itself stands in, so callers get
    // a usable parent at any time.
    return m_form ? m_form : const_cast<CChildDialog*>(this);
}

bool CChildDialog::Create(QWidget* placeholder, quint32, quint32 templateId)
{
    CManageState state(m_bManageState);
    m_hWndPlaceholder = placeholder;
    // Only the low 16 bits name the template: 0x10081 selects 0x81.
    const unsigned id = templateId & 0xFFFF;
    setTemplateName(QString::number(id));
    const platform::ResourceModule* module = platform::ResourceModule::current();
    const QByteArray ui = module && id ? module->dialogTemplate(id) : QByteArray();
    if (!placeholder) {
        if (templateId == 0 || ui.isEmpty()) return false;
        m_form = platform::loadDialogTemplate(ui, this);
        if (!m_form) return false;
        OnInitDialog(true);
        return true;
    }
    QWidget* parent = placeholder->parentWidget();
    QRect target;
    if (parent) {
        target = placeholder->geometry();
        placeholder->hide();
        placeholder->lower();
    } else {
        // A placeholder without a parent becomes the parent itself, and the dialog fills its inner
        // rectangle from (0, 0).
        parent = placeholder;
        target = placeholder->rect();
    }
    if (ui.isEmpty()) return false;
    // setParent hides the widget and embeds it as a plain child, hence the show() at the end.
    setParent(parent, Qt::Widget);
    m_form = platform::loadDialogTemplate(ui, this);
    if (!m_form) return false;
    if (placeholder->property("group").toBool()) setProperty("group", true);
    OnInitDialog(true);
    setGeometry(target);
    // Qt holds back the resize event of a hidden widget until it is shown, so the layout for the
    // final size is asked for here.
    OnRecalcLayout();
    show();
    return true;
}

bool CChildDialog::OnInitDialog(bool callBase)
{
    CManageState state(m_bManageState);
    CAcceleratorDialog::OnInitDialog(callBase);
    OnRecalcLayout();
    return true;
}

void CChildDialog::resizeEvent(QResizeEvent* event)
{
    CManageState state(m_bManageState);
    CAcceleratorDialog::resizeEvent(event);
    OnRecalcLayout();
}

void CChildDialog::keyPressEvent(QKeyEvent* event)
{
    // Enter and Escape would end a dialog; an embedded one stays.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape: event->accept(); return;
    default: CAcceleratorDialog::keyPressEvent(event);
    }
}

bool CChildDialog::DestroyWindow()
{
    CManageState state(m_bManageState);
    if (m_hWndPlaceholder) m_hWndPlaceholder->show();
    hide();
    if (m_bAutoDelete) deleteLater();
    return true;
}

bool CChildDialog::EnableWindow(bool enable)
{
    CManageState state(m_bManageState);
    m_bEnabled = enable;
    for (QObject* child : controlsParent()->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w || w->isWindow()) continue;
        // Disabling hits each child directly, while enabling goes through OnEnableSubWindow, where
        // a derived class can keep single controls disabled.
        if (!enable)
            w->setEnabled(false);
        else
            OnEnableSubWindow(w);
    }
    OnEnableSelf(enable);
    return true;
}

void CChildDialog::OnEnableSelf(bool enable)
{
    setEnabled(enable);
}

void CChildDialog::OnEnableSubWindow(QWidget* subWindow)
{
    CManageState state(m_bManageState);
    subWindow->setEnabled(true);
}

void CChildDialog::Invalidate(bool, bool children)
{
    update();
    if (!children) return;
    for (QObject* child : controlsParent()->children())
        if (auto* w = qobject_cast<QWidget*>(child)) w->update();
}

bool CChildDialog::TranslateAccelerator(QKeyEvent* event)
{
    CManageState state(m_bManageState);
    // If the outer dialog hands the key back to this one, the flag answers false and ends the
    // loop.
    if (m_bInTranslate) return false;
    m_bInTranslate = true;
    bool done = CAcceleratorDialog::TranslateAccelerator(event);
    if (!done) {
        for (QWidget* p = parentWidget(); p; p = p->parentWidget()) {
            // Only the nearest enclosing accelerator dialog is asked; when that is a child dialog
            // too, it asks further out itself.
            if (auto* outer = qobject_cast<CAcceleratorDialog*>(p)) {
                done = outer->TranslateAccelerator(event);
                break;
            }
        }
    }
    m_bInTranslate = false;
    return done;
}
