/*
 * Converts property values on their way to and from a substitute property. ConvertRead and
 * ConvertWrite run the member function stored in the entry, and the converters change the value in
 * place, mostly to the kind of a default looked up in CKorvoProperties.
 */
#include "cards/CKorvoPropertySubstitution.h"

#include "base/ComException.h"
#include "cards/CKorvoProperties.h"

qint32 CKorvoPropertySubstitution::ConvertRead(CKorvoVariant& value) const
{
    return m_Read ? (this->*m_Read)(value) : ComResult::Fail;
}

qint32 CKorvoPropertySubstitution::ConvertWrite(CKorvoVariant& value) const
{
    return m_Write ? (this->*m_Write)(value) : ComResult::Fail;
}

qint32 CKorvoPropertySubstitution::_CNone(CKorvoVariant&) const
{
    return ComResult::Ok;
}

qint32 CKorvoPropertySubstitution::_CDefR(CKorvoVariant& value) const
{
    return toDefaultKind(m_Property, value);
}

qint32 CKorvoPropertySubstitution::_CDefW(CKorvoVariant& value) const
{
    return toDefaultKind(m_Substitute, value);
}

qint32 CKorvoPropertySubstitution::_CWBl1(CKorvoVariant& value) const
{
    return toFlag(value, 1);
}

qint32 CKorvoPropertySubstitution::_CWBl2(CKorvoVariant& value) const
{
    return toFlag(value, 2);
}

qint32 CKorvoPropertySubstitution::toDefaultKind(KorvoPropertyEnum property, CKorvoVariant& value) const
{
    return value.ChangeType(CKorvoProperties::Get(property).DefaultValue().kind);
}

qint32 CKorvoPropertySubstitution::toFlag(CKorvoVariant& value, qint32 on) const
{
    const qint32 hr = _CDefW(value);
    if (hr != ComResult::Ok) return hr;
    // With a substitute whose default is an integer, a boolean true arrives here as -1; for on = 2
    // it is then stored as 2. Zero and values of other kinds pass unchanged.
    if (value.kind() == CKorvoVariant::Kind::Int32 && value.IntValue() != 0) value = CKorvoVariant(on);
    return ComResult::Ok;
}
