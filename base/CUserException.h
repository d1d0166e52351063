#pragma once
// Thrown where an operation cannot go on and the user has already been told (or need not be).
#include <stdexcept>

class CUserException : public std::runtime_error
{
public:
    CUserException()
        : std::runtime_error("user exception")
    { }
    explicit CUserException(const char* what)
        : std::runtime_error(what)
    { }
};
