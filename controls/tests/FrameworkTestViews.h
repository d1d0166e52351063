#pragma once
// Small views, forms and tab windows for the tests of the tab window, the framework, the splitter and the
// form views.
#include "controls/CFormViewWithCheckScrollBars.h"
#include "controls/FrameView.h"
#include "controls/TTabWnd.h"
#include "controls/TVisualFormView.h"
#include "platform/ResourceModule.h"
#include "testsupport/TestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <memory>

class SmallView : public CView
{
    Q_OBJECT
public:
    Q_INVOKABLE SmallView() = default;
    int keys = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        ++keys;
        event->accept();
    }
};

class OtherView : public CView
{
    Q_OBJECT
public:
    Q_INVOKABLE OtherView() = default;
};

// A view whose window cannot be made.
class BrokenView : public CView
{
    Q_OBJECT
public:
    Q_INVOKABLE BrokenView() = default;
    bool Create(QWidget*, unsigned, CCreateContext*) override { return false; }
};

// A page form: a slider and a push button.
class PageForm : public TVisualFormView
{
    Q_OBJECT
public:
    Q_INVOKABLE PageForm()
        : TVisualFormView(1000u)
    { }
};

// A large form (400 x 300) whose scroll bars can be switched.
class LargeForm : public CFormViewWithCheckScrollBars
{
    Q_OBJECT
public:
    Q_INVOKABLE LargeForm()
        : CFormViewWithCheckScrollBars(3100u)
    { }
};

// A tab window that refuses changes while veto is set.
class VetoTabWnd : public TTabWnd
{
    Q_OBJECT
public:
    Q_INVOKABLE VetoTabWnd() = default;
    bool veto = false;
    int changes = 0;
    bool CanSetActivePane(QWidget*, QWidget*) override { return !veto; }
    void OnSetActivePane(QWidget*, QWidget*) override { ++changes; }
};

// The test language module is the current one while a fixture of this kind runs.
class WithTestModule : public ::testing::Test
{
protected:
    void SetUp() override
    {
        module = platform::ResourceModule::open(testsupport::binaryDir() + "/TestResource.rcc");
        ASSERT_TRUE(module);
        platform::ResourceModule::setCurrent(module.get());
    }
    void TearDown() override { platform::ResourceModule::setCurrent(nullptr); }

    std::unique_ptr<platform::ResourceModule> module;
};

inline void click(QWidget* w, QPoint p, Qt::MouseButton button = Qt::LeftButton)
{
    QMouseEvent press(QEvent::MouseButtonPress, p, w->mapToGlobal(p), button, button, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, p, w->mapToGlobal(p), button, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

inline void pressKey(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(w, &press);
}
