/*
 * Finds texts that a laid-out window does not show whole. textFaults() visits the window's labels,
 * buttons and group boxes and has the helper for each kind compare the room its text needs with
 * the room it gets. Only a text that fits its own widget is then followed up through the parents,
 * to see whether one of them cuts it off. A widget therefore yields at most one fault, and
 * describe() turns the list into lines for a failure message.
 */
#include "testsupport/TextFit.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QToolButton>

namespace testsupport {

namespace {

// "&x" or "&&": what a mnemonic would have taken; a lone "&" between words is meant as it stands.
bool looksLikeMnemonic(const QString& text)
{
    // "&Open" and "Save && Quit" match; "R & D" does not, as a space follows, and neither does an
    // "&" at the very end.
    for (qsizetype i = text.indexOf(u'&'); i >= 0 && i + 1 < text.size(); i = text.indexOf(u'&', i + 1))
        if (text[i + 1] == u'&' || text[i + 1].isLetterOrNumber()) return true;
    return false;
}

QString nameOf(const QWidget* w)
{
    const QString name = w->objectName();
    return QString::fromLatin1(w->metaObject()->className()) + (name.isEmpty() ? QString() : u' ' + name);
}

// The first parent (up to the window) that cuts off part of rect, given in w's coordinates.
const QWidget* clippingParent(const QWidget* w, QRect rect, const QWidget* window)
{
    // Each step moves rect into the next parent's coordinates. An 80 wide rect at 0 in a child
    // placed at x 50 becomes 50 to 129, which a parent 100 wide does not contain. The window
    // itself is the last parent tested.
    for (const QWidget* child = w; child != window && child->parentWidget(); child = child->parentWidget()) {
        const QWidget* parent = child->parentWidget();
        rect.translate(child->pos());
        // What lies outside a scroll area's viewport is reached by scrolling.
        const auto* area = qobject_cast<const QAbstractScrollArea*>(parent->parentWidget());
        // Parents further out are not asked either, since scrolling changes where the widget lies.
        if (area && area->viewport() == parent) return nullptr;
        if (!parent->rect().contains(rect)) return parent;
    }
    return nullptr;
}

// The room a label's text takes: its own size hints, which measure with its font, margins and indent.
QString labelFault(QLabel* label, QRect& textRect)
{
    if (label->text().isEmpty() || !label->pixmap().isNull()) return {};
    const bool wrap = label->wordWrap();
    QSize need = label->sizeHint();
    // A wrapped text has no single natural width: it needs the width of its minimum hint, and the
    // height that follows from the width the label really has.
    if (wrap) need = QSize(label->minimumSizeHint().width(), label->heightForWidth(label->width()));
    // The part of the label where the text lies, by its alignment. The caller tests this for
    // clipping, so a wide label whose empty end is cut off is no fault.
    textRect = QStyle::alignedRect(
        label->layoutDirection(), label->alignment(), need.boundedTo(label->size()), label->rect());
    if (need.width() > label->width() || need.height() > label->height()) return QStringLiteral("cut");
    const bool rich = label->textFormat() == Qt::RichText
        || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    // A label underlines a mnemonic only when it has a buddy; without one, plain text shows the
    // "&" itself. In rich text an "&" can begin an entity, so it is not judged.
    if (!rich && !label->buddy() && looksLikeMnemonic(label->text())) return QStringLiteral("literal &");
    return {};
}

QSize buttonTextSize(const QAbstractButton* button)
{
    // TextShowMnemonic measures the text as drawn, without the "&" that marks the shortcut.
    QSize size = button->fontMetrics().size(Qt::TextShowMnemonic, button->text());
    // The icon stands beside the text with 4 pixels between: a 40 x 14 text with a 16 x 16 icon
    // needs 60 x 16.
    if (!button->icon().isNull())
        size = QSize(size.width() + button->iconSize().width() + 4, qMax(size.height(), button->iconSize().height()));
    return size;
}

// The room a button draws its text in, as its style lays it out.
QString buttonFault(QAbstractButton* button)
{
    if (button->text().isEmpty()) return {};
    // Such a button does not draw its text, so there is nothing to cut.
    if (auto* tool = qobject_cast<QToolButton*>(button); tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly)
        return {};
    // The widgets' own initStyleOption() is protected, so the parts that matter for the layout are
    // filled in here.
    QStyleOptionButton opt;
    opt.initFrom(button);
    opt.text = button->text();
    opt.icon = button->icon();
    opt.iconSize = button->iconSize();
    QRect room;
    if (qobject_cast<QCheckBox*>(button)) {
        room = button->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, button);
    } else if (qobject_cast<QRadioButton*>(button)) {
        room = button->style()->subElementRect(QStyle::SE_RadioButtonContents, &opt, button);
    } else if (auto* push = qobject_cast<QPushButton*>(button)) {
        // A style may reserve a frame around default buttons, which leaves less room for the text.
        if (push->autoDefault() || push->isDefault()) opt.features |= QStyleOptionButton::AutoDefaultButton;
        if (push->isFlat()) opt.features |= QStyleOptionButton::Flat;
        room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, button);
        if (push->menu()) room.setWidth(room.width() - button->style()->pixelMetric(QStyle::PM_MenuButtonIndicator));
    } else {
        // Other buttons, tool buttons among them, have no contents rectangle to ask for here, so
        // the size hint is compared as well as the text.
        room = button->rect();
        const QSize hint = button->sizeHint();
        if (hint.width() > button->width()) return QStringLiteral("cut");
    }
    const QSize need = buttonTextSize(button);
    // Width is held against the contents rectangle, but height against the whole button.
    if (need.width() > room.width() || need.height() > button->height()) return QStringLiteral("cut");
    return {};
}

