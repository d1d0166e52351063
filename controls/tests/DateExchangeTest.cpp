// The date exchange of date pickers: a date, the "none" state and dates long past, both ways.
#include "controls/CDataExchange.h"

#include <QDateEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

class DateForm : public QWidget, public CDataExchangeWnd
{
public:
    DateForm()
        : CDataExchangeWnd(this)
    {
        auto* layout = new QVBoxLayout(this);
        edit = new QDateEdit(this);
        edit->setObjectName(QStringLiteral("1003"));
        layout->addWidget(edit);
    }
    QDate value;
    QDateEdit* edit;

protected:
    // The 1003 here is also the object name given to the edit in the constructor; the two must
    // change together.
    void DoDataExchange(CDataExchange* pDX) override { DDX_DateTimeCtrl(pDX, 1003, value); }
};

} // namespace

TEST(DateExchange, DatesAndTheNoneStateGoBothWays)
{
    struct Case
    {
        const char* what;
        QDate value;
        bool shownEmpty;
    };
    // Read from a fresh QDateEdit, so the two cases built on it follow Qt's default. The case
    // three years below it can only be shown if the exchange lowers the edit's minimum.
    const QDate defaultMinimum = QDateEdit().minimumDate();
    const Case cases[] = {
        {"a date", QDate(2026, 3, 1), false},
        {"none", QDate(), true},
        {"before 1970", QDate(1965, 7, 20), false},
        {"the first of 1970", QDate(1970, 1, 1), false},
        {"the picker's own minimum", defaultMinimum, false},
        {"before the picker's minimum", defaultMinimum.addYears(-3), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DateForm form;
        form.value = c.value;
        ASSERT_TRUE(form.UpdateData(false));
        // Trimmed because Qt treats an empty special value text as not set, so a picker that looks
        // blank may still hold a space.
        EXPECT_EQ(form.edit->text().trimmed().isEmpty(), c.shownEmpty) << form.edit->text().toStdString();
        if (c.value.isValid()) {
            EXPECT_EQ(form.edit->date(), c.value);
        }
        // An unrelated date goes in first, so the comparison passes only if the read really
        // overwrites value, with an invalid date in the "none" case.
        form.value = QDate(2000, 1, 1);
        ASSERT_TRUE(form.UpdateData(true));
        EXPECT_EQ(form.value, c.value);
    }
}

TEST(DateExchange, TheUserPicksADateOrGoesBackToNone)
{
    DateForm form;
    ASSERT_TRUE(form.UpdateData(false));
    form.edit->setDate(QDate(2026, 12, 24));
    ASSERT_TRUE(form.UpdateData(true));
    EXPECT_EQ(form.value, QDate(2026, 12, 24));
    // The minimum is read after the first exchange, so it is the one now in force. Standing on it
    // means none, and the read gives an invalid date.
    form.edit->setDate(form.edit->minimumDate());
    ASSERT_TRUE(form.UpdateData(true));
    EXPECT_FALSE(form.value.isValid());

    // A template's own text for the none state is kept.
    DateForm labelled;
    labelled.edit->setSpecialValueText(QStringLiteral("(none)"));
    ASSERT_TRUE(labelled.UpdateData(false));
    EXPECT_EQ(labelled.edit->text(), QStringLiteral("(none)"));
}
