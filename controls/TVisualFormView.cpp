#include "controls/TVisualFormView.h"

#include <QApplication>
#include <QEvent>

TVisualFormView::TVisualFormView(const QString& templateName)
    : CFormView(templateName)
{ }

TVisualFormView::TVisualFormView(unsigned templateId)
    : CFormView(templateId)
{ }

void TVisualFormView::SetFont(const QFont* font)
{
    const QFont f = font ? *font : QApplication::font();
    for (QWidget* w : findChildren<QWidget*>()) w->setFont(f);
}

void TVisualFormView::OnEnable(bool enable)
{
    // Every descendant follows the view, so a disabled page cannot be edited through a control that was
    // enabled on its own, and enabling the page enables them all again.
    for (QWidget* w : findChildren<QWidget*>()) w->setEnabled(enable);
}

void TVisualFormView::changeEvent(QEvent* event)
{
    CFormView::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) OnEnable(isEnabled());
}
