/*
 * Makes windows from run-time classes and hosts them in frames. CreateView checks that the context
 * names a view class, lets CreateWindowFromClass build, create and initialise the view, and then
 * makes it the central widget. It does not activate the view, which is left to SetActiveView.
 */
#include "controls/FrameView.h"

#include "controls/CFormView.h"

#include <QMdiSubWindow>

bool IsKindOf(const QObject* object, const CRuntimeClass* cls)
{
    return object && cls && object->metaObject()->inherits(cls);
}

bool IsViewClass(const CRuntimeClass* cls)
{
    return cls && (cls->inherits(&CView::staticMetaObject) || cls->inherits(&CFormView::staticMetaObject));
}

bool IsView(const QObject* object)
{
    return object && IsViewClass(object->metaObject());
}

CFrameWnd* GetParentFrame(const QWidget* w)
{
    for (QWidget* p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget())
        if (auto* frame = qobject_cast<CFrameWnd*>(p)) return frame;
    return nullptr;
}

QWidget* CreateWindowFromClass(const CRuntimeClass* cls, QWidget* parent, unsigned id, CCreateContext* context)
{
    if (!cls || !cls->inherits(&QWidget::staticMetaObject)) return nullptr;
    // A class without an invokable constructor gives null, which the cast passes on and delete
    // accepts. The QWidget check above is what makes the later static_cast valid.
    QObject* object = cls->newInstance();
    auto* wnd = dynamic_cast<CCreatableWnd*>(object);
    if (!wnd || !wnd->Create(parent, id, context)) {
        delete object;
        return nullptr;
    }
    auto* w = static_cast<QWidget*>(object);
    if (auto* view = qobject_cast<CView*>(w))
        view->OnInitialUpdate();
    else if (auto* form = qobject_cast<CFormView*>(w))
        form->OnInitialUpdate();
    return w;
}

CView::CView() = default;

bool CView::Create(QWidget* parent, unsigned id, CCreateContext*)
{
    m_nID = id;
    setParent(parent);
    setFocusPolicy(Qt::StrongFocus);
    // Qt hides a widget when its parent changes, so it has to be shown after setParent.
    show();
    return true;
}

CFrameWnd::CFrameWnd(QWidget* parent)
    : QMainWindow(parent)
{
    // Inside a multiple-document area the frame is a child widget, not a window of its own.
    if (parent) setWindowFlags(Qt::Widget);
}

QWidget* CFrameWnd::CreateView(CCreateContext* context, unsigned id)
{
    if (!context) return nullptr;
    if (!IsViewClass(context->m_pNewViewClass)) return nullptr;
    QWidget* view = CreateWindowFromClass(context->m_pNewViewClass, this, id, context);
    if (!view) return nullptr;
    setCentralWidget(view);
    return view;
}

void CFrameWnd::SetActiveView(QWidget* view, bool notify)
{
    QWidget* previous = m_pViewActive;
    // Stored before the focus moves and the signal goes out, so that handlers already see the new
    // view. Being a QPointer, it turns null when the view is destroyed.
    m_pViewActive = view;
    if (!notify) return;
    if (view && view->isEnabled()) view->setFocus(Qt::OtherFocusReason);
    emit activeViewChanged(view, previous);
}

bool CFrameWnd::IsMDIChild() const
{
    for (QWidget* p = parentWidget(); p; p = p->parentWidget())
        if (qobject_cast<QMdiSubWindow*>(p)) return true;
    return false;
}

void CFrameWnd::RecalcLayout(bool)
{
    if (QWidget* client = centralWidget()) client->updateGeometry();
}
