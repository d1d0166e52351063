#pragma once
// The exception by which the XML wrappers report a failed call. It is thrown by pointer and ended by
// its handler with Delete(), as callers of the wrappers expect:
//     try { ... } catch (CComException* e) { hr = e->m_hResult; e->Delete(); }
#include <QtGlobal>

#include <exception>

// Result codes in the 32-bit form the callers compare against.
namespace ComResult {
constexpr qint32 Ok = 0;
constexpr qint32 False = 1;
constexpr qint32 Fail = qint32(0x80004005u);
constexpr qint32 Pointer = qint32(0x80004003u);
constexpr qint32 OutOfMemory = qint32(0x8007000Eu);
constexpr qint32 InvalidArg = qint32(0x80070057u);
constexpr qint32 AccessDenied = qint32(0x80070005u);
} // namespace ComResult

class CComException : public std::exception
{
public:
    explicit CComException(qint32 hResult, bool autoDelete = true)
        : m_hResult(hResult)
        , m_bAutoDelete(autoDelete)
    { }
    ~CComException() override = default;

    const char* what() const noexcept override { return "COM call failed"; }
    // Ends an exception caught by pointer (only when it was made to delete itself).
    void Delete()
    {
        if (m_bAutoDelete) delete this;
    }

    qint32 m_hResult;
    bool m_bAutoDelete;
};

// Throws a new CComException for the code; never returns.
[[noreturn]] void AfxThrowComException(qint32 hResult);
