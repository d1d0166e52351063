#pragma once
// Common base of the classes that carry language-dependent resources.
class LanguageBase
{
public:
    virtual ~LanguageBase() = default;
};
