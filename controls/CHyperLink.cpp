/*
 * Makes a label act as a link that opens its target on a click. The setters store their values at
 * once but touch the widget only while m_bLive is set, which PreSubclassWindow does, at the latest
 * on the first show. Mouse events lead to applyColour for hovering and to OnClicked, which runs
 * the click callback and marks the link visited on a nonzero result. ClickCBBrowser, the callback
 * used when SetClickCB gets none, tries the desktop first and then the default HTML program.
 */
#include "controls/CHyperLink.h"

#include "base/DesktopEntry.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>
#include <QUrl>

CHyperLink::CHyperLink(QWidget* parent)
    : QLabel(parent)
{ }

void CHyperLink::PreSubclassWindow()
{
    // Target and text stand in for each other: a label with only a text uses it as the target, and
    // one with only a URL shows the URL.
    if (m_strURL.isEmpty()) m_strURL = text();
    if (text().isEmpty()) setText(m_strURL);
    QFont f = font();
    f.setUnderline(m_bUnderline);
    setFont(f);
    // Must precede the calls below, since PositionWindow and UpdateToolTip return at once while it
    // is false.
    m_bLive = true;
    PositionWindow();
    setCursor(GetLinkCursor());
    setMouseTracking(true);
    applyColour();
    UpdateToolTip();
}

void CHyperLink::showEvent(QShowEvent* event)
{
    if (!m_bLive) PreSubclassWindow();
    QLabel::showEvent(event);
}

void CHyperLink::SetURL(const QString& url)
{
    m_strURL = url;
    if (!m_bLive) return;
    PositionWindow();
    UpdateToolTip();
}

void CHyperLink::SetColours(const QColor& link, const QColor& visited, const QColor& hover)
{
    m_crLink = link;
    m_crVisited = visited;
    m_crHover = hover.isValid() ? hover : palette().color(QPalette::Highlight);
    if (m_bLive) applyColour();
}

void CHyperLink::SetVisited(bool visited)
{
    m_bVisited = visited;
    if (m_bLive) applyColour();
}

void CHyperLink::SetLinkCursor(const QCursor* cursor)
{
    if (cursor)
        m_hLinkCursor = *cursor;
    else
        m_hLinkCursor.reset();
    if (m_bLive) setCursor(GetLinkCursor());
}

void CHyperLink::SetUnderline(bool underline)
{
    m_bUnderline = underline;
    if (!m_bLive) return;
    QFont f = font();
    f.setWeight(QFont::Bold);
    // The height grows by 2 in the other platform's (negative) character height: 2 pixels smaller.
    if (f.pixelSize() > 2) f.setPixelSize(f.pixelSize() - 2);
    f.setUnderline(underline);
    setFont(f);
    update();
}

void CHyperLink::SetAutoSize(bool autoSize)
{
    m_bAutoSize = autoSize;
    if (m_bLive) PositionWindow();
}

void CHyperLink::SetToolTip(const QString& tip)
{
    m_strToolTip = tip;
    UpdateToolTip();
}

void CHyperLink::SetToolMaxLength(long length)
{
    m_nToolMaxLength = length;
    UpdateToolTip();
}

void CHyperLink::SetClickCB(ClickCallback callback, void* data)
{
    m_pfnClickCB = callback ? callback : &CHyperLink::ClickCBBrowser;
    // Without a callback the data is dropped too, because ClickCBBrowser would write an int
    // through it.
    m_pClickCBData = callback ? data : nullptr;
}

QColor CHyperLink::TextColour() const
{
    if (m_bMouseOver && m_bHooverActive) return m_crHover;
    return m_bVisited ? m_crVisited : m_crLink;
}

void CHyperLink::applyColour()
{
    QPalette p = palette();
    p.setColor(QPalette::WindowText, TextColour());
    setPalette(p);
    update();
}

void CHyperLink::PositionWindow()
{
    if (!m_bAutoSize || !m_bLive) return;
    const QSize extent = QFontMetrics(font()).size(Qt::TextSingleLine, text());
    QRect r = geometry();
    const Qt::Alignment align = alignment();
    // Shrinks or grows to the text while the alignment decides what stays in place: a centred
    // 40-pixel text in a 100-pixel label at x 10 moves to x 40. Without vertical centring the top
    // edge stays.
    QRect fitted(r.topLeft(), extent);
    if (align & Qt::AlignVCenter) fitted.moveTop(r.top() + (r.height() - extent.height()) / 2);
    if (align & Qt::AlignHCenter)
        fitted.moveLeft(r.left() + (r.width() - extent.width()) / 2);
    else if (align & Qt::AlignRight)
        fitted.moveRight(r.right());
    setGeometry(fitted);
}

