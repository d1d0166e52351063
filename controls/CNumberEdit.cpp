/*
 * Restricts a line edit to the characters of a number format and converts between its text and a
 * typed value. The format word drives everything: its low byte selects the radix or floating
 * point, and further bits admit signs, letter case and keys. Input is screened first by
 * keyPressEvent and then by Filter, which also sees pasted text; neither checks whether the result
 * is a sensible number. ParseText does the conversion and pins values to the type's limits, after
 * which the callers clamp to a range. Values written back go through FormatValue with m_bWriting
 * set, which switches Filter off for that moment.
 */
#include "controls/CNumberEdit.h"

#include "controls/CDataExchange.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QValidator>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <limits>
#include <locale.h>

namespace {

// Parsing must not follow the process locale: under de_DE strtod stops at ".".
locale_t cNumericLocale()
{
    // Created on first use and kept for the life of the process, so callers must not free it.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return c;
}

// Gives 0 for floating point and unknown codes: ParseText then returns an empty result, while
// FormatValue falls back to 10.
int radixBase(quint32 format)
{
    switch (format & 0xFF) {
    case CNumberEdit::kBase2: return 2;
    case CNumberEdit::kOctal: return 8;
    case CNumberEdit::kDecimal: return 10;
    case CNumberEdit::kHex: return 16;
    default: return 0;
    }
}

// Skips the blanks strtoull would skip itself, so that ParseText can see a minus sign behind them.
const char* skipBlanks(const char* s)
{
    while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
    return s;
}

} // namespace

// Every text that enters the field passes here: typed, pasted, dropped or set by a caller. Characters the
// format does not allow are taken out; the text limit stops the text from growing beyond it.
class CNumberEdit::Filter : public QValidator
{
public:
    // The edit is also the QObject parent, so it deletes the filter and m_edit stays valid for the
    // filter's use.
    explicit Filter(CNumberEdit* edit)
        : QValidator(edit)
        , m_edit(edit)
    { }

    State validate(QString& input, int& pos) const override
    {
        if (m_edit->m_bWriting) return Acceptable;
        QString kept;
        kept.reserve(input.size());
        int newPos = pos;
        for (int i = 0; i < input.size(); ++i) {
            if (CNumberEdit::IsCharAllowed(m_edit->m_dwFormat, input.at(i)))
                kept.append(input.at(i));
            else if (i < pos)
                --newPos;
        }
        const int limit = int(m_edit->m_nLimitText);
        // A text already over the limit may still shrink. With limit 3 and a written "12345",
        // deleting one character leaves 4, which is not above the accepted 5 and passes. Limit 0
        // means no limit.
        if (limit > 0 && kept.size() > limit && kept.size() > m_edit->m_acceptedLength) return Invalid;
        input = kept;
        pos = qBound(0, newPos, int(kept.size()));
        return Acceptable;
    }

private:
    CNumberEdit* m_edit;
};

CNumberEdit::CNumberEdit(quint32 format, unsigned limitText, bool checkOnKillFocus, QWidget* parent)
    : QLineEdit(parent)
    , m_nLimitText(limitText)
    , m_bCheckOnKillFocus(checkOnKillFocus)
{
    if (FormatType(format) == CNumberValue::Invalid) format = kDefaultFormat;
    m_dwFormat = format;
    const auto type = CNumberValue::Type(FormatType(format));
    m_valMin = CNumberValue(type);
    m_valMin.SetMin();
    m_valMax = CNumberValue(type);
    m_valMax.SetMax();
    setValidator(new Filter(this));
    // Records the length after each change, which Filter compares with to tell growing from
    // shrinking.
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) { m_acceptedLength = text.size(); });
}

// The low four bits select an integer radix and the next four floating point; setting both groups
// or neither is invalid. kSigned matters only for integers.
int CNumberEdit::FormatType(quint32 format)
{
    if (format & 0xF0) return (format & 0x0F) ? CNumberValue::Invalid : CNumberValue::Double;
    if (format & 0x0F) return (format & kSigned) ? CNumberValue::Signed : CNumberValue::Unsigned;
    return CNumberValue::Invalid;
}

