/*
 * Shows one message with its icons and either OK or Yes and No, and keeps the answer as 1, 6 or 7.
 * The constructor loads the form and hides its buttons; OnInitDialog must run before the box is
 * shown, since it sets texts, buttons and size from a Setup. Each closing handler records m_result
 * before the dialog closes, and result() returns it. The details text opens in a second window,
 * and placeOnScreen positions both.
 */
#include "base/CGErrBoxDialog.h"

#include "platform/DialogTemplate.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int kTemplateId = 8000;
constexpr int kSystemIcon = 8000;
constexpr int kAppIcon = 8001;
constexpr int kDetails = 8002;
constexpr int kText = 505;
constexpr int kIconSize = 32;
constexpr int kLineChars = 70; // the widest line of the text, in average characters
constexpr int kMinLineChars = 30;
} // namespace

CGErrBoxDialog::CGErrBoxDialog(QWidget* parent)
    : QDialog(parent)
{
    m_form = platform::loadDialogTemplate(kTemplateId, this);
    // Without a form the rest is skipped and isLoaded() reports false, so a caller has to check
    // that before using the box.
    if (!m_form) return;
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    for (int id : {1, 6, 7, kDetails})
        if (QPushButton* b = button(id)) b->hide();
    if (QPushButton* b = button(1)) connect(b, &QPushButton::clicked, this, &CGErrBoxDialog::OnOK);
    if (QPushButton* b = button(6)) connect(b, &QPushButton::clicked, this, &CGErrBoxDialog::OnYes);
    if (QPushButton* b = button(7)) connect(b, &QPushButton::clicked, this, &CGErrBoxDialog::OnNo);
    if (QPushButton* b = button(kDetails)) connect(b, &QPushButton::clicked, this, &CGErrBoxDialog::OnDetails);
}

QPushButton* CGErrBoxDialog::button(int id) const
{
    return platform::dialogControl<QPushButton>(const_cast<CGErrBoxDialog*>(this), id);
}

QLabel* CGErrBoxDialog::textLabel() const
{
    return platform::dialogControl<QLabel>(const_cast<CGErrBoxDialog*>(this), kText);
}

void CGErrBoxDialog::OnInitDialog(const Setup& setup)
{
    m_details = setup.details;
    m_buttons = setup.buttons;
    m_result = 1;
    if (QPushButton* b = button(kDetails)) b->setVisible(!m_details.isEmpty());
    // The lowest hex digit picks the buttons and the third one the default: 0x24 gives Yes and No
    // with Yes as default, 0x124 the same pair with No as default. Any lowest digit other than 4
    // shows OK alone.
    const bool yesNo = (m_buttons & 0xF) == 4;
    const bool noDefault = ((m_buttons >> 8) & 0xF) == 1;
    for (int id : {1, 6, 7}) {
        QPushButton* b = button(id);
        if (!b) continue;
        const bool shown = yesNo ? id != 1 : id == 1;
        const bool isDefault = yesNo ? (id == (noDefault ? 7 : 6)) : id == 1;
        b->setVisible(shown);
        b->setAutoDefault(shown);
        b->setDefault(isDefault);
        if (isDefault) b->setFocus();
    }
    setWindowTitle(setup.caption);
    if (QLabel* l = textLabel()) {
        QString shown = setup.text;
        shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        // Plain text keeps Qt from reading a message that contains tags as rich text, which would
        // swallow the tags.
        l->setTextFormat(Qt::PlainText);
        l->setText(shown);
    }
    if (QLabel* l = platform::dialogControl<QLabel>(this, kAppIcon))
        l->setPixmap(setup.appIcon.pixmap(kIconSize, kIconSize));
    if (QLabel* l = platform::dialogControl<QLabel>(this, kSystemIcon))
        l->setPixmap(setup.systemIcon.pixmap(kIconSize, kIconSize));
    fitToText();
}

QRect CGErrBoxDialog::availableArea() const
{
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    return s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
}

void CGErrBoxDialog::fitToText()
{
    const QRect area = availableArea();
    if (QLabel* l = textLabel()) {
        // Lines of a comfortable length, never wider than the screen allows; the label is as tall as its
        // wrapped text, so no line is cut.
        const QFontMetrics metrics(l->font());
        // With an average character of 7 pixels on an area 1920 wide, widest is min(490, 1280) =
        // 490. A text needing 100 is raised to 210, one needing 480 gets 482. The lower bound is
        // itself limited to widest because std::clamp needs its low limit not above its high one.
        const int widest = std::min(metrics.averageCharWidth() * kLineChars, area.width() * 2 / 3);
        const QRect needed = metrics.boundingRect(QRect(0, 0, widest, 100000), Qt::TextWordWrap, l->text());
        const int width
            = std::clamp(needed.width() + 2, std::min(metrics.averageCharWidth() * kMinLineChars, widest), widest);
        l->setMinimumWidth(width);
        l->setMinimumHeight(l->heightForWidth(width));
    }
    // The layout has to take in the label's new minimum size first, or sizeHint() could still give
    // the old one.
    if (layout()) layout()->activate();
    resize(std::min(sizeHint().width(), area.width()), std::min(sizeHint().height(), area.height()));
    placeOnScreen(*this, area);
}

void CGErrBoxDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    if (!isVisible()) return;
    const QRect area = availableArea();
    if (!area.contains(frameGeometry())) placeOnScreen(*this, area);
}

void CGErrBoxDialog::placeOnScreen(QWidget& window, const QRect& area)
{
    QRect g = window.frameGeometry();
    // A visible window is centred again; a hidden one keeps its place unless that is the origin,
    // which counts as not placed yet.
    if (window.isVisible() || g.topLeft() == QPoint(0, 0)) g.moveCenter(area.center());
    // In an area from 0 to 1919, a window 400 wide at 1700 moves to 1519. For a window larger than
    // the area, std::max keeps the upper limit from falling below the lower, and the window starts
    // at the left or top edge.
    g.moveLeft(std::clamp(g.left(), area.left(), std::max(area.left(), area.right() - g.width())));
    g.moveTop(std::clamp(g.top(), area.top(), std::max(area.top(), area.bottom() - g.height())));
    window.move(g.topLeft());
}

// The window has the box as Qt parent and the unique_ptr as owner, so the pointer must be released
// before the box is destroyed, or the window would be deleted twice.
std::unique_ptr<QDialog> CGErrBoxDialog::MakeDetailsWindow() const
{
    auto window = std::make_unique<QDialog>(const_cast<CGErrBoxDialog*>(this));
    window->setWindowTitle(windowTitle());
    auto* layout = new QVBoxLayout(window.get());
    auto* text = new QPlainTextEdit(window.get());
    text->setObjectName(QStringLiteral("details"));
    text->setReadOnly(true);
    // Long lines wrap at the window's width: a line that runs past it would be cut off to the right.
    text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QString shown = m_details;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text->setPlainText(shown);
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, window.get());
    connect(buttons, &QDialogButtonBox::rejected, window.get(), &QDialog::reject);
    layout->addWidget(buttons);
    // As large as the text, at most two thirds of the screen; wider lines wrap, longer text scrolls.
    const QRect area = availableArea();
    const QFontMetrics metrics(text->font());
    int textWidth = 0;
    const QStringList lines = shown.split(u'\n');
    for (const QString& line : lines) textWidth = std::max(textWidth, metrics.horizontalAdvance(line));
    const int frame = 2 * text->frameWidth() + 24;
    const int margins = layout->contentsMargins().left() + layout->contentsMargins().right();
    const int width
        = std::clamp(textWidth + frame + margins + metrics.averageCharWidth() * 2, 320, area.width() * 2 / 3);
    // The lines as they wrap in that width (a few characters less, for the scroll bar a long text needs).
    const int room = std::max(1, width - frame - margins - metrics.averageCharWidth() * 2);
    qsizetype rows = 0;
    for (const QString& line : lines)
        rows += std::max<qsizetype>(1, (metrics.horizontalAdvance(line) + room - 1) / room);
    const int height = int(std::min<qsizetype>(rows, 100000)) * metrics.lineSpacing() + frame
        + layout->contentsMargins().top() + layout->contentsMargins().bottom() + layout->spacing()
        + buttons->sizeHint().height();
    window->resize(width, std::clamp(height, 160, area.height() * 2 / 3));
    placeOnScreen(*window, area);
    return window;
}

void CGErrBoxDialog::OnOK()
{
    m_result = 1;
    accept();
}

void CGErrBoxDialog::OnYes()
{
    m_result = 6;
    accept();
}

void CGErrBoxDialog::OnNo()
{
    m_result = 7;
    QDialog::reject();
}

void CGErrBoxDialog::OnDetails()
{
    std::unique_ptr<QDialog> window = MakeDetailsWindow();
    window->exec();
    activateWindow();
}

// Without this override a question dismissed with Escape would keep the 1 set by OnInitDialog and
// read as OK. OnNo calls the base version directly, as its answer is already set.
void CGErrBoxDialog::reject()
{
    // Escape or the close button: a question counts as No, a notice as OK.
    m_result = (m_buttons & 0xF) == 4 ? 7 : 1;
    QDialog::reject();
}
