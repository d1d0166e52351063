// The text-fit check of the window tests: it finds what a user would see cut, clipped or with a stray '&',
// and passes what shows whole. Sizes come from the widgets' own font, so the cases hold for any font.
#include "testsupport/TextFit.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The width a widget's text needs by its own font, without what a mnemonic takes out.
int textWidth(const QWidget* w, const QString& text)
{
    return w->fontMetrics().size(Qt::TextShowMnemonic, text).width();
}

} // namespace

// Each case builds its widgets in a fresh window and names the one fault expected, or an empty
// string for none. The passing cases matter as much as the others: they catch a check that reports
// text which in fact shows whole.
TEST(TextFit, FindsWhatAUserSeesCutAndPassesWhatFits)
{
    struct Case
    {
        const char* name;
        const char* why; // "" when it fits
        std::function<void(QWidget& window)> make;
    };
    const QString longText = QStringLiteral("A rather long text that needs its room");
    const Case cases[] = {
        {"label that fits", "", [&](QWidget& w) { new QLabel(longText, &w); }},
        {"label too narrow", "cut",
            [&](QWidget& w) { (new QLabel(longText, &w))->setFixedWidth(textWidth(&w, longText) / 2); }},
        {"wrapped label of enough lines", "",
            [&](QWidget& w) {
                // The width is a little over half the text, so a text 200 pixels wide gets 120 and
                // must wrap. The height is asked for last because heightForWidth needs the width
                // already fixed.
                auto* l = new QLabel(longText, &w);
                l->setWordWrap(true);
                l->setFixedWidth(textWidth(&w, longText) / 2 + 20);
                l->setFixedHeight(l->heightForWidth(l->width()));
            }},
        {"wrapped label one line too short", "cut",
            [&](QWidget& w) {
                auto* l = new QLabel(longText, &w);
                l->setWordWrap(true);
                l->setFixedWidth(textWidth(&w, longText) / 2 + 20);
                // One line of the font is too low here, since this width forces the text onto at
                // least two lines.
                l->setFixedHeight(l->fontMetrics().height());
            }},
        {"mnemonic without a control", "literal &", [](QWidget& w) { new QLabel(QStringLiteral("&File name:"), &w); }},
        {"mnemonic with its control", "",
            [](QWidget& w) {
                auto* l = new QLabel(QStringLiteral("&File name:"), &w);
                l->setBuddy(new QLineEdit(&w));
                // Both children start at the window's origin, so the label is moved out from
                // beneath the edit.
                l->move(0, 40);
            }},
        {"an & between words", "", [](QWidget& w) { new QLabel(QStringLiteral("Authors & typists"), &w); }},
        {"check box too narrow", "cut",
            [&](QWidget& w) { (new QCheckBox(longText, &w))->setFixedWidth(textWidth(&w, longText)); }},
        {"radio button that fits", "", [&](QWidget& w) { new QRadioButton(longText, &w); }},
        {"push button too narrow", "cut",
            [&](QWidget& w) {
                (new QPushButton(QStringLiteral("&Reset"), &w))->setFixedWidth(textWidth(&w, "Reset"));
            }},
        {"group title too long", "cut",
            [&](QWidget& w) { (new QGroupBox(longText, &w))->setFixedSize(textWidth(&w, longText) / 2, 60); }},
        {"label clipped by its parent", "clipped by QWidget",
            [&](QWidget& w) {
                // The label keeps its full size and only its parent is too small, which is why the
                // expected fault names the parent's class. As a grandchild of the window it is not
                // reached by the sizing loop below, so the case sizes it itself.
                auto* parent = new QWidget(&w);
                parent->setFixedSize(textWidth(&w, longText) / 2, 40);
                (new QLabel(longText, parent))->adjustSize();
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.resize(600, 200);
        c.make(window);
        // No layout sizes the children, so those without an explicit resize take their size hint
        // here. Sizes fixed by a case still hold, because a resize stays within the minimum and
        // maximum.
        for (QWidget* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (!child->testAttribute(Qt::WA_Resized)) child->adjustSize();
        window.show();
        QCoreApplication::processEvents();
        const QList<testsupport::TextFault> faults = testsupport::textFaults(&window);
        if (*c.why == 0) {
            EXPECT_TRUE(faults.isEmpty()) << qPrintable(testsupport::describe(faults));
        } else {
            // The test stops here on a wrong count, since first() needs a fault to read. Exactly
            // one is asked for, so one cut text reported twice fails too.
            ASSERT_EQ(faults.size(), 1) << qPrintable(testsupport::describe(faults));
            EXPECT_EQ(faults.first().why, QString::fromLatin1(c.why));
        }
    }
}