// Judges one character without its position, so "1-2" passes in a signed decimal format; ParseText
// then reads only the leading 1.
bool CNumberEdit::IsCharAllowed(quint32 format, QChar c)
{
    const quint32 code = format & 0xFF;
    const bool hex = code == kHex;
    // E is both a hex digit and the exponent mark, and in either role it still needs the matching
    // letter case flag.
    const bool exponent = hex || code == kFloat;
    switch (c.unicode()) {
    case '\b': return format & kBackspace;
    case '\r':
    case '\n': return format & kEnter;
    case '+': return format & kPlus;
    case ',': return format & kComma;
    case '-': return format & kSigned;
    case '.': return format & kPoint;
    case '0':
    case '1': return code == kBase2 || code == kOctal || code == kDecimal || hex || code == kFloat;
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7': return code == kOctal || code == kDecimal || hex || code == kFloat;
    case '8':
    case '9': return code == kDecimal || hex || code == kFloat;
    case 'A':
    case 'B':
    case 'C':
    case 'D':
    case 'F': return hex && (format & kUpperCase);
    case 'E': return exponent && (format & kUpperCase);
    case 'a':
    case 'b':
    case 'c':
    case 'd':
    case 'f': return hex && (format & kLowerCase);
    case 'e': return exponent && (format & kLowerCase);
    default: return false;
    }
}

QString CNumberEdit::FilterText(const QString& text, quint32 format)
{
    QString kept;
    for (QChar c : text) {
        if (IsCharAllowed(format, c)) kept.append(c);
    }
    return kept;
}

// An invalid format is ignored. The text in the field is not filtered again, so it can hold
// characters the new format refuses.
void CNumberEdit::SetFormat(quint32 format)
{
    const int type = FormatType(format);
    if (type == CNumberValue::Invalid) return;
    m_dwFormat = format & ~quint32(type == CNumberValue::Double ? 0x0F : 0xF0);
    // Copies are needed because Convert writes into the very members it would otherwise read from.
    const CNumberValue lower = m_valMin, upper = m_valMax;
    m_valMin.Convert(lower, type);
    m_valMax.Convert(upper, type);
}

void CNumberEdit::SetRange(const CNumberValue& lower, const CNumberValue& upper)
{
    const int type = FormatType(m_dwFormat);
    m_valMin.Convert(lower, type);
    m_valMax.Convert(upper, type);
}

void CNumberEdit::SetLimitText(unsigned limit)
{
    m_nLimitText = limit;
}

// 32767 is QLineEdit's default length, so a smaller one means a limit was set on the control. It
// is taken over only if m_nLimitText is still 0.
void CNumberEdit::PreSubclassWindow()
{
    // A template's length limit becomes the typing limit: a written value is never cut.
    if (maxLength() < 32767 && m_nLimitText == 0) m_nLimitText = unsigned(maxLength());
    setMaxLength(32767);
    const QString current = text();
    // The text is already filtered here; the flag keeps Filter from refusing it for being longer
    // than the limit.
    m_bWriting = true;
    setText(FilterText(current, m_dwFormat));
    m_bWriting = false;
}

// Pins the value to the type's limits and reports that in overflow; the field's own range is not
// considered. Text without leading digits reads as 0.
CNumberEdit::Parsed CNumberEdit::ParseText(const QString& text, quint32 format)
{
    const QByteArray bytes = text.toLatin1();
    const char* s = bytes.constData();
    Parsed result;
    const quint32 code = format & 0xFF;
    if (code == kFloat) {
        // The C library sets errno on an error but does not clear it on success, so an old ERANGE
        // would be taken for this call's.
        errno = 0;
        const double d = strtod_l(s, nullptr, cNumericLocale());
        const bool overflowed = errno == ERANGE;
        result.value = CNumberValue(d);
        // strtod can report ERANGE for underflow as well as overflow, so the value itself is asked
        // which way it went.
        if (overflowed) result.overflow = result.value.CheckOverflow();
        return result;
    }
    const int base = radixBase(format);
    if (base == 0) return result;
    if (format & kSigned) {
        errno = 0;
        // Parsing in 64 bits makes values beyond 32 bits visible: "3000000000" becomes 2147483647.
        // Hex "FFFFFFFF" in a signed format is pinned the same way and is not read as -1.
        const long long v = std::strtoll(s, nullptr, base);
        if (errno == ERANGE || v > std::numeric_limits<qint32>::max() || v < std::numeric_limits<qint32>::min()) {
            result.value
                = CNumberValue(qint32(v < 0 ? std::numeric_limits<qint32>::min() : std::numeric_limits<qint32>::max()));
            result.overflow = result.value.CheckOverflow();
        } else {
            result.value = CNumberValue(qint32(v));
        }
        return result;
    }
    const char* p = skipBlanks(s);
    // A minus can remain in the text after SetFormat switches a signed field to an unsigned
    // format.
    if (*p == '-') {
        // The conversion would wrap a negative number round to a huge one: it lies below the range.
        errno = 0;
        const unsigned long long magnitude = std::strtoull(p + 1, nullptr, base);
        result.value = CNumberValue(quint32(0));
        // "-5" gives value 0 with overflow -1, while "-0" is simply 0.
        result.overflow = magnitude == 0 && errno != ERANGE ? 0 : -1;
        return result;
    }
    errno = 0;
    const unsigned long long v = std::strtoull(p, nullptr, base);
    if (errno == ERANGE || v > 0xFFFFFFFFull) {
        result.value = CNumberValue(quint32(0xFFFFFFFFu));
        result.overflow = result.value.CheckOverflow();
    } else {
        result.value = CNumberValue(quint32(v));
    }
    return result;
}

