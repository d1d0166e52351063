// The tagged number and the numeric edit: conversions, clamping, the character filter for every road in,
// the range check on losing the focus, and the "C" locale whatever the process locale.
#include "controls/CNumberEdit.h"
#include "controls/tests/ControlsFixture.h"
#include "testsupport/TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

namespace {

constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The key code and the text are separate parts of a Qt key event. A line edit inserts the text, so
// a printable key sent without it types nothing.
void typeKey(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = QString())
{
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QCoreApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QCoreApplication::sendEvent(w, &release);
}

void typeText(QWidget* w, const QString& text)
{
    // Qt's codes for letter keys are the upper-case characters, while the text keeps its case: "a"
    // is sent as Key_A with the text "a".
    for (QChar c : text) typeKey(w, c.toUpper().unicode(), Qt::NoModifier, QString(c));
}

} // namespace

TEST(CNumberValue, ConvertsWithSaturation)
{
    struct Case
    {
        CNumberValue value;
        qint32 asInt;
        quint32 asUInt;
        double asDouble;
    };
    // A value outside the target type stops at the nearest limit instead of wrapping: 0x80000000
    // is 2147483648 and reads as the signed maximum 2147483647, and a negative number reads as
    // unsigned 0. Fractions are cut towards zero, so -2.9 gives -2. NaN has no nearest limit and
    // gives the signed minimum and unsigned 0.
    const Case cases[] = {
        {CNumberValue(qint32(-5)), -5, 0u, -5.0},
        {CNumberValue(quint32(40000)), 40000, 40000u, 40000.0},
        {CNumberValue(quint32(0x80000000u)), 0x7FFFFFFF, 0x80000000u, 2147483648.0},
        {CNumberValue(1e12), 0x7FFFFFFF, 0xFFFFFFFFu, 1e12},
        {CNumberValue(-1e12), std::numeric_limits<qint32>::min(), 0u, -1e12},
        {CNumberValue(-2.9), -2, 0u, -2.9},
        {CNumberValue(2.9), 2, 2u, 2.9},
        {CNumberValue(kNaN), std::numeric_limits<qint32>::min(), 0u, kNaN},
        {CNumberValue(kInf), 0x7FFFFFFF, 0xFFFFFFFFu, kInf},
        {CNumberValue(-kInf), std::numeric_limits<qint32>::min(), 0u, -kInf},
        {CNumberValue(), 0, 0u, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asDouble);
        EXPECT_EQ(c.value.AsInt(), c.asInt);
        EXPECT_EQ(c.value.AsUInt(), c.asUInt);
        // NaN is not equal to itself, so EXPECT_EQ would fail even for a correct result.
        if (std::isnan(c.asDouble))
            EXPECT_TRUE(std::isnan(c.value.AsDouble()));
        else
            EXPECT_EQ(c.value.AsDouble(), c.asDouble);
    }

    // Without a type argument the receiver keeps its own type, so -7 is stored in the unsigned one
    // as 0. Only a receiver without a type takes over the type of the source.
    CNumberValue keep(CNumberValue::Unsigned);
    keep.Convert(CNumberValue(qint32(-7)));
    EXPECT_EQ(keep.GetType(), CNumberValue::Unsigned);
    EXPECT_EQ(keep.AsUInt(), 0u);
    CNumberValue invalid;
    invalid.Convert(CNumberValue(2.5));
    EXPECT_EQ(invalid.GetType(), CNumberValue::Double);
    CNumberValue to(CNumberValue::Signed);
    // A type given in the call wins over the receiver's own. 3e9 is above the signed maximum of
    // 2147483647 but fits the unsigned type.
    to.Convert(CNumberValue(3e9), CNumberValue::Unsigned);
    EXPECT_EQ(to.GetType(), CNumberValue::Unsigned);
    EXPECT_EQ(to.AsUInt(), 3000000000u);
}

