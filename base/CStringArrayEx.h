#pragma once
// A list of texts that can be held and destroyed through a base pointer.
#include <QStringList>

class CStringArrayEx : public QStringList
{
public:
    using QStringList::QStringList;
    CStringArrayEx() = default;
    virtual ~CStringArrayEx() = default;
};
