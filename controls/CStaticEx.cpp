/*
 * Paints a label in its own colours and carries out what is attached to a click on it. Colour
 * changes run along two paths: applyColour puts the current text colour into the palette, and
 * CreateBrushType rebuilds the brush that paintEvent fills the background with. A left-button
 * release inside the label goes from mouseReleaseEvent to OnClicked, which works through the
 * attached actions. Opening the target successfully sets m_bVisited, which leads back through
 * applyColour to a new text colour.
 */
#include "controls/CStaticEx.h"

#include "platform/GuiBridge.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QUrl>

QEvent::Type CStaticExMessageEvent::eventType()
{
    // The static keeps one registered number. Registering at each call would give a new type each
    // time, and a receiver comparing with eventType() would not recognise the event.
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

CStaticEx::CStaticEx(QWidget* parent)
    : QLabel(parent)
    , m_crBk(palette().color(QPalette::Button))
    , m_crText(palette().color(QPalette::WindowText))
{
    // During construction this virtual call reaches the version of this class; an override in a
    // derived class first runs at the next bkColor.
    CreateBrushType();
    applyColour();
}

CStaticEx::~CStaticEx() = default;

void CStaticEx::onClickSendMessage(QObject* receiver, unsigned message, unsigned wParam)
{
    m_pMsgWnd = receiver;
    m_nMsg = message;
    m_nMsgWParam = wParam;
}

void CStaticEx::doOnClickEvents(bool on)
{
    m_bNotify = on;
}

QColor CStaticEx::textColor(const QColor& colour)
{
    const QColor previous = m_crText;
    m_crText = colour;
    applyColour();
    return previous;
}

QColor CStaticEx::bkColor(const QColor& colour, bool defaultErase)
{
    const QColor previous = m_crBk;
    m_crBk = colour;
    // An invalid colour is the sign for paintEvent to fill only behind the text instead of the
    // whole rectangle.
    m_crEraseBk = defaultErase ? QColor() : colour;
    CreateBrushType();
    update();
    return previous;
}

QColor CStaticEx::setLinkColorVisited(const QColor& colour)
{
    const QColor previous = m_crVisited;
    m_crVisited = colour;
    applyColour();
    return previous;
}

void CStaticEx::CreateBrushType()
{
    m_brushBk = QBrush(m_crBk);
}

void CStaticEx::onClickDoShellCommand(const QString& target)
{
    m_strShellCommand = target;
    applyColour();
}

// While a target is set, each run turns the notify style on again, so doOnClickEvents(false) holds
// only until the next change that comes through here, such as textColor.
void CStaticEx::applyColour()
{
    // A control with a target to open reacts to clicks.
    if (!m_strShellCommand.isEmpty()) m_bNotify = true;
    QPalette p = palette();
    p.setColor(QPalette::WindowText, currentTextColor());
    setPalette(p);
    update();
}

QColor CStaticEx::currentTextColor() const
{
    if (!m_strShellCommand.isEmpty() && m_bVisited) return m_crVisited;
    return m_crText;
}

void CStaticEx::setFont(const QFont* font)
{
    if (!font) return;
    QLabel::setFont(*font);
    m_bOwnFont = true;
}

void CStaticEx::setFont(long height, long, int, const QString& faceName)
{
    QFont f(faceName.left(31));
    // The sign of the height is dropped: -13 and 13 both give 13 pixels. A height of 0 becomes 1,
    // as Qt needs a pixel size above zero.
    f.setPixelSize(int(qMax(1L, height < 0 ? -height : height)));
    f.setWeight(QFont::Normal);
    setFont(&f);
}

void CStaticEx::SetWindowText(const QString& text)
{
    if (text == this->text()) return;
    setText(text);
    update();
}

CStaticEx& CStaticEx::operator=(const CStaticEx& other)
{
    if (&other == this) return *this;
    m_strShellCommand = other.m_strShellCommand;
    m_crVisited = other.m_crVisited;
    // This call sets the erase colour to the background colour, so the other label's erase colour,
    // which may be invalid, has to be copied after it.
    bkColor(other.m_crBk, false);
    m_crEraseBk = other.m_crEraseBk;
    textColor(other.m_crText);
    if (other.m_bOwnFont) {
        const QFont f = other.font();
        setFont(&f);
    }
    m_pDialog = other.m_pDialog;
    m_pShowWnd = other.m_pShowWnd;
    m_bVisited = other.m_bVisited;
    m_pMsgWnd = other.m_pMsgWnd;
    m_nMsgWParam = other.m_nMsgWParam;
    m_nMsg = other.m_nMsg;
    m_bCustomCursor = other.m_bCustomCursor;
    // The earlier textColor call set the palette before m_bVisited was copied; this run picks the
    // right colour for the copied state.
    applyColour();
    return *this;
}

void CStaticEx::paintEvent(QPaintEvent* event)
{
    {
        // The inner block ends this painter before QLabel::paintEvent starts its own, since a
        // widget takes one active painter at a time.
        QPainter painter(this);
        // The erasing: the brush when a colour is set; the text's background always takes the colour.
        if (m_crEraseBk.isValid() && !rect().isEmpty()) painter.fillRect(rect(), m_brushBk);
        if (!m_crEraseBk.isValid() && !text().isEmpty()) {
            const QRect textRect = contentsRect();
            painter.fillRect(QStyle::alignedRect(layoutDirection(), alignment(),
                                 fontMetrics().size(Qt::TextSingleLine, text()).boundedTo(textRect.size()), textRect),
                m_brushBk);
        }
    }
    QLabel::paintEvent(event);
}

void CStaticEx::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    // Qt sends the release to the widget that took the press even when the pointer has left it, so
    // dragging off the label cancels the click.
    if (m_bNotify && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) OnClicked();
}

void CStaticEx::OnClicked()
{
    if (m_pShowWnd) m_pShowWnd->setVisible(m_pShowWnd->isHidden());
    if (m_pDialog) m_pDialog->exec();
    if (!m_strShellCommand.isEmpty()) {
        const QUrl url = QUrl::fromUserInput(m_strShellCommand, QDir::currentPath(), QUrl::AssumeLocalFile);
        if (url.isValid() && QDesktopServices::openUrl(url)) {
            m_bVisited = true;
            applyColour();
        } else {
            QApplication::beep();
            platform::Prompt p;
            p.source = QStringLiteral("CStaticEx");
            p.kind = QStringLiteral("information");
            p.caption = QApplication::applicationDisplayName();
            p.text = QStringLiteral("Unable to open ") + m_strShellCommand + QLatin1Char('.');
            p.buttons = {1};
            platform::GuiBridge::ask(p, [&p, this] {
                QMessageBox::information(window(), p.caption, p.text);
                return 1;
            });
        }
    }
    // Message number 0 means that none is wanted, and the pointer turns null when the receiver is
    // destroyed. The event can live on the stack because sendEvent returns after delivery.
    if (m_nMsg && m_pMsgWnd) {
        CStaticExMessageEvent message(m_nMsg, m_nMsgWParam);
        QCoreApplication::sendEvent(m_pMsgWnd, &message);
    }
}
