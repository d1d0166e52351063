/*
 * Checks that a form view passes its enabled state and its font on to its controls, however deep
 * they sit. The fixture puts the view in a plain holder widget and adds a check box inside an
 * embedded child, so that controls() covers both direct and nested ones. The last test covers
 * creation without a template.
 */
#include "FrameworkTestViews.h"

#include "platform/DialogTemplate.h"

#include <QCheckBox>
#include <QPushButton>
#include <QSlider>

namespace {

class FormView : public WithTestModule
{
protected:
    void SetUp() override
    {
        WithTestModule::SetUp();
        view = qobject_cast<PageForm*>(CreateWindowFromClass(RUNTIME_CLASS(PageForm), &holder, 1, nullptr));
        ASSERT_TRUE(view);
        // A child window embedded in the page, with a control of its own.
        auto* embedded = new QWidget(view->form());
        embedded->setObjectName("embedded");
        check = new QCheckBox("inner", embedded);
        holder.show();
    }
    QList<QWidget*> controls() const
    {
        // The first two are looked up by id in the dialog and are null if not found; the check box
        // is the nested one.
        return {platform::dialogControl<QSlider>(view, 1001), platform::dialogControl<QPushButton>(view, 1002), check};
    }

    QWidget holder;
    PageForm* view = nullptr;
    QCheckBox* check = nullptr;
};

} // namespace

TEST_F(FormView, EnabledStateReachesEveryControl)
{
    for (QWidget* w : controls()) ASSERT_TRUE(w);
    // The page disables one control on its own.
    controls()[1]->setEnabled(false);

    view->setEnabled(false);
    for (QWidget* w : controls()) {
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
        EXPECT_TRUE(w->testAttribute(Qt::WA_Disabled)) << "disabled in its own right";
    }
    view->setEnabled(true);
    // This includes the button the page had disabled itself. Qt alone would leave an explicitly
    // disabled child disabled when its parent is enabled, so the view must enable each control
    // directly.
    for (QWidget* w : controls()) EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();

    // A change that comes from an enclosing window reaches the controls the same way.
    controls()[1]->setEnabled(false);
    holder.setEnabled(false);
    holder.setEnabled(true);
    EXPECT_TRUE(controls()[1]->isEnabled());
}

TEST_F(FormView, SetFontReachesEveryControlButNotTheView)
{
    const QFont before = view->font();
    QFont font("Serif", 19);
    view->SetFont(&font);
    for (QWidget* w : controls()) EXPECT_EQ(w->font().pointSize(), 19);
    EXPECT_EQ(view->font(), before);
    view->SetFont(nullptr);
    // A null font takes the controls back to the application's font.
    for (QWidget* w : controls()) EXPECT_EQ(w->font(), QApplication::font());
}

TEST_F(FormView, MissingTemplateCreatesNoView)
{
    class NoTemplate : public TVisualFormView
    {
    public:
        NoTemplate()
            : TVisualFormView(4242u)
        { }
    } form;
    EXPECT_FALSE(form.Create(&holder, 1, nullptr));
    // The form pointer must stay null after the failure, so callers can test it.
    EXPECT_EQ(form.form(), nullptr);
}
