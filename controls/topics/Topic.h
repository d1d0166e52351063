#pragma once
// What a settings topic is: its fields, their exchange with the controls and its rules, without a window of
// its own. Its host (CUIBase<T>) binds it to the window and runs its load, commit, check and cancel inside the
// hosts' guard; see CUIBase.h for the order.
#include "controls/CDataExchange.h"
#include "controls/topics/TopicGuard.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <type_traits>
#include <utility>

template<class T> class CUIBase;

namespace topics {

class Topic
{
public:
    enum class Host { Page, Dialog, View };

    Topic(const Topic&) = delete;
    Topic& operator=(const Topic&) = delete;

protected:
    Topic() = default;
    virtual ~Topic() = default;

    // The fields and the controls, both ways.
    virtual void DoDataExchange(CDataExchange* pDX) { Q_UNUSED(pDX); }
    // The texts the topic keeps, the record and the members from it; the host writes them into the controls.
    virtual void Load() { }
    // The controls that depend on the loaded members.
    virtual void Loaded() { }
    // The topic's rules beyond the exchange, after the controls were read; false keeps the form.
    virtual bool Check() { return true; }
    // The members into the record; false keeps the form as it is.
    virtual bool Commit() { return true; }
    virtual void Cancel() { }
    // Connects the commands and notifications, once, after the controls exist.
    virtual void ConnectHandlers() { }

    // The window.
    QWidget* Window() const { return m_pWindow; }
    Host HostKind() const { return m_host; }
    QWidget* GetDlgItem(int id) const { return ::GetDlgItem(m_pWindow, id); }
    template<class W> W* Control(int id) const { return qobject_cast<W*>(GetDlgItem(id)); }
    bool UpdateData(bool saveAndValidate = true) { return m_pExchange->UpdateData(saveAndValidate); }
    bool IsInUpdateData() const { return m_pExchange->IsInUpdateData(); }
    void Enable(int id, bool on) const
    {
        if (QWidget* w = GetDlgItem(id)) w->setEnabled(on);
    }
    void Show(int id, bool on) const
    {
        if (QWidget* w = GetDlgItem(id)) w->setVisible(on);
    }

    // A signal of a control to a handler inside the guard: a member function of the topic (or of one of its
    // bases) or any callable, taking the signal's arguments or none. Nothing when the control is missing.
    template<class Sender, class Signal, class Handler>
    QMetaObject::Connection Connect(Sender* sender, Signal signal, Handler handler)
    {
        if (!sender) return {};
        if constexpr (std::is_member_function_pointer_v<Handler>) {
            auto* self = dynamic_cast<typename MemberOwner<Handler>::type*>(this);
            return QObject::connect(sender, signal, m_pWindow, [self, handler](auto&&... args) {
                RunGuarded([&] {
                    if constexpr (std::is_invocable_v<Handler, decltype(self), decltype(args)...>)
                        std::invoke(handler, self, std::forward<decltype(args)>(args)...);
                    else
                        std::invoke(handler, self);
                });
            });
        } else {
            return QObject::connect(sender, signal, m_pWindow, [handler](auto&&... args) {
                RunGuarded([&] {
                    if constexpr (std::is_invocable_v<Handler, decltype(args)...>)
                        std::invoke(handler, std::forward<decltype(args)>(args)...);
                    else
                        std::invoke(handler);
                });
            });
        }
    }
    // A command: the click of the button with this id.
    template<class Handler> QMetaObject::Connection OnCommand(int id, Handler handler)
    {
        return Connect(Control<QAbstractButton>(id), &QAbstractButton::clicked, std::move(handler));
    }

private:
    template<class> friend class ::CUIBase;

    template<class M> struct MemberOwner;
    template<class R, class C, class... A> struct MemberOwner<R (C::*)(A...)>
    {
        using type = C;
    };
    template<class R, class C, class... A> struct MemberOwner<R (C::*)(A...) const>
    {
        using type = C;
    };

    QWidget* m_pWindow = nullptr;
    CDataExchangeWnd* m_pExchange = nullptr;
    Host m_host = Host::Dialog;
};

} // namespace topics
