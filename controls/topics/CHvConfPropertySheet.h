#pragma once
// The sheet that shows a recorder's configuration pages. It owns the pages added with AddNewPage, any
// number of them (one per author section of a card, which another tool may have written with many), and
// deletes them in the order they were added when it ends, shown or not. On opening it comes to the top of
// the window order (the ordinary order, not the always-on-top band). The sheet has no Help button.
#include "controls/CPropertySheet.h"

#include <QPointer>

#include <memory>
#include <vector>

class CHvConfPropertySheet : public CPropertySheet
{
    Q_OBJECT
public:
    // Owns one page; deletes it when it ends while it still holds it.
    class _Page
    {
    public:
        explicit _Page(CPropertyPage* page = nullptr)
            : m_pPage(page)
        { }
        _Page(const _Page&) = delete;
        _Page& operator=(const _Page&) = delete;
        virtual ~_Page();
        CPropertyPage* page() const { return m_pPage; }

    private:
        QPointer<CPropertyPage> m_pPage;
    };

    CHvConfPropertySheet(const QString& caption, QWidget* parent = nullptr, unsigned selectPage = 0);
    ~CHvConfPropertySheet() override;

    // Adds a page made with new; the sheet owns it from now on. A null page or one added before is ignored.
    void AddNewPage(CPropertyPage* page);
    int GetNewPageCount() const { return int(m_pages.size()); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::vector<std::unique_ptr<_Page>> m_pages;
};

// A plain sheet that adds nothing but its constructors.
class CHVConfPropertyPage : public CPropertySheet
{
    Q_OBJECT
public:
    CHVConfPropertyPage(unsigned captionId, QWidget* parent = nullptr, unsigned selectPage = 0);
    CHVConfPropertyPage(const QString& caption, QWidget* parent = nullptr, unsigned selectPage = 0);
};
