#pragma once
// Sets a variable for the length of a scope and puts its earlier value back at the end. Only the first
// Set takes effect.
#include <functional>

template<class T> class ScopeState
{
public:
    ScopeState() = default;
    ScopeState(const ScopeState&) = delete;
    ScopeState& operator=(const ScopeState&) = delete;
    ~ScopeState()
    {
        if (m_restore) m_restore();
    }
    // For a value reached through accessors (getter and setter).
    void Set(std::function<T()> get, std::function<void(const T&)> set, const T& value)
    {
        if (m_restore) return;
        T old = get();
        set(value);
        m_restore = [set, old] { set(old); };
    }
    void Set(T* variable, const T& value)
    {
        if (m_restore || !variable) return;
        T old = *variable;
        *variable = value;
        m_restore = [variable, old] { *variable = old; };
    }

private:
    std::function<void()> m_restore;
};
