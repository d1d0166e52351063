#pragma once

// GLib names a field "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <glib-object.h>
#pragma pop_macro("signals")

#include <memory>

namespace mail {

// Owns a GLib object (GMime messages, parts, streams) and drops the reference on leaving.
template<class T> struct GUnref
{
    void operator()(T* p) const
    {
        if (p) g_object_unref(p);
    }
};
template<class T> using GPtr = std::unique_ptr<T, GUnref<T>>;

} // namespace mail
