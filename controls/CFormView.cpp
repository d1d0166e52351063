/*
 * Builds a scrollable view from a dialog template and reports its size changes through a virtual
 * handler. Create loads the form into a host widget, whose size then serves as the scroll size.
 * Until Create succeeds there is no host, so setting scroll sizes does nothing and reading them
 * gives an invalid size.
 */
#include "controls/CFormView.h"

#include "platform/DialogTemplate.h"
#include "platform/ResourceModule.h"

#include <QResizeEvent>

CFormView::CFormView(const QString& templateName)
    : m_templateName(templateName)
{ }

CFormView::CFormView(unsigned templateId)
    : m_templateName(QString::number(templateId))
{ }

bool CFormView::Create(QWidget* parent, unsigned id, CCreateContext*)
{
    const platform::ResourceModule* module = platform::ResourceModule::current();
    if (!module || m_templateName.isEmpty()) return false;
    bool numeric = false;
    // A name that is all digits, as the id constructor makes, is looked up by number; other names
    // select a file under "dialogs/".
    const unsigned templateId = m_templateName.toUInt(&numeric);
    const QByteArray ui
        = numeric ? module->dialogTemplate(templateId) : module->file("dialogs/" + m_templateName + ".ui");
    if (ui.isEmpty()) return false;
    auto* host = new QWidget;
    QWidget* form = platform::loadDialogTemplate(ui, host);
    if (!form) {
        delete host;
        return false;
    }
    // Members are set only once the form has loaded, so a failed Create leaves them unchanged.
    m_host = host;
    m_form = form;
    m_nID = id;
    setWidgetResizable(false);
    setWidget(host);
    setParent(parent);
    show();
    return true;
}

void CFormView::SetScrollSizes(int, QSize total, QSize, QSize)
{
    // Negative sides are raised to 0.
    if (m_host) m_host->resize(total.expandedTo(QSize(0, 0)));
}

QSize CFormView::GetTotalSize() const
{
    return m_host ? m_host->size() : QSize();
}

void CFormView::OnSize(unsigned, int, int) { }

void CFormView::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    // The size message carries the client area, which leaves out the scroll bars.
    const QSize client = viewport()->size();
    OnSize(SIZE_RESTORED, client.width(), client.height());
}
