#pragma once
// An edit field for one number: a signed or unsigned 32-bit integer in base 2, 8, 10 or 16, or a
// double. Only the characters its format allows enter it, typed, pasted or dropped alike. It parses and
// writes in the "C" locale whatever the process locale is, keeps a lower and an upper bound, and on losing
// the focus can put a value outside them back into range, beep and take the focus back.
#include "controls/CNumberValue.h"
#include "controls/SubclassDlgItem.h"

#include <QLineEdit>

class CNumberEdit : public QLineEdit, public CSubclassWnd
{
    Q_OBJECT
public:
    // Format word: radix code in bits 0 to 7, then the characters that may be typed.
    static constexpr quint32 kBase2 = 0x01;
    static constexpr quint32 kOctal = 0x02;
    static constexpr quint32 kDecimal = 0x03;
    static constexpr quint32 kHex = 0x04;
    static constexpr quint32 kFloat = 0x10;
    static constexpr quint32 kLowerCase = 0x100;
    static constexpr quint32 kUpperCase = 0x200;
    static constexpr quint32 kBackspace = 0x10000;
    static constexpr quint32 kEnter = 0x20000;
    static constexpr quint32 kComma = 0x10000000;
    static constexpr quint32 kPoint = 0x20000000;
    static constexpr quint32 kPlus = 0x40000000;
    static constexpr quint32 kSigned = 0x80000000;
    static constexpr quint32 kDefaultFormat = 0x80010003;

    explicit CNumberEdit(quint32 format = kDefaultFormat, unsigned limitText = 0, bool checkOnKillFocus = true,
        QWidget* parent = nullptr);

    // The value type a format stands for (CNumberValue::Type).
    static int FormatType(quint32 format);
    // Whether a format lets a character be typed.
    static bool IsCharAllowed(quint32 format, QChar c);

    void SetFormat(quint32 format);
    quint32 GetFormat() const { return m_dwFormat; }
    void SetRange(const CNumberValue& lower, const CNumberValue& upper);
    const CNumberValue& GetMin() const { return m_valMin; }
    const CNumberValue& GetMax() const { return m_valMax; }
    // The longest text that can be typed (0: no limit of its own). Values written by SetValue are never cut.
    void SetLimitText(unsigned limit);
    unsigned GetLimitText() const { return m_nLimitText; }
    void SetCheckOnKillFocus(bool check) { m_bCheckOnKillFocus = check; }

    void PreSubclassWindow() override;

    // The text's value; with clamp put into the bounds, else an overflowed value as CheckOverflow leaves it.
    CNumberValue GetValue(bool clamp = false) const;
    void SetValue(const CNumberValue& value);
    // -1 below, 1 above, 0 fine; without fix only overflow of the type is reported.
    int CheckRange(bool fix) { return ValidateValue(m_valMin, m_valMax, fix); }
    int ValidateValue(const CNumberValue& lower, const CNumberValue& upper, bool fix);

    // The text read as a number: overflow -1 or 1 when the text lies beyond the type (a minus sign in an
    // unsigned field reads as below it), else 0.
    struct Parsed
    {
        CNumberValue value;
        int overflow = 0;
    };
    static Parsed ParseText(const QString& text, quint32 format);
    // The value written as text in the format's radix.
    static QString FormatValue(const CNumberValue& value, quint32 format);
    // The text with every character the format does not allow taken out.
    static QString FilterText(const QString& text, quint32 format);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    class Filter;
    friend class Filter;

    unsigned m_nLimitText = 0;
    quint32 m_dwFormat = kDefaultFormat;
    bool m_bCheckOnKillFocus = true;
    CNumberValue m_valMin;
    CNumberValue m_valMax;
    bool m_bWriting = false;
    int m_acceptedLength = 0;
};
