#pragma once
// Frames, views, run-time classes and creation contexts of the window classes built from descriptions.
//
// A run-time class is the QMetaObject of a QWidget subclass with an invokable constructor that takes no
// argument; "is kind of" is QMetaObject::inherits. A view is a CView (a plain widget) or a CFormView (a
// scroll area over a dialog template); both are made by CreateViewFromClass and then create their window
// with Create. A frame is a QMainWindow that knows its active view.
#include <QMainWindow>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

using CRuntimeClass = QMetaObject;
#define RUNTIME_CLASS(cls) (&cls::staticMetaObject)

class CFrameWnd;

// The id of the first pane of a frame or splitter; a splitter's cells count on from it.
constexpr unsigned AFX_IDW_PANE_FIRST = 0xE900;

struct CCreateContext
{
    const CRuntimeClass* m_pNewViewClass = nullptr;
    CFrameWnd* m_pCurrentFrame = nullptr;
    QWidget* m_pLastView = nullptr;
};

// True when object's class is cls or derives from it.
bool IsKindOf(const QObject* object, const CRuntimeClass* cls);
// True for the classes of views (CView, CFormView and their subclasses).
bool IsViewClass(const CRuntimeClass* cls);
bool IsView(const QObject* object);
// The nearest ancestor of w (w excluded) that is a frame window, or null.
CFrameWnd* GetParentFrame(const QWidget* w);

// A window class that the framework can make from its run-time class: views and tab windows.
class CCreatableWnd
{
public:
    virtual ~CCreatableWnd() = default;
    // Creates the window as a child of parent; false leaves it unusable (the caller deletes it).
    virtual bool Create(QWidget* parent, unsigned id, CCreateContext* context) = 0;
};

// Makes an object of class cls and creates its window as a child of parent with this id; a view then gets
// its initial update. Null when the class has no invokable constructor, is no creatable window, or the
// window cannot be created.
QWidget* CreateWindowFromClass(const CRuntimeClass* cls, QWidget* parent, unsigned id, CCreateContext* context);

class CView : public QWidget, public CCreatableWnd
{
    Q_OBJECT
public:
    Q_INVOKABLE CView();
    bool Create(QWidget* parent, unsigned id, CCreateContext* context) override;
    virtual void OnInitialUpdate() { }
    unsigned GetDlgCtrlID() const { return m_nID; }

private:
    unsigned m_nID = 0;
};

class CFrameWnd : public QMainWindow
{
    Q_OBJECT
public:
    explicit CFrameWnd(QWidget* parent = nullptr);

    // Creates the view that context names as the frame's client; null when that fails.
    QWidget* CreateView(CCreateContext* context, unsigned id = AFX_IDW_PANE_FIRST);
    void SetActiveView(QWidget* view, bool notify = true);
    QWidget* GetActiveView() const { return m_pViewActive; }
    // A frame inside a multiple-document area is a child frame; Ctrl+Tab belongs to that area then.
    bool IsMDIChild() const;
    void RecalcLayout(bool notify = true);

signals:
    void activeViewChanged(QWidget* view, QWidget* previous);

private:
    QPointer<QWidget> m_pViewActive;
};
