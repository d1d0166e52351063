#pragma once
// One row of the device property table: where a recorder setting lives in the configuration file
// and what it holds. Rows are constant data; texts are static Windows-1252 (ASCII for every key).
#include "cards/CKorvoVariant.h"
#include "cards/KorvoProperty.h"

#include <QString>
#include <QtGlobal>

class CKorvoProperty
{
public:
    using KorvoPropertyEnum = KorvoProperty::KorvoPropertyEnum;
    using IniValueFields = KorvoProperty::IniValueFields;
    using KorvoPropertyType = KorvoProperty::KorvoPropertyType;
    using KorvoValueType = KorvoProperty::KorvoValueType;

    // The terminator row.
    constexpr CKorvoProperty() = default;

    // A negative size makes the row read-only with no limit.
    constexpr CKorvoProperty(KorvoPropertyEnum property, const char* section, const char* key, IniValueFields field,
        KorvoPropertyType type, KorvoDefault defaultValue, bool read, qint32 size, bool userSpecific, quint32 uiName,
        KorvoValueType valueType)
        : m_Property(property)
        , m_IniSection(section)
        , m_IniKey(key)
        , m_Field(field)
        , m_Type(type)
        , m_Default(defaultValue)
        , m_Read(read)
        , m_Write(size >= 0)
        , m_Size(size < 0 ? 0u : quint32(size))
        , m_UserSpecific(userSpecific)
        , m_UIName(uiName)
        , m_ValueType(valueType)
    { }

    constexpr KorvoPropertyEnum Property() const { return m_Property; }
    constexpr const char* IniSection() const { return m_IniSection; }
    constexpr const char* IniKey() const { return m_IniKey; }
    constexpr IniValueFields Field() const { return m_Field; }
    constexpr KorvoPropertyType Type() const { return m_Type; }
    // A copy of the default; texts decoded from Windows-1252.
    CKorvoVariant Default() const { return CKorvoVariant::FromDefault(m_Default); }
    constexpr const KorvoDefault& DefaultValue() const { return m_Default; }
    constexpr bool Read() const { return m_Read; }
    constexpr bool Write() const { return m_Write; }
    constexpr quint32 Size() const { return m_Size; }
    constexpr bool UserSpecific() const { return m_UserSpecific; }
    constexpr quint32 UIName() const { return m_UIName; }
    constexpr KorvoValueType ValueType() const { return m_ValueType; }

    // True when the row has no INI key of its own.
    constexpr bool IsSpecial() const { return m_IniKey == nullptr || m_IniKey[0] == '\0'; }

    static constexpr KorvoPropertyEnum UserProperty(KorvoPropertyEnum property, int user)
    {
        return KorvoPropertyEnum(qint32((quint32(property) & 0x00FFFFFFu) | ((quint32(user) & 0xFFu) << 24)));
    }
    static constexpr KorvoPropertyEnum UserlessProperty(KorvoPropertyEnum property)
    {
        return KorvoPropertyEnum(qint32(quint32(property) & 0x00FFFFFFu));
    }

    // The masked bits moved down to bit 0; a mask of 0 selects nothing.
    static quint32 UnpackNumeric(quint32 value, IniValueFields mask);
    // The INI value with the masked bits replaced; a mask of 0 leaves it as it is.
    static quint32 PackNumeric(quint32 iniValue, IniValueFields mask, quint32 propertyValue);

    quint32 UnpackNumeric(quint32 iniValue) const;
    // This row's part of the number in the text, or the default as a number (true is -1) when the
    // text holds no number. Throws CComException* when the default does not convert.
    qint32 UnpackNumeric(const QString& iniText) const;
    quint32 PackNumeric(quint32 propertyValue, quint32 iniValue) const;
    // The number in the text (0 when there is none) with this row's part replaced.
    quint32 PackNumeric(quint32 propertyValue, const QString& iniText) const;

    // This row's segment of the text; empty when the text has no such segment.
    QString UnpackString(const QString& iniText, const QString& separators) const;
    // The text with this row's segment replaced; unchanged when it has no such segment.
    QString PackString(const QString& value, const QString& iniText, const QString& separators) const;

    // Reads a number as the 32-bit C library does: blanks, a sign, decimal digits; out of range it
    // stops at the 32-bit limits. False when no digit was read.
    static bool ParseLong(const QString& text, qint32& value);

private:
    KorvoPropertyEnum m_Property = KorvoProperty::NoProperty;
    const char* m_IniSection = "";
    const char* m_IniKey = "";
    IniValueFields m_Field = KorvoProperty::FirstRowOfKey;
    KorvoPropertyType m_Type = KorvoProperty::NoType;
    KorvoDefault m_Default {};
    bool m_Read = false;
    bool m_Write = false;
    quint32 m_Size = 0;
    bool m_UserSpecific = false;
    quint32 m_UIName = 0;
    KorvoValueType m_ValueType = KorvoProperty::NoValueType;
};
