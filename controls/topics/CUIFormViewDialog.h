#pragma once
// The form-view host of a settings topic: a view of a client's tabbed main window on the topic's template,
// made by the tabbed view framework from the view's class. It loads the topic on its initial update and
// commits it on every OK; nothing closes, and its Cancel button is hidden.
//
// CUIFormViewDialogT (over TVisualFormView) hosts every topic view; CUIFormViewDialogC is the same over the
// plain form view. A final view class carries Q_OBJECT and a Q_INVOKABLE constructor without arguments.
#include "controls/CDataExchange.h"
#include "controls/CFormView.h"
#include "controls/TVisualFormView.h"
#include "controls/topics/TopicGuard.h"

#include <QAbstractButton>
#include <QLayout>
#include <QTimer>

template<class T> class CUIFormViewDialog : public T, public CDataExchangeWnd
{
public:
    ~CUIFormViewDialog() override = default;

    // Loads the template, then connects OK and Cancel and the topic's handlers.
    bool Create(QWidget* parent, unsigned id, CCreateContext* context) override
    {
        if (!T::Create(parent, id, context)) return false;
        if (auto* ok = qobject_cast<QAbstractButton*>(GetDlgItem(DlgId::IDOK)))
            QObject::connect(ok, &QAbstractButton::clicked, this, [this] { topics::RunGuarded([this] { OnOK(); }); });
        if (auto* cancel = qobject_cast<QAbstractButton*>(GetDlgItem(DlgId::IDCANCEL)))
            QObject::connect(
                cancel, &QAbstractButton::clicked, this, [this] { topics::RunGuarded([this] { OnCancel(); }); });
        topics::RunGuarded([this] { ConnectHandlers(); });
        return true;
    }

    // Loads the topic, and fits the frame to the form once the view has its place in the frame's layout (the
    // framework places a view after making it). A topic view always lives in a frame window.
    void OnInitialUpdate() override
    {
        topics::RunGuarded([this] { OnInitDialog(); });
        QTimer::singleShot(0, this, [this] {
            if (CFrameWnd* frame = GetParentFrame(this)) {
                frame->RecalcLayout(true);
                ResizeParentToFit(frame);
            }
        });
    }

    // Hides the template's Cancel button; OK stays.
    virtual bool OnInitDialog()
    {
        if (QWidget* cancel = GetDlgItem(DlgId::IDCANCEL)) cancel->hide();
        return true;
    }
    virtual void OnOK() { }
    virtual void OnCancel() { }
    virtual bool OnApply() { return true; }
    virtual bool OnKillActive() { return UpdateData(true); }

    QWidget* GetDlgItem(int id) const { return ::GetDlgItem(this, id); }

protected:
    // The second argument is not used.
    explicit CUIFormViewDialog(unsigned templateId)
        : T(templateId)
        , CDataExchangeWnd(this)
    { }
    CUIFormViewDialog(unsigned templateId, QWidget*)
        : CUIFormViewDialog(templateId)
    { }
    CUIFormViewDialog(unsigned templateId, unsigned)
        : CUIFormViewDialog(templateId)
    { }
    CUIFormViewDialog(unsigned templateId, int)
        : CUIFormViewDialog(templateId)
    { }

    // Connects the topic's commands and notifications to its handlers, once, after its controls exist.
    virtual void ConnectHandlers() { }

private:
    // The frame takes the size at which the view shows the whole form.
    void ResizeParentToFit(CFrameWnd* frame)
    {
        if (frame->layout()) frame->layout()->activate();
        const QSize total = this->GetTotalSize();
        if (!total.isValid()) return;
        const QSize view = this->viewport()->size();
        frame->resize(frame->size() + (total - view));
        if (frame->layout()) frame->layout()->activate();
    }
};

using CUIFormViewDialogT = CUIFormViewDialog<TVisualFormView>;
using CUIFormViewDialogC = CUIFormViewDialog<CFormView>;

extern template class CUIFormViewDialog<TVisualFormView>;
extern template class CUIFormViewDialog<CFormView>;
