/*
 * Opens one settings topic inside a property sheet, a dialog or a framework-made view, and lets a
 * test drive all three through the same interface. openPage, openDialog and openView build the
 * host and hand back an Opened, which holds that host for as long as the test keeps the pointer.
 * Tests then read and change controls by id through topic(), which each host maps to the widget
 * that holds the controls, and finish with commit() or cancel().
 */
#pragma once
// A settings topic opened in each of its hosts (a page in a sheet, a dialog, a view in a frame), for the tests
// of the libraries that have topics.

#include "controls/CPropertySheet.h"
#include "controls/FrameView.h"

#include <QAbstractButton>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <memory>

namespace topictest {

// One opened form of a topic.
class Opened
{
public:
    virtual ~Opened() = default;
    virtual QWidget* topic() const = 0;
    virtual void commit() = 0;
    virtual void cancel() = 0;
    virtual bool shown() const = 0;
    // Loads the topic again from its record.
    virtual void initialUpdate() = 0;

    // The id must belong to a widget of type W inside topic(). Otherwise the failure names the id
    // and the result is null.
    template<class W = QWidget> W* control(int id) const
    {
        auto* w = qobject_cast<W*>(GetDlgItem(topic(), id));
        EXPECT_TRUE(w) << "control " << id;
        return w;
    }
    bool checked(int id) const { return control<QAbstractButton>(id)->isChecked(); }
    bool enabled(int id) const { return control(id)->isEnabled(); }
    // isHidden() looks at the control's own state, so a control counts as visible here even while
    // its window is not on the screen; isVisible() would need its parents shown too.
    bool visible(int id) const { return !control(id)->isHidden(); }
    QLineEdit* edit(int id) const { return control<QLineEdit>(id); }
    QString text(int id) const { return edit(id)->text(); }
    void setText(int id, const QString& text) const { control<QLineEdit>(id)->setText(text); }
    void click(int id) const { control<QAbstractButton>(id)->click(); }
};

template<class Page> class OpenedPage : public Opened
{
public:
    template<class... Args>
    explicit OpenedPage(Args&&... args)
        : page(new Page(std::forward<Args>(args)...))
    {
        sheet.AddPage(page);
        sheet.Create();
    }
    // The body runs before the sheet member is destroyed, so the page goes while its sheet still
    // exists.
    ~OpenedPage() override { delete page; }
    QWidget* topic() const override { return page; }
    void commit() override { sheet.PressButton(CPropertySheet::PSBTN_APPLYNOW); }
    void cancel() override { sheet.PressButton(CPropertySheet::PSBTN_CANCEL); }
    bool shown() const override { return sheet.isVisible(); }
    void initialUpdate() override { page->OnInitialUpdate(); }

    CPropertySheet sheet {QStringLiteral("Settings")};
    Page* page;
};

template<class Dialog> class OpenedDialog : public Opened
{
public:
    template<class... Args>
    explicit OpenedDialog(Args&&... args)
        : dialog(std::forward<Args>(args)...)
    {
        EXPECT_TRUE(dialog.Create());
        dialog.show();
    }
    // In a const function the dialog is const, while callers need a widget they can click and
    // fill.
    QWidget* topic() const override { return const_cast<Dialog*>(&dialog); }
    void commit() override { click(DlgId::IDOK); }
    void cancel() override { click(DlgId::IDCANCEL); }
    bool shown() const override { return dialog.isVisible(); }
    void initialUpdate() override { dialog.OnInitialUpdate(); }

    Dialog dialog;
};

// Made by the framework from the view's class, in a frame window.
template<class View> class OpenedView : public Opened
{
public:
    OpenedView()
    {
        frame.resize(800, 700);
        CCreateContext context;
        // The framework makes the view from its runtime class, so View gets no constructor
        // arguments and openView() takes none.
        context.m_pNewViewClass = RUNTIME_CLASS(View);
        view = qobject_cast<View*>(frame.CreateView(&context));
        EXPECT_TRUE(view);
        frame.show();
    }
    QWidget* topic() const override { return view; }
    void commit() override { click(DlgId::IDOK); }
    void cancel() override
    {
        if (view) view->OnCancel();
    }
    bool shown() const override { return view && view->isVisible(); }
    void initialUpdate() override { view->OnInitialUpdate(); }

    CFrameWnd frame;
    View* view = nullptr;
};

template<class Page, class... Args> std::unique_ptr<Opened> openPage(Args&&... args)
{
    return std::make_unique<OpenedPage<Page>>(std::forward<Args>(args)...);
}
template<class Dialog, class... Args> std::unique_ptr<Opened> openDialog(Args&&... args)
{
    return std::make_unique<OpenedDialog<Dialog>>(std::forward<Args>(args)...);
}
template<class View> std::unique_ptr<Opened> openView()
{
    return std::make_unique<OpenedView<View>>();
}

} // namespace topictest