QString CNumberEdit::FormatValue(const CNumberValue& value, quint32 format)
{
    const int base = radixBase(format) ? radixBase(format) : 10;
    // With both case flags set, digits are written in lower case.
    const bool upper = (format & kUpperCase) && !(format & kLowerCase);
    auto digits = [&](quint64 magnitude) {
        QString t = QString::number(magnitude, base);
        return upper ? t.toUpper() : t;
    };
    switch (value.GetType()) {
    case CNumberValue::Signed: {
        // Widened to 64 bits so that negating -2147483648 does not overflow.
        const qint64 v = value.AsInt();
        return v < 0 ? QStringLiteral("-") + digits(quint64(-v)) : digits(quint64(v));
    }
    case CNumberValue::Unsigned: return digits(value.AsUInt());
    // Six decimals are written: 1.5 becomes "1.500000", and anything finer is lost once the value
    // is read back from the text.
    case CNumberValue::Double: return QString::asprintf("%f", value.AsDouble());
    default: return QString();
    }
}

// Leaves the text untouched even when the returned value was clamped, and drops the overflow
// information; ValidateValue reports it.
CNumberValue CNumberEdit::GetValue(bool clamp) const
{
    Parsed parsed = ParseText(text(), m_dwFormat);
    if (clamp) parsed.value.ClampToRange(m_valMin, m_valMax, true);
    return parsed.value;
}

void CNumberEdit::SetValue(const CNumberValue& value)
{
    CNumberValue v(CNumberValue::Type(FormatType(m_dwFormat)));
    v.Convert(value);
    v.ClampToRange(m_valMin, m_valMax, true);
    // FormatValue may produce characters or a length that typing would not be allowed, such as the
    // point in "1.500000". Handlers of textChanged run inside setText, so they run with the flag
    // set.
    m_bWriting = true;
    setText(FormatValue(v, m_dwFormat));
    m_bWriting = false;
}

int CNumberEdit::ValidateValue(const CNumberValue& lower, const CNumberValue& upper, bool fix)
{
    Parsed parsed = ParseText(text(), m_dwFormat);
    int r = parsed.overflow;
    // Without fix only an overflow of the type is reported; lower and upper are not looked at.
    if (!fix) return r;
    const int clamped = parsed.value.ClampToRange(lower, upper, true);
    // The overflow takes precedence because a pinned value can lie inside the range: unsigned
    // "4294967296" becomes 4294967295, which a full range accepts.
    if (r == 0) r = clamped;
    if (r == 0) return 0;
    // For range 1 to 100 and text "250" the field now shows 100. SetValue also applies the field's
    // own range, which may be narrower than the one passed in.
    SetValue(parsed.value);
    QApplication::beep();
    setFocus(Qt::OtherFocusReason);
    selectAll();
    return r;
}

void CNumberEdit::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Backspace) {
        if (!(m_dwFormat & kBackspace)) return event->accept();
        return QLineEdit::keyPressEvent(event);
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // Ignoring the event, rather than accepting it, lets Enter travel on to the parent widget,
        // such as a dialog with a default button.
        if (!(m_dwFormat & kEnter)) return event->ignore();
        return QLineEdit::keyPressEvent(event);
    }
    // Control characters typed with Ctrl (copy, paste, undo ...) are characters the format never allows.
    if ((event->modifiers() & Qt::ControlModifier) && key >= Qt::Key_A && key <= Qt::Key_Z) return event->accept();
    const QString typed = event->text();
    // Keys without printable text, such as the arrows, go straight to QLineEdit.
    if (!typed.isEmpty() && typed.at(0).isPrint()) {
        for (QChar c : typed) {
            // Left to Filter, a refused character typed over a selection would still delete the
            // selected text.
            if (!IsCharAllowed(m_dwFormat, c)) return event->accept();
        }
    }
    QLineEdit::keyPressEvent(event);
}

void CNumberEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    if (!m_bCheckOnKillFocus) return;
    QWidget* now = QApplication::focusWidget();
    // No check when the focus left the application, came back here or went to Cancel, where the
    // input is to be dropped anyway.
    if (!now || now == this || DlgCtrlId(now) == DlgId::IDCANCEL) return;
    // Taking the focus back inside the focus change would fight it: check once it is complete.
    QPointer<CNumberEdit> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            // The field can be destroyed before the event loop reaches this call; self is then
            // null.
            if (self) self->CheckRange(true);
        },
        Qt::QueuedConnection);
}
