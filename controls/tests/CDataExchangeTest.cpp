// Dialog data exchange between members and the controls of a template, and the checks on the way back.
#include "controls/CDataExchange.h"
#include "controls/CNumberEdit.h"
#include "controls/tests/ControlsFixture.h"
#include "platform/DialogTemplate.h"
#include "platform/GuiBridge.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>

#include <gtest/gtest.h>

namespace {

// A window over template 3200 with members of every kind the pages exchange.
class ExchangePage : public QWidget, public CDataExchangeWnd
{
public:
    // QWidget comes first among the bases, so it is already built when CDataExchangeWnd receives
    // this. The template's controls have to exist before the first UpdateData, which finds them by
    // id.
    ExchangePage()
        : CDataExchangeWnd(this)
    {
        platform::loadDialogTemplate(3200, this);
    }

    QString server = QStringLiteral("mail.example");
    int interval = 30;
    int timed = 1;
    // A radio value is the offset from the first button of its group: 1 stands for 2779 in the
    // group that starts at 2778, and -1 for no button.
    int mailInterface = 1;
    int other = -1;
    int comboIndex = 1;
    QString comboText;
    QString listText = QStringLiteral("two");
    QString drive = QStringLiteral("E:/");
    // Becomes the control 2528 during the exchange. As a member it is destroyed before the QWidget
    // base deletes its children, so it is not deleted twice.
    CNumberEdit port {0x10003, 5};
    // Off at first because the server names used for loading and saving have 12 characters, over
    // the limit of 8.
    bool checkServerLength = false;

protected:
    // Serves both directions. A failed step throws, so the steps after it do not run and their
    // members keep their values.
    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Text(pDX, 2780, server);
        if (checkServerLength) DDV_MaxChars(pDX, server, 8);
        DDX_Text(pDX, 1195, interval);
        // Checks the member, not the control, so it has to follow the transfer that fills the
        // member.
        DDV_MinMaxInt(pDX, interval, 3, 3600);
        DDX_Check(pDX, 1280, timed);
        DDX_Control(pDX, 2528, port);
        DDX_Radio(pDX, 2778, mailInterface);
        DDX_Radio(pDX, 2790, other);
        DDX_CBIndex(pDX, 2787, comboIndex);
        DDX_LBString(pDX, 2725, listText);
        DDX_Text(pDX, 1450, drive);
    }
};

// T has to match the class of the template's control: qobject_cast gives null otherwise, and the
// callers dereference the result at once.
template<class T> T* item(QWidget* w, int id)
{
    return qobject_cast<T*>(GetDlgItem(w, id));
}

} // namespace

class CDataExchangeTest : public ControlsTest
{
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        platform::GuiBridge::setSink(&sink);
    }
    void TearDown() override
    {
        // The sink is a member of the fixture, so the bridge has to let go of it before the
        // fixture is destroyed.
        platform::GuiBridge::setSink(nullptr);
        ControlsTest::TearDown();
    }
    platform::RecordingSink sink;
};

TEST_F(CDataExchangeTest, LoadsAndSavesEveryKind)
{
    ExchangePage page;
    ASSERT_TRUE(page.UpdateData(false));
    EXPECT_EQ(item<QLineEdit>(&page, 2780)->text(), QStringLiteral("mail.example"));
    EXPECT_EQ(item<QLineEdit>(&page, 1195)->text(), QStringLiteral("30"));
    EXPECT_TRUE(item<QCheckBox>(&page, 1280)->isChecked());
    EXPECT_EQ(GetDlgItem(&page, 2528), &page.port) << "the member took the template control's place";
    EXPECT_TRUE(item<QRadioButton>(&page, 2779)->isChecked());
    EXPECT_FALSE(item<QRadioButton>(&page, 2778)->isChecked());
    EXPECT_FALSE(item<QRadioButton>(&page, 2790)->isChecked()) << "the next group starts at the group mark";
    EXPECT_EQ(item<QComboBox>(&page, 2787)->currentIndex(), 1);
    EXPECT_EQ(item<QListWidget>(&page, 2725)->currentRow(), 1);
    EXPECT_EQ(item<QLabel>(&page, 1450)->text(), QStringLiteral("E:/"));

    item<QLineEdit>(&page, 2780)->setText(QStringLiteral("smtp.example"));
    // Blanks around a number are accepted; this is read as 120.
    item<QLineEdit>(&page, 1195)->setText(QStringLiteral(" 120 "));
    item<QCheckBox>(&page, 1280)->setChecked(false);
    item<QRadioButton>(&page, 2778)->setChecked(true);
    // Counted from 2790, so 2791 gives 1. The button ticked in the other group has no influence on
    // it.
    item<QRadioButton>(&page, 2791)->setChecked(true);
    item<QComboBox>(&page, 2787)->setCurrentIndex(2);
    item<QListWidget>(&page, 2725)->setCurrentRow(0);
    ASSERT_TRUE(page.UpdateData(true));
    EXPECT_EQ(page.server, QStringLiteral("smtp.example"));
    EXPECT_EQ(page.interval, 120);
    EXPECT_EQ(page.timed, 0);
    EXPECT_EQ(page.mailInterface, 0);
    EXPECT_EQ(page.other, 1);
    EXPECT_EQ(page.comboIndex, 2);
    EXPECT_EQ(page.listText, QStringLiteral("one"));
    EXPECT_TRUE(sink.prompts().isEmpty());

    // A radio value of -1 clears the whole group.
    page.mailInterface = -1;
    ASSERT_TRUE(page.UpdateData(false));
    EXPECT_FALSE(item<QRadioButton>(&page, 2778)->isChecked());
    EXPECT_FALSE(item<QRadioButton>(&page, 2779)->isChecked());
}

