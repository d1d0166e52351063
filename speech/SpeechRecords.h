#pragma once
// The engines' settings live in the global record and the logged-in user's record. The accessors go
// through these two, which answer null when there is no container or nobody is logged in and never throw.
#include "users/CGUserData.h"
#include "users/UserContainer.h"

#include <QString>

#include <type_traits>
#include <utility>

namespace speech::records {

template<class Fn> auto withUser(Fn fn)
{
    using R = decltype(fn(std::declval<CGUserData&>()));
    try {
        if (CGUserData* user = AfxGetUserDataPtr()) return fn(*user);
    } catch (...) { }
    if constexpr (!std::is_void_v<R>) return R {};
}

template<class Fn> auto withGlobal(Fn fn)
{
    using R = decltype(fn(std::declval<CGGlobalData&>()));
    try {
        if (CGGlobalData* global = AfxGetGlobalDataPtr()) return fn(*global);
    } catch (...) { }
    if constexpr (!std::is_void_v<R>) return R {};
}

// A folder setting with one trailing separator removed.
QString folderSetting(QString path);

} // namespace speech::records