// A maximum of 0 turns the tooltip off, a negative one means no limit, and a positive one cuts the
// text: with 10, a 24-character URL shows 10 characters and three dots. The URL is used when no
// tip is set.
void CHyperLink::UpdateToolTip()
{
    if (!m_bLive) return;
    if (m_nToolMaxLength == 0) return setToolTip(QString());
    QString tip = m_strToolTip.isEmpty() ? m_strURL : m_strToolTip;
    if (tip.isEmpty()) return setToolTip(QString());
    if (m_nToolMaxLength > 0 && m_nToolMaxLength < tip.size()) tip = tip.left(m_nToolMaxLength) + QStringLiteral("...");
    setToolTip(tip);
}

void CHyperLink::enterEvent(QEnterEvent* event)
{
    QLabel::enterEvent(event);
    m_bMouseOver = true;
    applyColour();
}

void CHyperLink::leaveEvent(QEvent* event)
{
    QLabel::leaveEvent(event);
    m_bMouseOver = false;
    applyColour();
}

void CHyperLink::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    // Releasing the button outside the label cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) OnClicked();
}

void CHyperLink::OnClicked()
{
    // The flag stops a second click that arrives while the callback runs, for instance through an
    // event loop it opens. The callback must not delete the label, since members are written after
    // it returns.
    if (m_bInClick || !m_pfnClickCB) return;
    m_bInClick = true;
    // A copy, since the callback takes the target by reference and may change it.
    QString target = m_strURL;
    const int result = m_pfnClickCB(target, SW_SHOW, m_pClickCBData);
    m_bVisited = result != 0;
    if (result) SetVisited(true);
    m_bInClick = false;
}

int CHyperLink::ClickCBDoNothing(QString&, int, void*)
{
    return 1;
}

// Follows the ShellExecute convention that codes above 32 mean success. With no HTML program the
// code is SE_ERR_NOASSOC, and a program that fails to start leaves SE_ERR_FNF. A non-null data
// must point to an int, which receives the code.
int CHyperLink::ClickCBBrowser(QString& target, int, void* data)
{
    int result = SE_ERR_FNF;
    // A target with a scheme stays a URL; one without is taken as a file under the current
    // directory, not as a host name.
    const QUrl url = QUrl::fromUserInput(target, QDir::currentPath(), QUrl::AssumeLocalFile);
    if (url.isValid() && QDesktopServices::openUrl(url)) {
        result = kOpenedByDesktop;
    } else {
        const QString program = DefaultHtmlProgram();
        if (program.isEmpty())
            result = SE_ERR_NOASSOC;
        else if (StartDesktopEntry(program, target))
            result = kOpenedByProgram;
    }
    if (data) *static_cast<int*>(data) = result;
    return result > 32;
}

QString CHyperLink::DefaultHtmlProgram()
{
    return DesktopEntry::defaultFor(QStringLiteral("text/html"));
}

QStringList CHyperLink::ExecArguments(const QString& exec, const QString& target)
{
    return DesktopEntry::execArguments(exec, target);
}

bool CHyperLink::StartDesktopEntry(const QString& desktopId, const QString& target)
{
    return DesktopEntry::start(desktopId, target) != 0;
}

long CHyperLink::GetRegKey(HKEY key, const QString& subKey, QString* value)
{
    HKEY opened = nullptr;
    const long rc = Reg::OpenKey(key, subKey, KEY_QUERY_VALUE, &opened);
    if (rc != ERROR_SUCCESS) return rc;
    platform::RegistryValue data;
    const long read = Reg::QueryValue(opened, QString(), &data);
    // Closed before the result is checked, so the key is released on both outcomes. The caller's
    // value is written only on success, cut to 259 characters.
    Reg::CloseKey(opened);
    if (read != ERROR_SUCCESS) return read;
    if (value) *value = data.toString().left(259);
    return ERROR_SUCCESS;
}

// Only builds the text and shows nothing. A code without a case is given by number, so 42 ends in
// "Unknown Error (42) occurred."
QString CHyperLink::ReportError(int error)
{
    QString text;
    switch (error) {
    case 0: text = QStringLiteral("The operating system is out\nof memory or resources."); break;
    case 2: text = QStringLiteral("The specified file was not found."); break;
    case 3: text = QStringLiteral("The specified path was not found."); break;
    case 5: text = QStringLiteral("The operating system denied\naccess to the specified file."); break;
    case 8: text = QStringLiteral("There was not enough memory to complete the operation."); break;
    case 11: text = QStringLiteral("The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image)."); break;
    case 26: text = QStringLiteral("A sharing violation occurred. "); break;
    case 27: text = QStringLiteral("The filename association is\nincomplete or invalid."); break;
    case 28: text = QStringLiteral("The DDE transaction could not\nbe completed because the request timed out."); break;
    case 29: text = QStringLiteral("The DDE transaction failed."); break;
    case 30:
        text = QStringLiteral(
            "The DDE transaction could not\nbe completed because other DDE transactions\nwere being processed.");
        break;
    case 31: text = QStringLiteral("There is no application associated\nwith the given filename extension."); break;
    case 32: text = QStringLiteral("The specified dynamic-link library was not found."); break;
    default: text = QStringLiteral("Unknown Error (%1) occurred.").arg(error); break;
    }
    return QStringLiteral("Unable to open hyperlink:\n\n") + text;
}