TEST_F(CDataExchangeTest, FailedCheckTellsFocusesAndKeepsTheMember)
{
    ExchangePage page;
    page.show();
    // A control gets the keyboard focus only in an active window, and the cases below check where
    // the focus went.
    QApplication::setActiveWindow(&page);
    ASSERT_TRUE(spinUntil([&] { return page.isActiveWindow(); }));
    ASSERT_TRUE(page.UpdateData(false));

    struct Case
    {
        const char* text;
        const char* message;
    };
    // 7200 is an integer but outside the range, and 12a is no number. 99999999999 is more than the
    // 2147483647 an int can hold, so it is reported as no integer instead of as out of range.
    const Case cases[] = {
        {"7200", "Please enter an integer between 3 and 3600."},
        {"12a", "Please enter an integer."},
        {"99999999999", "Please enter an integer."},
    };
    auto* edit = item<QLineEdit>(&page, 1195);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        sink.clear();
        // The focus starts in another edit, so finding it in 1195 afterwards shows that the failed
        // check moved it there.
        item<QLineEdit>(&page, 2780)->setFocus();
        edit->setText(QString::fromLatin1(c.text));
        EXPECT_FALSE(page.UpdateData(true));
        ASSERT_EQ(sink.prompts().size(), 1);
        EXPECT_EQ(sink.last().text, QString::fromLatin1(c.message));
        EXPECT_EQ(sink.last().source, QStringLiteral("CDataExchange"));
        EXPECT_TRUE(spinUntil([&] { return edit->hasFocus(); }));
        EXPECT_EQ(edit->selectedText(), edit->text());
    }
    // 7200 dates from the first case; the two later texts could not be converted and left the
    // member alone.
    EXPECT_EQ(page.interval, 7200) << "the value was read before the range check";

    page.checkServerLength = true;
    edit->setText(QStringLiteral("60"));
    // 13 characters against the limit of 8.
    item<QLineEdit>(&page, 2780)->setText(QStringLiteral("much.too.long"));
    sink.clear();
    EXPECT_FALSE(page.UpdateData(true));
    EXPECT_EQ(sink.last().text, QStringLiteral("Please enter no more than 8 characters."));
    // A value within the limit for the way back to the control, where the same check sets the
    // edit's maximum length instead of testing the text.
    page.server = QStringLiteral("ok");
    ASSERT_TRUE(page.UpdateData(false));
    EXPECT_EQ(item<QLineEdit>(&page, 2780)->maxLength(), 8) << "loading limits the edit";
}

TEST_F(CDataExchangeTest, TextsOfCombosAndListsAndMissingControls)
{
    QWidget w;
    platform::loadDialogTemplate(3200, &w);
    // Runs a single exchange without a page and turns a Failure into false; other exceptions pass
    // through.
    auto run = [&](bool save, const std::function<void(CDataExchange*)>& body) {
        CDataExchange dx(&w, save);
        try {
            body(&dx);
        } catch (const CDataExchange::Failure&) {
            return false;
        }
        return true;
    };
    auto* combo = item<QComboBox>(&w, 2787);
    // The search ignores case and takes the first match, so it stops at Beta and does not reach
    // Betamax at index 2.
    QString text = QStringLiteral("bet");
    ASSERT_TRUE(run(false, [&](CDataExchange* dx) { DDX_CBString(dx, 2787, text); }));
    EXPECT_EQ(combo->currentText(), QStringLiteral("Beta")) << "the first item that starts with it";
    // Here the whole text has to match, though upper and lower case still count as equal.
    text = QStringLiteral("betamax");
    ASSERT_TRUE(run(false, [&](CDataExchange* dx) { DDX_CBStringExact(dx, 2787, text); }));
    EXPECT_EQ(combo->currentIndex(), 2);
    QString read;
    ASSERT_TRUE(run(true, [&](CDataExchange* dx) { DDX_CBString(dx, 2787, read); }));
    EXPECT_EQ(read, QStringLiteral("Betamax"));

    // No item has this text. Loading still succeeds but leaves the list without a selection, which
    // reads back as -1; row starts at 5 so that the -1 must come from the exchange.
    QString none = QStringLiteral("three");
    ASSERT_TRUE(run(false, [&](CDataExchange* dx) { DDX_LBStringExact(dx, 2725, none); }));
    int row = 5;
    ASSERT_TRUE(run(true, [&](CDataExchange* dx) { DDX_LBIndex(dx, 2725, row); }));
    EXPECT_EQ(row, -1);

    unsigned count = 0;
    // A minus sign cannot be taken into an unsigned member, so the transfer fails instead of
    // wrapping to a large number.
    item<QLineEdit>(&w, 2780)->setText(QStringLiteral("-1"));
    EXPECT_FALSE(run(true, [&](CDataExchange* dx) { DDX_Text(dx, 2780, count); }));
    double ratio = 0;
    // Exponents are understood: 2.5 * 1000 is 2500, which a double holds exactly, so the plain
    // comparison is good enough.
    item<QLineEdit>(&w, 2780)->setText(QStringLiteral("2.5e3"));
    EXPECT_TRUE(run(true, [&](CDataExchange* dx) { DDX_Text(dx, 2780, ratio); }));
    EXPECT_EQ(ratio, 2500.0);
    QString missing;
    // The template has no control 4242, and that makes the exchange fail even when loading.
    EXPECT_FALSE(run(false, [&](CDataExchange* dx) { DDX_Text(dx, 4242, missing); }));
}