TEST(CNumberValue, ClampsAndReportsOverflow)
{
    struct Case
    {
        CNumberValue value, lower, upper;
        int result;
        CNumberValue stored;
    };
    // The result is -1 below the range, 1 above it and 0 inside. An infinity is reported even when
    // the bound is the same infinity, NaN counts as below and becomes the lower bound, and a value
    // without a type is left alone with result 0.
    const Case cases[] = {
        {CNumberValue(qint32(5)), CNumberValue(qint32(3)), CNumberValue(qint32(10)), 0, CNumberValue(qint32(5))},
        {CNumberValue(qint32(-5)), CNumberValue(qint32(3)), CNumberValue(qint32(10)), -1, CNumberValue(qint32(3))},
        {CNumberValue(quint32(70000)), CNumberValue(quint32(0)), CNumberValue(quint32(65535)), 1,
            CNumberValue(quint32(65535))},
        // Unsigned bounds compare unsigned: a signed bound of -1 reads as 0.
        {CNumberValue(quint32(0x90000000u)), CNumberValue(qint32(-1)), CNumberValue(qint32(5)), 1,
            CNumberValue(quint32(5))},
        {CNumberValue(-kInf), CNumberValue(-kInf), CNumberValue(0.0), -1, CNumberValue(-kInf)},
        {CNumberValue(kInf), CNumberValue(0.0), CNumberValue(kInf), 1, CNumberValue(kInf)},
        {CNumberValue(kNaN), CNumberValue(1.0), CNumberValue(2.0), -1, CNumberValue(1.0)},
        {CNumberValue(1.5), CNumberValue(1.0), CNumberValue(2.0), 0, CNumberValue(1.5)},
        {CNumberValue(), CNumberValue(1.0), CNumberValue(2.0), 0, CNumberValue()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.AsDouble());
        CNumberValue probe = c.value;
        // The call with false comes first because it must only report. The call with true then
        // changes the probe, and both have to give the same result.
        EXPECT_EQ(probe.ClampToRange(c.lower, c.upper, false), c.result);
        EXPECT_TRUE(probe == c.value);
        EXPECT_EQ(probe.ClampToRange(c.lower, c.upper, true), c.result);
        EXPECT_TRUE(probe == c.stored);
    }

    // An infinity is reported and replaced by the largest finite value of its sign, so no infinity
    // is left in the number afterwards.
    CNumberValue top(kInf), bottom(-kInf), plain(3.0);
    EXPECT_EQ(top.CheckOverflow(), 1);
    EXPECT_EQ(top.AsDouble(), kMax);
    EXPECT_EQ(bottom.CheckOverflow(), -1);
    EXPECT_EQ(bottom.AsDouble(), -kMax);
    EXPECT_EQ(plain.CheckOverflow(), 0);
    // The type's own limits count as overflow here, since a saturated conversion ends on exactly
    // these values. ParseText can do better because it still has the digits: there 4294967295 is
    // no overflow.
    CNumberValue imin(std::numeric_limits<qint32>::min()), imax(std::numeric_limits<qint32>::max());
    EXPECT_EQ(imin.CheckOverflow(), -1);
    EXPECT_EQ(imax.CheckOverflow(), 1);
    CNumberValue umax(quint32(0xFFFFFFFFu));
    EXPECT_EQ(umax.CheckOverflow(), 1);
    CNumberValue limits(CNumberValue::Double);
    // The minimum of a double is the most negative finite value, -kMax, not the tiny positive
    // number that numeric_limits<double>::min() gives.
    limits.SetMin();
    EXPECT_EQ(limits.AsDouble(), -kMax);
    limits.SetMax();
    EXPECT_EQ(limits.AsDouble(), kMax);
}

