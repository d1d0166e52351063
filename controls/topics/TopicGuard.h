#pragma once
// The one guard around everything a settings topic runs for its host: its load, its commit, its commands
// and its notifications. A CUserException that leaves one of them (no user container, nobody logged in)
// ends that handler only and the window goes on; under Qt an exception that leaves a slot would end the
// program.
#include "base/CUserException.h"
#include "controls/CDataExchange.h"

#include <QAbstractButton>
#include <QObject>

#include <functional>
#include <type_traits>
#include <utility>

namespace topics {

// Runs fn; false when a CUserException left it.
template<class Fn> bool RunGuarded(Fn&& fn)
{
    try {
        std::forward<Fn>(fn)();
        return true;
    } catch (const CUserException& e) {
        qDebug("settings topic: handler ended: %s", e.what());
        return false;
    }
}

// Connects a signal of a control to a handler of the topic through the guard. The handler takes the
// signal's arguments or none.
template<class Sender, class Signal, class Topic, class Handler>
QMetaObject::Connection Connect(Sender* sender, Signal signal, Topic* topic, Handler handler)
{
    if (!sender) return {};
    return QObject::connect(sender, signal, topic, [topic, handler](auto&&... args) {
        RunGuarded([&] {
            if constexpr (std::is_invocable_v<Handler, Topic*, decltype(args)...>)
                std::invoke(handler, topic, std::forward<decltype(args)>(args)...);
            else
                std::invoke(handler, topic);
        });
    });
}

// A command: the click of the button with this id in the topic's window; nothing when it has none.
template<class Topic, class Handler> QMetaObject::Connection OnCommand(Topic* topic, int id, Handler handler)
{
    auto* button = qobject_cast<QAbstractButton*>(GetDlgItem(topic, id));
    return Connect(button, &QAbstractButton::clicked, topic, handler);
}

} // namespace topics
