// The automation conversions of property values: true is -1, non-zero is true, texts must read as numbers.
#include "base/ComException.h"
#include "cards/CKorvoVariant.h"

#include <gtest/gtest.h>

namespace {

using Kind = CKorvoVariant::Kind;

CKorvoVariant text(const char* value)
{
    return CKorvoVariant(QString::fromUtf8(value));
}

} // namespace

// Each row goes through both ways of converting: ChangeType in place on a copy, then ConvertedTo
// on the untouched input. Both must give the same result code and the same value, so a new row
// covers both at once.
TEST(KorvoVariant, Conversions)
{
    struct Case
    {
        CKorvoVariant in;
        Kind target;
        // Overflow is for texts that read as a number outside the 32-bit range, TypeMismatch for
        // texts that do not read as the target at all.
        qint32 result;
        CKorvoVariant out; // the input again when the conversion fails
    };
    // Rounding comes before the range check: "2147483647.5" is a half whose even neighbour is
    // 2147483648, one past the maximum, so it overflows, while "1e-400" simply becomes 0. The
    // words True and False convert to Bool only; to Int32 they are a mismatch, although a real
    // Bool true converts to -1.
    const Case cases[] = {
        {CKorvoVariant(), Kind::Bool, ComResult::Ok, CKorvoVariant(false)},
        {CKorvoVariant(), Kind::Int32, ComResult::Ok, CKorvoVariant(qint32(0))},
        {CKorvoVariant(), Kind::Text, ComResult::Ok, text("")},
        {CKorvoVariant(true), Kind::Int32, ComResult::Ok, CKorvoVariant(qint32(-1))},
        {CKorvoVariant(false), Kind::Int32, ComResult::Ok, CKorvoVariant(qint32(0))},
        {CKorvoVariant(true), Kind::Text, ComResult::Ok, text("-1")},
        {CKorvoVariant(false), Kind::Text, ComResult::Ok, text("0")},
        {CKorvoVariant(true), Kind::Empty, ComResult::Ok, CKorvoVariant()},
        {CKorvoVariant(qint32(2)), Kind::Bool, ComResult::Ok, CKorvoVariant(true)},
        {CKorvoVariant(qint32(-7)), Kind::Bool, ComResult::Ok, CKorvoVariant(true)},
        {CKorvoVariant(qint32(0)), Kind::Bool, ComResult::Ok, CKorvoVariant(false)},
        {CKorvoVariant(qint32(-42)), Kind::Text, ComResult::Ok, text("-42")},
        {text("12"), Kind::Int32, ComResult::Ok, CKorvoVariant(qint32(12))},
        {text(" \t-3 "), Kind::Int32, ComResult::Ok, CKorvoVariant(qint32(-3))},
        {text("+4"), Kind::Int32, ComResult::Ok, CKorvoVariant(qint32(4))},
        {text("2.5"), Kind::Int32, ComResult::Ok, CKorvoVariant(qint32(2))}, // halves to the even neighbour
        {text("3.5"), Kind::Int32, ComResult::Ok, CKorvoVariant(qint32(4))},
        {text("-2.5"), Kind::Int32, ComResult::Ok, CKorvoVariant(qint32(-2))},
        {text(".5e1"), Kind::Int32, ComResult::Ok, CKorvoVariant(qint32(5))},
        {text("1E3"), Kind::Int32, ComResult::Ok, CKorvoVariant(qint32(1000))},
        {text("1e-400"), Kind::Int32, ComResult::Ok, CKorvoVariant(qint32(0))},
        {text("2147483647"), Kind::Int32, ComResult::Ok, CKorvoVariant(qint32(2147483647))},
        {text("-2147483648"), Kind::Int32, ComResult::Ok, CKorvoVariant(qint32(0x80000000u))},
        {text("2147483648"), Kind::Int32, CKorvoVariant::Overflow, text("2147483648")},
        {text("2147483647.5"), Kind::Int32, CKorvoVariant::Overflow, text("2147483647.5")},
        {text("1e400"), Kind::Int32, CKorvoVariant::Overflow, text("1e400")},
        {text(""), Kind::Int32, CKorvoVariant::TypeMismatch, text("")},
        {text("DICT"), Kind::Int32, CKorvoVariant::TypeMismatch, text("DICT")},
        {text("12abc"), Kind::Int32, CKorvoVariant::TypeMismatch, text("12abc")},
        {text("1e"), Kind::Int32, CKorvoVariant::TypeMismatch, text("1e")},
        {text("."), Kind::Int32, CKorvoVariant::TypeMismatch, text(".")},
        {text("True"), Kind::Int32, CKorvoVariant::TypeMismatch, text("True")},
        {text("\u0661"), Kind::Int32, CKorvoVariant::TypeMismatch, text("\u0661")}, // only ASCII digits
        {text("True"), Kind::Bool, ComResult::Ok, CKorvoVariant(true)},
        {text("false"), Kind::Bool, ComResult::Ok, CKorvoVariant(false)},
        {text("#TRUE#"), Kind::Bool, ComResult::Ok, CKorvoVariant(true)},
        {text("#FALSE#"), Kind::Bool, ComResult::Ok, CKorvoVariant(false)},
        {text("0"), Kind::Bool, ComResult::Ok, CKorvoVariant(false)},
        {text("0.1"), Kind::Bool, ComResult::Ok, CKorvoVariant(true)},
        {text("-1"), Kind::Bool, ComResult::Ok, CKorvoVariant(true)},
        {text("yes"), Kind::Bool, CKorvoVariant::TypeMismatch, text("yes")},
        {text(""), Kind::Bool, CKorvoVariant::TypeMismatch, text("")},
        {text("abc"), Kind::Text, ComResult::Ok, text("abc")},
        {text("abc"), Kind::Empty, ComResult::Ok, CKorvoVariant()},
    };
    for (const Case& c : cases) {
        // ChangeType overwrites its object, and c.in is still needed for the messages and for
        // ConvertedTo below.
        CKorvoVariant v = c.in;
        const qint32 hr = v.ChangeType(c.target);
        EXPECT_EQ(hr, c.result) << qPrintable(c.in.TextValue()) << " to " << int(c.target);
        // Equality also looks at the kind, as the last check of DefaultsFromTheTable shows, so a
        // right number of the wrong kind fails here. On a failed conversion this proves the value
        // was left as it was.
        EXPECT_EQ(v, c.out) << qPrintable(c.in.TextValue()) << " to " << int(c.target);
        // Starts with a known value, so a result that ConvertedTo never wrote is not read
        // uninitialised.
        qint32 again = 1;
        EXPECT_EQ(c.in.ConvertedTo(c.target, &again), c.out);
        EXPECT_EQ(again, c.result);
    }
}

// FromDefault has to keep the kind of the table entry, including the difference between no default
// and an empty text.
TEST(KorvoVariant, DefaultsFromTheTable)
{
    EXPECT_TRUE(CKorvoVariant::FromDefault(KorvoDefault::None()).IsEmpty());
    // True is already -1 when read as an integer, without a conversion first.
    EXPECT_EQ(CKorvoVariant::FromDefault(KorvoDefault::Boolean(true)).IntValue(), -1);
    EXPECT_EQ(CKorvoVariant::FromDefault(KorvoDefault::Integer(30)), CKorvoVariant(qint32(30)));
    // Texts of the table are in the recorders' code page.
    EXPECT_EQ(CKorvoVariant::FromDefault(KorvoDefault::Text("#\xA7\x80")), CKorvoVariant(QString::fromUtf8("#§€")));
    // An empty text is a text, not an empty value.
    EXPECT_EQ(CKorvoVariant::FromDefault(KorvoDefault::Text("")).kind(), Kind::Text);
    // Values of different kinds are unequal even where one converts to the other, as 0 and false
    // do.
    EXPECT_FALSE(CKorvoVariant(qint32(0)) == CKorvoVariant(false));
}
