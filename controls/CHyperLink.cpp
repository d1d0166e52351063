#include "controls/CHyperLink.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>
#include <QUrl>

namespace {

QStringList dataDirs()
{
    QStringList dirs;
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (home.isEmpty()) home = QDir::homePath() + QStringLiteral("/.local/share");
    dirs.append(home);
    QString system = qEnvironmentVariable("XDG_DATA_DIRS");
    if (system.isEmpty()) system = QStringLiteral("/usr/local/share:/usr/share");
    dirs.append(system.split(QLatin1Char(':'), Qt::SkipEmptyParts));
    return dirs;
}

// The file of a desktop entry id: "a-b-c.desktop" may also lie in a/b-c.desktop and so on.
QString desktopFile(const QString& id)
{
    if (id.isEmpty() || id.contains(QLatin1Char('/'))) return QString();
    for (const QString& dir : dataDirs()) {
        const QString base = dir + QStringLiteral("/applications/");
        QString candidate = id;
        while (true) {
            if (QFileInfo(base + candidate).isFile()) return base + candidate;
            const qsizetype dash = candidate.indexOf(QLatin1Char('-'));
            if (dash < 0) break;
            candidate[dash] = QLatin1Char('/');
        }
    }
    return QString();
}

// A string value of a desktop entry: \s \n \t \r and \\ escapes.
QString unescapeValue(const QString& value)
{
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != QLatin1Char('\\') || i + 1 >= value.size()) {
            out.append(c);
            continue;
        }
        const QChar n = value.at(++i);
        if (n == QLatin1Char('s'))
            out.append(QLatin1Char(' '));
        else if (n == QLatin1Char('n'))
            out.append(QLatin1Char('\n'));
        else if (n == QLatin1Char('t'))
            out.append(QLatin1Char('\t'));
        else if (n == QLatin1Char('r'))
            out.append(QLatin1Char('\r'));
        else if (n == QLatin1Char('\\'))
            out.append(QLatin1Char('\\'));
        else
            out.append(QLatin1Char('\\')).append(n);
    }
    return out;
}

QString execLine(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return QString();
    QTextStream in(&f);
    bool inEntry = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (inEntry && line.startsWith(QLatin1String("Exec"))) {
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            if (eq > 0 && line.left(eq).trimmed() == QLatin1String("Exec"))
                return unescapeValue(line.mid(eq + 1).trimmed());
        }
    }
    return QString();
}

} // namespace

CHyperLink::CHyperLink(QWidget* parent)
    : QLabel(parent)
{ }

void CHyperLink::PreSubclassWindow()
{
    if (m_strURL.isEmpty()) m_strURL = text();
    if (text().isEmpty()) setText(m_strURL);
    QFont f = font();
    f.setUnderline(m_bUnderline);
    setFont(f);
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
    QRect fitted(r.topLeft(), extent);
    if (align & Qt::AlignVCenter) fitted.moveTop(r.top() + (r.height() - extent.height()) / 2);
    if (align & Qt::AlignHCenter)
        fitted.moveLeft(r.left() + (r.width() - extent.width()) / 2);
    else if (align & Qt::AlignRight)
        fitted.moveRight(r.right());
    setGeometry(fitted);
}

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
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) OnClicked();
}

void CHyperLink::OnClicked()
{
    if (m_bInClick || !m_pfnClickCB) return;
    m_bInClick = true;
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

int CHyperLink::ClickCBBrowser(QString& target, int, void* data)
{
    int result = SE_ERR_FNF;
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
    QProcess query;
    query.start(
        QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("text/html")});
    if (!query.waitForFinished(10000) || query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0) {
        query.kill();
        return QString();
    }
    return QString::fromLocal8Bit(query.readAllStandardOutput()).trimmed().section(QLatin1Char('\n'), 0, 0).trimmed();
}

QStringList CHyperLink::ExecArguments(const QString& exec, const QString& target)
{
    // Split as the desktop entry rules say: blanks separate, double quotes group, and inside quotes a
    // backslash keeps the next of " ` $ \.
    QStringList words;
    QString word;
    bool inWord = false, quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (quoted) {
            if (c == QLatin1Char('\\') && i + 1 < exec.size() && QStringLiteral("\"`$\\").contains(exec.at(i + 1)))
                word.append(exec.at(++i));
            else if (c == QLatin1Char('"'))
                quoted = false;
            else
                word.append(c);
        } else if (c == QLatin1Char('"')) {
            quoted = inWord = true;
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (inWord) words.append(word);
            word.clear();
            inWord = false;
        } else {
            word.append(c);
            inWord = true;
        }
    }
    if (quoted) return {};
    if (inWord) words.append(word);
    if (words.isEmpty()) return {};

    // Field codes: the first file or URL code takes the target, every other code goes.
    QStringList args;
    bool placed = false;
    for (const QString& w : std::as_const(words)) {
        QString out;
        bool dropWord = false;
        for (qsizetype i = 0; i < w.size(); ++i) {
            if (w.at(i) != QLatin1Char('%') || i + 1 >= w.size()) {
                out.append(w.at(i));
                continue;
            }
            const QChar code = w.at(++i);
            if (code == QLatin1Char('%')) {
                out.append(QLatin1Char('%'));
            } else if (QStringLiteral("fFuU").contains(code)) {
                if (placed)
                    dropWord = w.size() == 2;
                else
                    out.append(target);
                placed = true;
            } else {
                dropWord = dropWord || w.size() == 2;
            }
        }
        if (!dropWord) args.append(out);
    }
    if (!placed) args.append(target);
    return args;
}

bool CHyperLink::StartDesktopEntry(const QString& desktopId, const QString& target)
{
    const QString file = desktopFile(desktopId);
    if (file.isEmpty()) return false;
    QStringList args = ExecArguments(execLine(file), target);
    if (args.isEmpty()) return false;
    const QString program = args.takeFirst();
    return QProcess::startDetached(program, args);
}

long CHyperLink::GetRegKey(HKEY key, const QString& subKey, QString* value)
{
    HKEY opened = nullptr;
    const long rc = Reg::OpenKey(key, subKey, KEY_QUERY_VALUE, &opened);
    if (rc != ERROR_SUCCESS) return rc;
    platform::RegistryValue data;
    const long read = Reg::QueryValue(opened, QString(), &data);
    Reg::CloseKey(opened);
    if (read != ERROR_SUCCESS) return read;
    if (value) *value = data.toString().left(259);
    return ERROR_SUCCESS;
}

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
