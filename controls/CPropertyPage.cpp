/*
 * Carries a page from its template through the sheet's notifications. Caption, icon and size can
 * be had before the controls exist, because ReadDialogTemplateInfo parses the template's XML
 * without building it. CreatePage loads the controls and runs OnInitDialog, which writes the
 * members out; OnKillActive reads them back, and later activations write them again. The sheet
 * drives that order, and the page reaches it through m_pSheet, which is null while it belongs to
 * none.
 */
#include "controls/CPropertyPage.h"

#include "controls/CPropertySheet.h"
#include "controls/ResUtils.h"
#include "platform/DialogTemplate.h"
#include "platform/ResourceModule.h"

#include <QXmlStreamReader>

// With no module, id 0 or an empty template, found stays false; a template lacking a title or a
// full geometry still counts as found.
DialogTemplateInfo ReadDialogTemplateInfo(unsigned templateId)
{
    DialogTemplateInfo info;
    const platform::ResourceModule* module = platform::ResourceModule::current();
    if (!module || templateId == 0) return info;
    const QByteArray ui = module->dialogTemplate(templateId);
    if (ui.isEmpty()) return info;
    info.found = true;
    // Only the top-level widget's own properties count: depth 2 below <ui>.
    QXmlStreamReader xml(ui);
    // Counts the open elements: ui is 1, the top widget 2, its property 3, string or rect 4, width
    // or height 5.
    int depth = 0;
    QString property;
    int width = -1, height = -1;
    QString field;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            const auto name = xml.name();
            // skipCurrentElement and readElementText also consume the end tag, so no EndElement
            // follows to lower depth and those branches lower it themselves.
            if (depth == 3 && name == QLatin1String("property"))
                property = xml.attributes().value(QLatin1String("name")).toString();
            else if (depth == 3 && (name == QLatin1String("widget") || name == QLatin1String("layout")))
                xml.skipCurrentElement(), --depth;
            else if (depth == 4 && property == QLatin1String("windowTitle") && name == QLatin1String("string"))
                info.title = xml.readElementText(), --depth;
            else if (depth == 5 && property == QLatin1String("geometry"))
                field = name.toString();
        } else if (token == QXmlStreamReader::Characters && depth == 5 && property == QLatin1String("geometry")) {
            if (field == QLatin1String("width")) width = xml.text().toInt();
            if (field == QLatin1String("height")) height = xml.text().toInt();
        } else if (token == QXmlStreamReader::EndElement) {
            if (depth == 3) property.clear();
            --depth;
        }
    }
    // Unless both parts were seen, size stays the invalid QSize that sizeHint and minimumSizeHint
    // test for.
    if (width >= 0 && height >= 0) info.size = QSize(width, height);
    return info;
}

CPropertyPage::CPropertyPage(unsigned templateId, unsigned captionId)
    : QWidget(nullptr)
    , CDataExchangeWnd(this)
    , m_nIDTemplate(templateId)
    , m_nIDCaption(captionId)
{ }

CPropertyPage::~CPropertyPage()
{
    // Leave the sheet while the page is still whole, so it never works with a page half gone.
    if (m_pSheet) m_pSheet->RemovePage(this);
}

QString CPropertyPage::GetCaption() const
{
    if (m_psp.dwFlags & PSP_USETITLE) return m_psp.pszTitle;
    if (m_nIDCaption) return ResUtils::LoadString(m_nIDCaption);
    if (m_bCreated) return windowTitle();
    return ReadDialogTemplateInfo(m_nIDTemplate).title;
}

QIcon CPropertyPage::GetIcon() const
{
    if (m_psp.dwFlags & PSP_USEHICON) return m_psp.hIcon;
    if (m_psp.dwFlags & PSP_USEICONID) return ResUtils::LoadIcon(m_psp.pszIcon, 16, 16, 0);
    return QIcon();
}

QSize CPropertyPage::GetTemplateSize() const
{
    return ReadDialogTemplateInfo(m_nIDTemplate).size;
}

bool CPropertyPage::CreatePage()
{
    if (m_bCreated) return true;
    if (m_nIDTemplate && !platform::loadDialogTemplate(m_nIDTemplate, this)) {
        qWarning("property page: no dialog template %u", m_nIDTemplate);
        return false;
    }
    // Set before RunInitDialog, so a CreatePage call made from OnInitDialog returns at once. A
    // failed load leaves it false, and the next call tries again.
    m_bCreated = true;
    RunInitDialog();
    return true;
}

void CPropertyPage::SetModified(bool changed)
{
    m_bChanged = changed;
    if (m_pSheet) m_pSheet->UpdateApplyButton();
}

bool CPropertyPage::OnInitDialog()
{
    UpdateData(false);
    return true;
}

bool CPropertyPage::OnSetActive()
{
    // The first activation follows CreatePage, whose OnInitDialog has already written the members.
    if (m_bFirstSetActive)
        m_bFirstSetActive = false;
    else
        UpdateData(false);
    return true;
}

bool CPropertyPage::OnKillActive()
{
    return UpdateData(true);
}

void CPropertyPage::OnOK() { }

void CPropertyPage::OnCancel() { }

bool CPropertyPage::OnApply()
{
    OnOK();
    return true;
}

void CPropertyPage::OnReset()
{
    OnCancel();
}

bool CPropertyPage::OnQueryCancel()
{
    return true;
}

QSize CPropertyPage::sizeHint() const
{
    // The template is parsed once for both hints; an invalid size is remembered too.
    if (!m_templateSize) m_templateSize = GetTemplateSize();
    if (!m_templateSize->isValid()) return QWidget::sizeHint();
    return m_bCreated ? QWidget::sizeHint().expandedTo(*m_templateSize) : *m_templateSize;
}

QSize CPropertyPage::minimumSizeHint() const
{
    if (!m_templateSize) m_templateSize = GetTemplateSize();
    if (!m_templateSize->isValid()) return QWidget::minimumSizeHint();
    return m_bCreated ? QWidget::minimumSizeHint().expandedTo(*m_templateSize) : *m_templateSize;
}
