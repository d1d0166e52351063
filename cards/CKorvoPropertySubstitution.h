#pragma once
// A property without a key of its own, stored through another property, with the converters that
// turn its value into the substitute's and back.
#include "cards/CKorvoVariant.h"
#include "cards/KorvoProperty.h"

#include <QtGlobal>

class CKorvoPropertySubstitution
{
public:
    using KorvoPropertyEnum = KorvoProperty::KorvoPropertyEnum;
    // Converts a value in place; answers 0 or the failure code of the conversion.
    using Converter = qint32 (CKorvoPropertySubstitution::*)(CKorvoVariant&) const;

    // The terminator: no converters.
    constexpr CKorvoPropertySubstitution() = default;
    constexpr CKorvoPropertySubstitution(
        KorvoPropertyEnum property, KorvoPropertyEnum substitute, Converter read, Converter write)
        : m_Property(property)
        , m_Substitute(substitute)
        , m_Read(read)
        , m_Write(write)
    { }

    constexpr KorvoPropertyEnum Property() const { return m_Property; }
    constexpr KorvoPropertyEnum Substitute() const { return m_Substitute; }

    // The value as read through the substitute turned into the property's; 0x80004005 without a converter.
    qint32 ConvertRead(CKorvoVariant& value) const;
    // The property's value turned into the substitute's; 0x80004005 without a converter.
    qint32 ConvertWrite(CKorvoVariant& value) const;

    // Leaves the value as it is.
    qint32 _CNone(CKorvoVariant& value) const;
    // To the kind of the property's default.
    qint32 _CDefR(CKorvoVariant& value) const;
    // To the kind of the substitute's default.
    qint32 _CDefW(CKorvoVariant& value) const;
    // As _CDefW, then any non-zero number becomes 1.
    qint32 _CWBl1(CKorvoVariant& value) const;
    // As _CDefW, then any non-zero number becomes 2.
    qint32 _CWBl2(CKorvoVariant& value) const;

private:
    qint32 toDefaultKind(KorvoPropertyEnum property, CKorvoVariant& value) const;
    qint32 toFlag(CKorvoVariant& value, qint32 on) const;

    KorvoPropertyEnum m_Property = KorvoProperty::NoProperty;
    KorvoPropertyEnum m_Substitute = KorvoProperty::NoProperty;
    Converter m_Read = nullptr;
    Converter m_Write = nullptr;
};
