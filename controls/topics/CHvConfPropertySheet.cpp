/*
 * Keeps a list of owned pages beside the sheet's own and takes care of their removal and deletion.
 * AddNewPage enters a page in both; the destructor empties the sheet first and then the list.
 */
#include "controls/topics/CHvConfPropertySheet.h"

CHvConfPropertySheet::_Page::~_Page()
{
    // The pointer is null if the page was deleted elsewhere, and the delete then does nothing.
    delete m_pPage.data();
    m_pPage = nullptr;
}

CHvConfPropertySheet::CHvConfPropertySheet(const QString& caption, QWidget* parent, unsigned selectPage)
    : CPropertySheet(caption, parent, int(selectPage))
{ }

CHvConfPropertySheet::~CHvConfPropertySheet()
{
    // Out of the sheet first, the active page last, so that no page is built only to be deleted.
    CPropertyPage* active = IsWindowCreated() ? GetActivePage() : nullptr;
    // Entries whose page has already gone are skipped.
    for (const auto& owned : m_pages)
        if (owned->page() && owned->page() != active) RemovePage(owned->page());
    if (active) RemovePage(active);
    // Then deleted in the order added.
    for (auto& owned : m_pages) owned.reset();
    m_pages.clear();
}

void CHvConfPropertySheet::AddNewPage(CPropertyPage* page)
{
    if (!page) return;
    // A second entry for the same page would make two owners of it.
    for (const auto& owned : m_pages)
        if (owned->page() == page) return;
    AddPage(page);
    m_pages.push_back(std::make_unique<_Page>(page));
}

void CHvConfPropertySheet::showEvent(QShowEvent* event)
{
    // Raised only after the base class has handled the show event.
    CPropertySheet::showEvent(event);
    raise();
    activateWindow();
}

CHVConfPropertyPage::CHVConfPropertyPage(unsigned captionId, QWidget* parent, unsigned selectPage)
    : CPropertySheet(captionId, parent, int(selectPage))
{ }

CHVConfPropertyPage::CHVConfPropertyPage(const QString& caption, QWidget* parent, unsigned selectPage)
    : CPropertySheet(caption, parent, int(selectPage))
{ }
