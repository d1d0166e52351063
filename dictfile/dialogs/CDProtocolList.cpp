/*
 * Shows a protocol list in a modal dialog. DoModal hands GuiBridge a callback that builds the
 * controls and then runs the dialog; a failed build counts as cancel. The rows come from the
 * IProtocolList through refresh, which does nothing while the list control or the source is null.
 */
#include "dictfile/dialogs/CDProtocolList.h"

#include "controls/CListCtrl2.h"
#include "dictfile/dialogs/IProtocolList.h"
#include "platform/DialogTemplate.h"
#include "platform/GuiBridge.h"
#include "platform/MessageCodes.h"
#include "platform/ResourceModule.h"

CDProtocolList::CDProtocolList(IProtocolList* list, QWidget* parent)
    : QDialog(parent)
    , m_pList(list)
{ }

CDProtocolList::~CDProtocolList() = default;

bool CDProtocolList::OnInitDialog()
{
    if (!platform::loadDialogTemplate(IDD, this)) return false;
    if (!m_hIcon.isNull()) setWindowIcon(m_hIcon);
    m_list = new CListCtrl2(QStringLiteral("ProtocolList"));
    // Without a successful attachment the control has no parent to delete it, and the null pointer
    // keeps refresh away from it.
    if (!SubclassDlgItem(m_list, IDC_LIST, this)) {
        delete m_list;
        m_list = nullptr;
        return false;
    }
    QList<QIcon> images;
    platform::ResourceModule* module = platform::ResourceModule::current();
    // The order fixes the image indexes; without a resource module null icons hold the two places.
    for (unsigned id : {unsigned(IDI_OK), unsigned(IDI_FAILED)})
        images << (module ? QIcon(module->iconPath(id)) : QIcon());
    m_list->SetImageList(images);
    m_list->setIconSize(QSize(16, 16));
    refresh();
    return true;
}

int CDProtocolList::DoModal()
{
    platform::Prompt prompt
        = platform::Prompt::chooser(QStringLiteral("CDProtocolList"), {platform::IDCANCEL}, platform::IDCANCEL);
    return platform::GuiBridge::ask(prompt, [this] { return OnInitDialog() ? exec() : platform::IDCANCEL; });
}

void CDProtocolList::refresh()
{
    if (m_list && m_pList) m_pList->fillListCtrl(*m_list, m_nParam);
}
