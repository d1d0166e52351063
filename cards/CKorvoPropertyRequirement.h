#pragma once
// One rule of the device property table: a property that needs another one.
#include "cards/KorvoProperty.h"

class CKorvoPropertyRequirement
{
public:
    using KorvoPropertyEnum = KorvoProperty::KorvoPropertyEnum;

    // The terminator.
    constexpr CKorvoPropertyRequirement() = default;
    constexpr CKorvoPropertyRequirement(KorvoPropertyEnum property, KorvoPropertyEnum required)
        : m_Property(property)
        , m_Required(required)
    { }

    constexpr KorvoPropertyEnum Property() const { return m_Property; }
    constexpr KorvoPropertyEnum Required() const { return m_Required; }

private:
    KorvoPropertyEnum m_Property = KorvoProperty::NoProperty;
    KorvoPropertyEnum m_Required = KorvoProperty::NoProperty;
};