QString groupFault(QGroupBox* box, QRect& titleRect)
{
    if (box->title().isEmpty()) return {};
    QStyleOptionGroupBox opt;
    opt.initFrom(box);
    opt.text = box->title();
    opt.lineWidth = 1;
    opt.midLineWidth = 0;
    opt.textAlignment = box->alignment();
    opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    // The check box takes space before the title, so the style must know of it to place the title
    // correctly.
    if (box->isCheckable()) {
        opt.subControls |= QStyle::SC_GroupBoxCheckBox;
        opt.state |= box->isChecked() ? QStyle::State_On : QStyle::State_Off;
    }
    if (box->isFlat()) opt.features |= QStyleOptionFrame::Flat;
    QStyle* style = box->style();
    titleRect = style->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, box);
    // Check box and title count as one area: losing either is a fault.
    if (box->isCheckable())
        titleRect |= style->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxCheckBox, box);
    if (!box->rect().contains(titleRect)) return QStringLiteral("cut");
    return {};
}

} // namespace

QList<TextFault> textFaults(QWidget* window)
{
    QList<TextFault> faults;
    if (!window) return faults;
    const QList<QWidget*> widgets = window->findChildren<QWidget*>();
    for (QWidget* w : widgets) {
        // findChildren() also returns the contents of dialogs owned by this window, which belong
        // to another window. isVisibleTo() asks whether the widget would show with the window, so
        // the window need not be on screen.
        if (w->window() != window || !w->isVisibleTo(window)) continue;
        QString why, text;
        // Starts as the whole widget; the label and group box helpers narrow it to their text,
        // while a button stays whole.
        QRect shown = w->rect();
        if (auto* label = qobject_cast<QLabel*>(w)) {
            text = label->text();
            why = labelFault(label, shown);
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            text = button->text();
            if (text.isEmpty()) continue;
            why = buttonFault(button);
        } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
            text = box->title();
            if (text.isEmpty()) continue;
            why = groupFault(box, shown);
        } else {
            continue;
        }
        // Reached with an empty text only by labels, for instance one that shows a picture.
        if (text.isEmpty()) continue;
        if (why.isEmpty())
            if (const QWidget* parent = clippingParent(w, shown, window))
                why = QStringLiteral("clipped by ") + nameOf(parent);
        if (!why.isEmpty()) faults.append({w, text, why});
    }
    return faults;
}

QString describe(const QList<TextFault>& faults)
{
    QStringList lines;
    for (const TextFault& f : faults) {
        // The widget pointer turns null when the widget is deleted, so a list may be described
        // after its window is gone.
        const QString where = f.widget ? nameOf(f.widget->window()) + QStringLiteral(" / ") + nameOf(f.widget)
                                       : QStringLiteral("(gone)");
        // One arg() call fills in all three, so a text that contains "%1" is printed as it is.
        lines << QStringLiteral("%1 \"%2\": %3").arg(where, f.text, f.why);
    }
    return lines.join(u'\n');
}

} // namespace testsupport
