#pragma once
// Scope guard that selects the library's own module state for a call into the library. Qt has no module
// state: resources, windows and classes are looked up the same way from every module, so the guard only
// keeps its name and its shape for the callers.
class CManageState
{
public:
    explicit CManageState(bool switchState)
        : m_switched(switchState)
    { }
    virtual ~CManageState() = default;
    bool switched() const { return m_switched; }

private:
    bool m_switched;
};
