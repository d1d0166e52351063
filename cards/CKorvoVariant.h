#pragma once
// The small automation value that carries the defaults of the device property table and passes
// through its converters: empty, boolean, 32-bit integer or text. Conversions follow the automation
// rules, not QVariant's: a true boolean is -1 as a number and "-1" as text, any non-zero number is
// true, and a text converts to a number only when it reads as one.
#include <QString>
#include <QtGlobal>

// A default as it stands in the constant table: no allocation, texts in Windows-1252.
struct KorvoDefault
{
    enum class Kind : quint8 { Empty, Bool, Int32, Text };

    Kind kind = Kind::Empty;
    qint32 number = 0; // the boolean as 0 or 1, or the integer
    const char* text = nullptr; // Windows-1252, for Kind::Text

    static constexpr KorvoDefault None() { return {}; }
    static constexpr KorvoDefault Boolean(bool value) { return {Kind::Bool, value ? 1 : 0, nullptr}; }
    static constexpr KorvoDefault Integer(qint32 value) { return {Kind::Int32, value, nullptr}; }
    static constexpr KorvoDefault Text(const char* value) { return {Kind::Text, 0, value}; }
};

class CKorvoVariant
{
public:
    using Kind = KorvoDefault::Kind;

    // Result codes of the conversions.
    static constexpr qint32 TypeMismatch = qint32(0x80020005u);
    static constexpr qint32 Overflow = qint32(0x8002000Au);

    CKorvoVariant() = default;
    CKorvoVariant(bool value);
    CKorvoVariant(qint32 value);
    CKorvoVariant(const QString& text);
    CKorvoVariant(const char*) = delete; // say which code page: use QString
    static CKorvoVariant FromDefault(const KorvoDefault& value);

    Kind kind() const { return m_kind; }
    bool IsEmpty() const { return m_kind == Kind::Empty; }
    // The stored value as it stands; meaningful only for the matching kind.
    bool BoolValue() const { return m_number != 0; }
    qint32 IntValue() const { return m_number; }
    const QString& TextValue() const { return m_text; }

    void Clear();
    // Converts in place to the kind; on failure the value stays as it was. Returns 0 or a failure code.
    qint32 ChangeType(Kind target);
    // A converted copy, or the failure code in *result (0 on success).
    CKorvoVariant ConvertedTo(Kind target, qint32* result) const;

    bool operator==(const CKorvoVariant& other) const;

private:
    Kind m_kind = Kind::Empty;
    qint32 m_number = 0; // a boolean keeps -1 or 0, as the automation boolean does
    QString m_text;
};