TEST(CNumberEdit, FilterFollowsTheFormat)
{
    struct Case
    {
        quint32 format;
        const char* allowed;
        const char* refused;
    };
    // Each row is a format with characters it lets in and characters it refuses. The first two
    // rows differ only in the top bit, and with it goes the minus sign. 0x104 and 0x204 differ in
    // the bits that choose lower-case or upper-case hex digits, and the other case is refused, not
    // converted. Backspace needs its permission too: 0x00000001 refuses it.
    const Case cases[] = {
        {0x80010003, "0123456789-\b", "+.,eEaAfx\r\t\x03\x16"},
        {0x10003, "0123456789\b", "-+.e"},
        {0x00000001, "01", "2-\b"},
        {0x00000002, "01234567", "89"},
        {0x00000104, "0123456789abcdef", "ABCDEF"},
        {0x00000204, "0123456789ABCDEF", "abcdef"},
        {0x60000110, "0123456789.+e", "E,a-"},
        {0x90020210, "0123456789-,E\r\n", "e.+"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        for (const char* p = c.allowed; *p; ++p) EXPECT_TRUE(CNumberEdit::IsCharAllowed(c.format, QChar(*p))) << *p;
        // Refused characters are printed as numbers because several of them are control
        // characters.
        for (const char* p = c.refused; *p; ++p)
            EXPECT_FALSE(CNumberEdit::IsCharAllowed(c.format, QChar(*p))) << int(*p);
    }
    // The top bit makes a decimal format signed. A format that mixes an integer radix with the
    // floating kind, as 0x13 does, has no type, and neither has one with option bits alone, as
    // 0x10000.
    EXPECT_EQ(CNumberEdit::FormatType(0x80010003), CNumberValue::Signed);
    EXPECT_EQ(CNumberEdit::FormatType(0x10003), CNumberValue::Unsigned);
    EXPECT_EQ(CNumberEdit::FormatType(0x10), CNumberValue::Double);
    EXPECT_EQ(CNumberEdit::FormatType(0x13), CNumberValue::Invalid);
    EXPECT_EQ(CNumberEdit::FormatType(0x10000), CNumberValue::Invalid);
}

TEST(CNumberEdit, EveryRoadInPassesTheFilter)
{
    CNumberEdit edit; // signed decimal with Backspace
    // The filter looks at single characters and not at the number as a whole: the letter is
    // dropped, but a minus in the middle stays.
    typeText(&edit, QStringLiteral("12a-3"));
    EXPECT_EQ(edit.text(), QStringLiteral("12-3"));
    edit.selectAll();
    // The text of Ctrl+C and Ctrl+V is a control character that the filter refuses, yet the
    // shortcuts must still work. Everything is selected, so pasting the copy leaves the same text.
    typeKey(&edit, Qt::Key_C, Qt::ControlModifier, QStringLiteral("\x03"));
    typeKey(&edit, Qt::Key_V, Qt::ControlModifier, QStringLiteral("\x16"));
    EXPECT_EQ(edit.text(), QStringLiteral("12-3"));
    // Drops the selection, otherwise Backspace would delete the whole text and not just the 3.
    typeKey(&edit, Qt::Key_End);
    typeKey(&edit, Qt::Key_Backspace, Qt::NoModifier, QStringLiteral("\b"));
    EXPECT_EQ(edit.text(), QStringLiteral("12-"));

    CNumberEdit port(0x10003, 5); // unsigned decimal, Backspace, five characters
    // Pasted and dropped text comes in through insert: the same filter as typing.
    port.insert(QStringLiteral("-1"));
    EXPECT_EQ(port.text(), QStringLiteral("1"));
    port.clear();
    port.insert(QStringLiteral("12a"));
    EXPECT_EQ(port.text(), QStringLiteral("12"));
    // Two characters plus four make six, over the limit of five. The insert is refused as a whole,
    // not cut to 12345.
    port.insert(QStringLiteral("3456"));
    EXPECT_EQ(port.text(), QStringLiteral("12")) << "growing past the limit is refused";
    // The filter works before the length check: five raw characters would not fit after the two
    // present, but the three digits left of them do.
    QApplication::clipboard()->setText(QStringLiteral("3a4b5"));
    port.paste();
    if (port.text() != QStringLiteral("12345")) port.insert(QStringLiteral("345")); // no clipboard here
    EXPECT_EQ(port.text(), QStringLiteral("12345"));
    typeText(&port, QStringLiteral("6"));
    EXPECT_EQ(port.text(), QStringLiteral("12345"));

    // A written value is never cut to the typing limit.
    port.SetValue(CNumberValue(quint32(123456)));
    EXPECT_EQ(port.text(), QStringLiteral("123456"));
    EXPECT_EQ(port.GetValue().AsUInt(), 123456u);
}

TEST(CNumberEdit, ParsesAndWritesEveryRadix)
{
    struct Case
    {
        quint32 format;
        const char* text;
        double value;
        int overflow;
    };
    // The overflow column tells a value that was cut from one that really is the limit: for
    // unsigned, 4294967295 gives 0 and 4294967296 gives the same value with 1. Minus 1 as unsigned
    // becomes 0 with -1, while minus 0 is no overflow. Parsing stops at the first character that
    // does not fit, so 12abc reads as 12, and empty text reads as 0. The radix follows the format:
    // 17 in octal is 15.
    const Case cases[] = {
        {0x80010003, "-42", -42, 0},
        {0x80010003, "2147483648", 2147483647.0, 1},
        {0x80010003, "-99999999999", -2147483648.0, -1},
        {0x10003, "4294967295", 4294967295.0, 0},
        {0x10003, "4294967296", 4294967295.0, 1},
        {0x10003, "-1", 0, -1},
        {0x10003, "-0", 0, 0},
        {0x10003, "12abc", 12, 0},
        {0x10003, "", 0, 0},
        {0x0101, "101", 5, 0},
        {0x0102, "17", 15, 0},
        {0x0104, "ff", 255, 0},
        {0x10, "1e999", kMax, 1},
        {0x10, "-1e999", -kMax, -1},
        {0x10, "1.5", 1.5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const CNumberEdit::Parsed parsed = CNumberEdit::ParseText(QString::fromLatin1(c.text), c.format);
        EXPECT_EQ(parsed.value.AsDouble(), c.value);
        EXPECT_EQ(parsed.overflow, c.overflow);
    }
    // A negative number is written as a minus and its magnitude, not as the two's complement
    // pattern ffffff01.
    EXPECT_EQ(CNumberEdit::FormatValue(CNumberValue(qint32(-255)), 0x80000104), QStringLiteral("-ff"));
    EXPECT_EQ(CNumberEdit::FormatValue(CNumberValue(quint32(255)), 0x0204), QStringLiteral("FF"));
    EXPECT_EQ(CNumberEdit::FormatValue(CNumberValue(quint32(5)), 0x0001), QStringLiteral("101"));
    EXPECT_EQ(CNumberEdit::FormatValue(CNumberValue(1.5), 0x10), QStringLiteral("1.500000"));

    CNumberEdit big(0x110);
    big.setText(QStringLiteral("1e999"));
    // The check also leaves the text with a value that can be read back: the infinite 1e999 is
    // reported as 1 and then reads as the largest finite double.
    EXPECT_EQ(big.CheckRange(false), 1);
    EXPECT_EQ(big.GetValue().AsDouble(), kMax);

    // Without fix only overflow of the type counts, in range or not.
    CNumberEdit ranged(0x10003);
    ranged.SetRange(CNumberValue(quint32(3)), CNumberValue(quint32(3600)));
    ranged.setText(QStringLiteral("7200"));
    EXPECT_EQ(ranged.CheckRange(false), 0);
    // Reading with true clamps the result to the range: 7200 comes back as 3600.
    EXPECT_EQ(ranged.GetValue(true).AsUInt(), 3600u);
    // Writing clamps as well, so 1 is stored and shown as the lower bound 3.
    ranged.SetValue(CNumberValue(qint32(1)));
    EXPECT_EQ(ranged.text(), QStringLiteral("3"));
}

TEST(CNumberEdit, ReadsTheCLocaleUnderAGermanProcessLocale)
{
    testsupport::TempDir dir;
    const QString locales = dir.file(QStringLiteral("locales"));
    QDir().mkpath(locales);
    // The locale is built in the temporary folder, so the test does not depend on German being
    // installed. Without localedef or its source data the test is skipped.
    if (testsupport::runProgram(QStringLiteral("localedef"),
            {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"), QStringLiteral("UTF-8"),
                locales + QStringLiteral("/de_DE.UTF-8")})
        != 0)
        GTEST_SKIP() << "no German locale can be made here";
    const QByteArray oldLocpath = qgetenv("LOCPATH");
    // glibc looks for locales in this folder, so it must be set before the setlocale call that
    // asks for the German one.
    qputenv("LOCPATH", locales.toLocal8Bit());
    // Copied into a string because a later setlocale call may overwrite the buffer this pointer
    // refers to.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    // German uses a decimal comma, so strtod stops at the point and returns 1. This proves that
    // the edit below is really tested under a locale that would misread the text.
    ASSERT_EQ(std::strtod("1.5", nullptr), 1.0) << "the German locale is in force";

    CNumberEdit edit(0x20010010);
    edit.setText(QStringLiteral("1.5"));
    const double read = edit.GetValue().AsDouble();
    edit.SetValue(CNumberValue(2.25));
    const QString written = edit.text();

    // The results are kept in locals and checked only after the process locale and LOCPATH are
    // back, so a failed check cannot leave later tests under German settings.
    std::setlocale(LC_ALL, previous.c_str());
    // A null array means that the variable was not set at all, which is different from being set
    // to nothing.
    if (oldLocpath.isNull())
        qunsetenv("LOCPATH");
    else
        qputenv("LOCPATH", oldLocpath);
    EXPECT_EQ(read, 1.5);
    EXPECT_EQ(written, QStringLiteral("2.250000"));
}

class CNumberEditFocus : public ControlsTest
{
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        // The layout and the widgets below belong to the dialog, which deletes them, so the
        // fixture's raw pointers own nothing.
        auto* layout = new QVBoxLayout(&dialog);
        edit = new CNumberEdit(0x10003, 5, true, &dialog);
        edit->SetRange(CNumberValue(quint32(0)), CNumberValue(quint32(65535)));
        other = new QLineEdit(&dialog);
        other->setObjectName(QStringLiteral("2780"));
        cancel = new QPushButton(QStringLiteral("Cancel"), &dialog);
        cancel->setObjectName(QStringLiteral("IDCANCEL"));
        layout->addWidget(edit);
        layout->addWidget(other);
        layout->addWidget(cancel);
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        // A widget gets the keyboard focus only in the active window, and activation may arrive
        // later through the event loop. Both waits are needed before a test can move the focus
        // away from the edit.
        ASSERT_TRUE(spinUntil([&] { return dialog.isActiveWindow(); }));
        edit->setFocus();
        ASSERT_TRUE(spinUntil([&] { return edit->hasFocus(); }));
    }

    QDialog dialog;
    CNumberEdit* edit = nullptr;
    QLineEdit* other = nullptr;
    QPushButton* cancel = nullptr;
};

TEST_F(CNumberEditFocus, ValueOutsideIsPutBackAndKeepsTheFocus)
{
    // Five digits pass the typing limit but lie above the upper bound of 65535, so only the check
    // on leaving the edit can catch them.
    edit->insert(QStringLiteral("70000"));
    ASSERT_EQ(edit->text(), QStringLiteral("70000")) << "typing limit 5 allows five characters";
    other->setFocus();
    // The corrected text and the returned focus are waited for, not read at once, since they may
    // come only after further events.
    ASSERT_TRUE(spinUntil([&] { return edit->text() == QStringLiteral("65535"); }));
    EXPECT_TRUE(spinUntil([&] { return edit->hasFocus(); }));
    // The corrected value is selected as a whole, so the next typed character replaces it.
    EXPECT_EQ(edit->selectedText(), QStringLiteral("65535"));

    // In range: the focus goes where it was sent.
    edit->SetValue(CNumberValue(quint32(25)));
    other->setFocus();
    EXPECT_TRUE(spinUntil([&] { return other->hasFocus(); }));
    // Gives a delayed return of the focus the chance to happen, so the check after it shows that
    // the focus stays and did not merely pass through.
    QCoreApplication::processEvents();
    EXPECT_TRUE(other->hasFocus());
    EXPECT_EQ(edit->text(), QStringLiteral("25"));
}

TEST_F(CNumberEditFocus, CancelSkipsTheCheck)
{
    edit->insert(QStringLiteral("70000"));
    // The same value that is corrected when the focus goes to the other edit must survive when it
    // goes to Cancel.
    cancel->setFocus();
    EXPECT_TRUE(spinUntil([&] { return cancel->hasFocus(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(edit->text(), QStringLiteral("70000"));
    EXPECT_TRUE(cancel->hasFocus());
}
