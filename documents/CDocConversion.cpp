/*
 * Keeps a table of five text programs with their extensions and finds, creates, converts and opens
 * the text document that belongs to a dictation. Rows 0 and 1 are the desktop's programs for plain
 * text and RTF, row 2 is LibreOffice Writer, row 3 the user's own program, and row 4 leaves the
 * choice to the document's type. InitApps builds the table, after which a program and then an
 * extension are selected. DoAppStart ties the rest together: GetTextFileNames looks for the
 * document, DoCreateTextFile or DoConvertTextFile makes it, DoProgramStart opens it. The members
 * named after Word work on Writer.
 */
#include "documents/CDocConversion.h"

#include "base/CopyEngine.h"
#include "base/DesktopEntry.h"
#include "base/UtilsFileTypes.h"
#include "base/UtilsPaths.h"
#include "base/UtilsStrings.h"
#include "documents/CDefWriteProgData.h"
#include "documents/WriterConversion.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

const QString kNormalDot = QStringLiteral("Normal.dot");

// The part after the last dot, without it: "a.b.docx" gives "docx", a name without a dot gives an
// empty text.
QString extOf(const QString& path)
{
    return QFileInfo(path).suffix();
}

bool fileExists(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

// A new empty file; one that is already there (another workstation's on a share) is kept as it is.
bool createEmptyExclusive(const QString& path)
{
    // O_EXCL makes the check and the creation one step, so a file that appears in between is not
    // opened or emptied.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    // An existing file counts as success; a folder of that name does not.
    return errno == EEXIST && QFileInfo(path).isFile();
}

QString documentsFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty()) folder = QDir::homePath();
    QDir().mkpath(folder);
    return folder;
}

// A desktop's default program for a MIME type as a table row's program and name.
void desktopRow(_APPDSESCR& row, const QString& mimeType, const QString& fallbackName)
{
    row.program = DesktopEntry::defaultFor(mimeType);
    const QString name = DesktopEntry::name(row.program);
    row.name = name.isEmpty() ? fallbackName : name;
}

} // namespace

CDocConversion::CDocConversion()
    : m_template(kNormalDot)
{ }

CDocConversion::CDocConversion(const CDocConversion& other)
{
    *this = other;
}

// m_writerPidFd and m_bWordRunning are left out. The descriptor has one owner, and a copy of it
// would be closed twice.
CDocConversion& CDocConversion::operator=(const CDocConversion& other)
{
    if (this == &other) return *this;
    m_apps = other.m_apps;
    m_bWordChecked = other.m_bWordChecked;
    m_bWordInstalled = other.m_bWordInstalled;
    m_nFormatHtml = other.m_nFormatHtml;
    m_nFormatRtf = other.m_nFormatRtf;
    m_nFormatText = other.m_nFormatText;
    m_nFormatDoc = other.m_nFormatDoc;
    m_nFormatDocx = other.m_nFormatDocx;
    m_defaultApp = other.m_defaultApp;
    m_appIndex = other.m_appIndex;
    m_extIndex = other.m_extIndex;
    m_template = other.m_template;
    return *this;
}

CDocConversion::~CDocConversion()
{
    // A visible Writer the user writes in stays open when Writer is her program.
    if (m_appIndex != 2) QuitWord();
    // Closing the descriptor does not end Writer. After QuitWord it is -1, so it is not closed a
    // second time.
    if (m_writerPidFd >= 0) ::close(m_writerPidFd);
}

// ---- table and selection ----

void CDocConversion::InitApps()
{
    // Wipes all rows, including the custom program and the extension remembered in slot 9 of row
    // 3; callers that need the program set it again afterwards.
    m_apps = {};
    desktopRow(m_apps[0], QStringLiteral("text/plain"), QStringLiteral("Editor"));
    m_apps[0].ext[0] = QStringLiteral("txt");
    m_apps[0].available = 1;

    desktopRow(m_apps[1], QStringLiteral("application/rtf"), QStringLiteral("WordPad"));
    m_apps[1].ext[0] = QStringLiteral("rtf");
    m_apps[1].ext[1] = QStringLiteral("txt");
    m_apps[1].available = 1;

    _APPDSESCR& writer = m_apps[2];
    writer.program = WriterConversion::program();
    writer.name = DesktopEntry::name(QStringLiteral("libreoffice-writer.desktop"));
    if (writer.name.isEmpty()) writer.name = QStringLiteral("LibreOffice Writer");
    writer.available = IsWordInstalled() ? 1 : 0;
    if (writer.available) {
        int i = 0;
        // Follows m_template, so the template must be set before the table is built. With
        // "Normal.dot" and HTML support the list is doc, html, htm, rtf, txt.
        writer.ext[i++] = GetWordTemplateCompatibleExtension();
        if (IsWordSupportsHTML()) {
            writer.ext[i++] = QStringLiteral("html");
            writer.ext[i++] = QStringLiteral("htm");
        }
        writer.ext[i++] = QStringLiteral("rtf");
        writer.ext[i++] = QStringLiteral("txt");
    }

    const QString custom = Utils::LoadStringA(10600);
    // Until a program is chosen, the label stands in the program field as well; IsDefault
    // recognises the unset state by it.
    m_apps[3] = _APPDSESCR(custom, custom, QStringLiteral("txt"), 1, -1);
    // No extension and no program: GetExtNumEx gives 0, and DoProgramStart picks the default
    // program of the document's type.
    m_apps[4] = _APPDSESCR(QString(), Utils::LoadStringA(10601), QString(), 1, -1);

    // Both candidates are available, so the fallback in SetAppIndex lands on a usable row.
    m_defaultApp = writer.available ? 2 : 0;
    SetAppIndex(m_defaultApp);
}

// Returns the previous index. An unknown or unavailable row becomes the default one. The extension
// position is not adjusted, so callers set the extension after the program.
int CDocConversion::SetAppIndex(int index)
{
    const int previous = m_appIndex;
    if (index < 0 || index > GetAppIndexMax() || !m_apps[index].available) index = m_defaultApp;
    m_appIndex = index;
    return previous;
}

// Points into the table itself, so changes through it take effect and InitApps overwrites what it
// shows. An index out of range gives the default row, never null.
_APPDSESCR* CDocConversion::GetAppDescr(int index)
{
    if (index < 0 || index > GetAppIndexMax()) index = m_defaultApp;
    return &m_apps[index];
}

int CDocConversion::SetAppDescr(int index, const _APPDSESCR& row)
{
    // Unlike GetAppDescr, an index out of range is refused, so a wrong index cannot overwrite the
    // default row.
    if (index < 0 || index > GetAppIndexMax()) return 0;
    m_apps[index] = row;
    return 1;
}

int CDocConversion::CtrlIndexFromAppIndex(int index) const
{
    return index < 0 || index > GetAppIndexMax() ? -1 : m_apps[index].ctrlIndex;
}

// ---- extensions ----

int CDocConversion::GetExtNumEx(int app) const
{
    if (app < 0 || app > GetAppIndexMax()) return 0;
    // Counts up to the first empty slot. In row 3 with "odt", "txt", empty slots and "odt" in slot
    // 9 the result is 2; the remembered one stays invisible.
    int n = 0;
    while (n < int(m_apps[app].ext.size()) && !m_apps[app].ext[n].isEmpty()) ++n;
    return n;
}

QString CDocConversion::GetExtEx(int app, int pos) const
{
    if (pos < 0 || pos >= GetExtNumEx(app)) return QString();
    return m_apps[app].ext[pos];
}

// Compares exactly, upper and lower case included: "RTF" is not found in a list holding "rtf".
int CDocConversion::GetIndexOfExtEx(int app, const QString& ext) const
{
    const int n = GetExtNumEx(app);
    for (int i = 0; i < n; ++i)
        if (m_apps[app].ext[i] == ext) return i;
    return -1;
}

int CDocConversion::SetExtIndex(int pos)
{
    const int n = GetExtNum();
    // Any position out of range, negative ones too, becomes the last: with five extensions 7 gives
    // 4, with none the result is -1.
    if (pos < 0 || pos >= n) pos = n - 1;
    m_extIndex = pos;
    return m_extIndex;
}

// The user's own program takes any extension, which moves to the front of its list. The other
// programs accept only what their list holds and otherwise use their first extension. An empty
// text counts as "txt".
int CDocConversion::SetExt(const QString& extension)
{
    QString ext = extension.startsWith(u'.') ? extension.mid(1) : extension;
    if (ext.isEmpty()) ext = QStringLiteral("txt");
    if (m_appIndex == GetAppIndexCustom()) {
        auto& list = m_apps[3].ext;
        // Slot 9 holds the extension of the last document opened by DoAppStart. The loop below
        // spares it.
        const QString last = list[9];
        for (int i = 0; i < 9; ++i) list[i].clear();
        list[0] = ext;
        // Keeps a second choice beside the selected one: "odt" gives odt and txt, while "txt"
        // gives txt and the remembered extension, if there is one.
        list[1] = ext == QLatin1String("txt") ? last : QStringLiteral("txt");
        m_extIndex = 0;
        return 1;
    }
    const int pos = GetIndexOfExtEx(m_appIndex, ext);
    SetExtIndex(pos < 0 ? 0 : pos);
    return 1;
}

// ---- custom program, template, properties ----

void CDocConversion::SetCustomApp(const QString& path)
{
    m_apps[3].program = path.isEmpty() ? Utils::LoadStringA(10600) : path;
}

int CDocConversion::SetStringProperty(int id, const QString& value)
{
    // Property 0 is the template, where an empty value means "Normal.dot". Setting property 3
    // stops Writer whatever the value is. The result is 0 for other ids.
    switch (id) {
    case 0: m_template = value.isEmpty() ? kNormalDot : value; return 1;
    case 3: return DoWordStop();
    default: return 0;
    }
}

QString CDocConversion::GetStringProperty(int id) const
{
    switch (id) {
    case 0: return m_template;
    case 1: return QStringLiteral("True");
    case 2: return kNormalDot;
    case 3: return IsWordRunning() ? QStringLiteral("True") : QString();
    default: return QString();
    }
}

// Writer takes the path as its template, row 3 as its program; with another program selected
// nothing changes.
void CDocConversion::SetAppTemplate(const QString& path)
{
    if (m_appIndex == 2)
        SetStringProperty(0, path);
    else if (m_appIndex == GetAppIndexCustom())
        SetCustomApp(path);
}

void CDocConversion::CustappReset()
{
    if (m_appIndex == 2)
        m_template = kNormalDot;
    else if (m_appIndex == GetAppIndexCustom())
        SetCustomApp(QString());
}

bool CDocConversion::IsDefault() const
{
    if (m_appIndex == 2) return m_template == kNormalDot;
    if (m_appIndex == GetAppIndexCustom()) return m_apps[3].program == Utils::LoadStringA(10600);
    // The other programs have nothing to set, so they count as default.
    return true;
}

// The filter parts are appended to the text passed in, so callers start with an empty one.
void CDocConversion::GetAppBrowserFilter(QString& filter, QString& title, QString& fileName, QString& startFolder) const
{
    if (m_appIndex == GetAppIndexCustom()) {
        filter += Utils::LoadStringA(10612) + Utils::LoadStringA(10613) + Utils::LoadStringA(10614) + u'|';
        title = Utils::LoadStringA(10600);
        const QString& program = m_apps[3].program;
        // The field may hold the label or a program that is gone; the dialog then starts in the
        // documents folder without a name.
        if (Utils::FileExists(program)) {
            startFolder = Utils::GetPath(program);
            fileName = Utils::GetFileName(program);
        } else {
            startFolder = documentsFolder();
            fileName.clear();
        }
    } else if (m_appIndex == 2) {
        filter += Utils::LoadStringA(10609) + Utils::LoadStringA(10610) + Utils::LoadStringA(10608)
            + Utils::LoadStringA(10611) + u'|';
        title = Utils::LoadStringA(10603);
        fileName = m_template;
        startFolder = Utils::GetPath(m_template);
        // A bare "Normal.dot" has no folder of its own.
        if (startFolder.isEmpty()) startFolder = documentsFolder();
    } else {
        filter.clear();
    }
}

// ---- documents ----

void CDocConversion::GetTextFileNames(const QString& path, QString& wanted, QString& existing)
{
    const QString base = Utils::GetNoExt(path);
    // "/d/a.ds2" with docx selected gives "/d/a.docx". Without extensions the caller's value
    // stays.
    if (GetExtNum() > 0) wanted = base + u'.' + GetExt();
    if (fileExists(wanted)) {
        existing = wanted;
        return;
    }
    // The wanted name is missing, so other extensions are tried from the last row down to row 0.
    // The first file found wins, which puts the user's own program before Writer.
    for (int app = GetAppIndexMax(); app >= 0; --app) {
        const int n = GetExtNumEx(app);
        for (int pos = 0; pos < n; ++pos) {
            const QString candidate = m_apps[app].ext[pos];
            if (!CanConvert(candidate, GetExt())) continue;
            existing = base + u'.' + candidate;
            if (fileExists(existing)) return;
        }
    }
    // The loop leaves the last candidate it tried in here; empty tells the caller that there is no
    // document.
    existing.clear();
}

// Only the extension found matters, not the wanted one: it must be in row 3, or in row 2 while
// Writer is installed.
bool CDocConversion::CanConvert(const QString& found, const QString&)
{
    if (GetIndexOfExtEx(GetAppIndexCustom(), found) >= 0) return true;
    return IsWordInstalled() && GetIndexOfExtEx(2, found) >= 0;
}

QString CDocConversion::GetExistingFileName(const QString& dictation)
{
    QString wanted, existing;
    GetTextFileNames(dictation, wanted, existing);
    return existing;
}

// Returns the file name of the opened document, or an empty text when it could not be made or the
// program did not start. Another format is converted only when convert is set; otherwise the
// document is opened as it is.
QString CDocConversion::DoAppStart(const QString& path, bool convert, long& processId, long& threadId)
{
    processId = 0;
    threadId = 0;
    QString wanted, existing;
    GetTextFileNames(path, wanted, existing);
    // A path that is no dictation names the document itself: an existing file is taken as the one
    // found, a missing one is created under its own name.
    if (!Utils::IsDssFileName(path)) {
        if (fileExists(path)) {
            existing = path;
        } else {
            wanted = path;
            existing.clear();
        }
    }
    if (wanted.isEmpty()) return QString();

    if (existing != wanted) {
        if (existing.isEmpty()) {
            if (!DoCreateTextFile(wanted)) return QString();
        } else if (convert) {
            if (!DoConvertTextFile(existing, wanted)) return QString();
        } else {
            wanted = existing;
        }
    }

    DoProgramStart(m_apps[m_appIndex].program, wanted, processId, threadId);
    const QString result = processId != 0 ? Utils::GetFileName(wanted) : QString();
    // Remembered for SetExt, which offers it as the second choice beside "txt".
    m_apps[3].ext[9] = GetExt();
    return result;
}

int CDocConversion::DoCreateTextFile(const QString& path)
{
    // If Writer cannot make the document, an empty file is created instead, as for the other
    // programs.
    if (IsWordInstalled() && m_appIndex == 2 && GetIndexOfExtEx(2, extOf(path)) >= 0 && DoCreateWordFile(path))
        return 1;
    return createEmptyExclusive(path) ? 1 : 0;
}

int CDocConversion::DoConvertTextFile(const QString& source, const QString& target)
{
    // Compares formats, not names: from htm to html both are 8 and a rename will do, while rtf (6)
    // to txt (3) needs Writer.
    if (IsWordInstalled() && DocFilterEx(extOf(target)) != DocFilterEx(extOf(source)))
        return DoConvertWordFile(source, target);
    // Same format: only the name changes, and never onto a document that is already there.
    return CopyEngine::RenameNoReplace(source, target) == 0 ? 1 : 0;
}

long CDocConversion::DoProgramStart(const QString& program, const QString& document, long& processId, long& threadId)
{
    processId = 0;
    threadId = 0;
    // Absolute, so a document named "-x" is never read as an option.
    const QString file = QFileInfo(document).absoluteFilePath();
    qint64 pid = 0;
    // Three kinds of program: a desktop entry, none at all, where the document's MIME type
    // decides, or an executable that is started with the document as its argument.
    if (program.endsWith(QLatin1String(".desktop"))) {
        pid = DesktopEntry::start(program, file);
    } else if (program.isEmpty()) {
        const QString id = DesktopEntry::defaultFor(QMimeDatabase().mimeTypeForFile(file).name());
        pid = id.isEmpty() ? 0 : DesktopEntry::start(id, file);
    } else if (!QProcess::startDetached(program, {file}, QFileInfo(file).absolutePath(), &pid)) {
        pid = 0;
    }
    // 0 means that nothing was started. The thread id stays 0 in every case.
    processId = static_cast<long>(pid);
    return processId;
}

CDocConversion& CDocConversion::InitFromSettings(const QString& workType)
{
    // Set first, because the table's first Writer extension depends on the template.
    SetStringProperty(0, CDefWriteProgData::GetDefaultTemplate(workType));
    Initialize();
    SetAppIndex(CDefWriteProgData::App());
    SetExt(CDefWriteProgData::GetExt());
    // After the table: building it resets the custom program.
    SetCustomApp(CDefWriteProgData::CustomApp());
    return *this;
}

// ---- Writer ----

void CDocConversion::CheckWord()
{
    // Marked as checked before the search, so a missing Writer is not looked for again. HTML stays
    // at -1, meaning unsupported, until the program is found; FilterOfFormat gives the meaning of
    // the other numbers.
    m_bWordChecked = 1;
    m_bWordInstalled = 0;
    m_nFormatHtml = -1;
    m_nFormatRtf = 6;
    m_nFormatText = 3;
    m_nFormatDoc = 0;
    m_nFormatDocx = 16;
    if (WriterConversion::program().isEmpty()) return;
    m_bWordInstalled = 1;
    m_nFormatHtml = 8;
}

bool CDocConversion::IsWordInstalled()
{
    if (!m_bWordChecked) CheckWord();
    return m_bWordInstalled != 0;
}

bool CDocConversion::IsWordSupportsHTML()
{
    if (!m_bWordChecked) CheckWord();
    return m_nFormatHtml >= 0;
}

// "letter.dotx" gives docx; "Normal.dot" and any other template give doc.
QString CDocConversion::GetWordTemplateCompatibleExtension() const
{
    return extOf(m_template).compare(QLatin1String("dotx"), Qt::CaseInsensitive) == 0 ? QStringLiteral("docx")
                                                                                      : QStringLiteral("doc");
}

// Dots are dropped, so ".rtf" and "rtf" are equal. An extension not named here, or one in
// capitals, counts as text.
int CDocConversion::DocFilterEx(const QString& extension)
{
    if (!m_bWordChecked) CheckWord();
    QString ext = extension;
    ext.remove(u'.');
    if (ext == QLatin1String("rtf")) return m_nFormatRtf;
    if (ext == QLatin1String("htm") || ext == QLatin1String("html")) return m_nFormatHtml;
    if (ext == QLatin1String("doc")) return m_nFormatDoc;
    if (ext == QLatin1String("docx")) return m_nFormatDocx;
    return m_nFormatText;
}

// Gives the target as LibreOffice writes it, the extension followed by the export filter. Numbers
// without a case of their own, such as 3, become UTF-8 text.
QString CDocConversion::FilterOfFormat(int format)
{
    switch (format) {
    case 0: return QStringLiteral("doc:MS Word 97");
    case 16: return QStringLiteral("docx:MS Word 2007 XML");
    case 6: return QStringLiteral("rtf:Rich Text Format");
    case 8: return QStringLiteral("html:HTML (StarWriter)");
    default: return QStringLiteral("txt:Text (encoded):UTF8");
    }
}

int CDocConversion::DoCreateWordFile(const QString& path)
{
    const int format = DocFilterEx(extOf(path));
    const QFileInfo templ(m_template);
    // Only an absolute path to an existing file is used as a template; a relative name would
    // depend on the current folder.
    if (templ.isAbsolute() && templ.isFile())
        return WriterConversion::convert(m_template, path, FilterOfFormat(format)) == WriterConversion::Result::Done;
    // A template that is no file ("Normal.dot") gives an empty document of the format.
    if (format == m_nFormatText) return createEmptyExclusive(path) ? 1 : 0;
    // The folder and the empty source in it vanish when this function returns, so the conversion
    // has to be finished by then.
    QTemporaryDir folder;
    if (!folder.isValid()) return 0;
    const QString empty = folder.filePath(QStringLiteral("document.txt"));
    if (!createEmptyExclusive(empty)) return 0;
    return WriterConversion::convert(empty, path, FilterOfFormat(format)) == WriterConversion::Result::Done;
}

int CDocConversion::DoConvertWordFile(const QString& source, const QString& target)
{
    // The target's extension decides the format. Any result but Done leaves the source where it
    // is.
    const auto result = WriterConversion::convert(source, target, FilterOfFormat(DocFilterEx(extOf(target))));
    if (result != WriterConversion::Result::Done) return 0;
    // The target is complete and flushed: only now does the source go.
    QFile::remove(source);
    return 1;
}

bool CDocConversion::DoWordStart(const QString& document, QString& caption)
{
    caption.clear();
    if (!IsWordInstalled()) return false;
    // There is one descriptor, so an earlier Writer is asked to end before the new one takes its
    // place.
    QuitWord();
    m_bWordRunning = 1;
    const QString file = QFileInfo(document).absoluteFilePath();
    qint64 pid = 0;
    if (!QProcess::startDetached(m_apps[2].program.isEmpty() ? WriterConversion::program() : m_apps[2].program,
            {QStringLiteral("--norestore"), file}, QFileInfo(file).absolutePath(), &pid)
        || pid <= 0) {
        m_bWordRunning = 0;
        return false;
    }
    // A process file descriptor: the stop can never reach another process that got the id later.
    m_writerPidFd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    // For "/d/a.docx" this is "a.docx - " followed by Writer's name from the table.
    caption = QFileInfo(file).fileName() + QStringLiteral(" - ") + m_apps[2].name;
    return true;
}

// Returns 0 when no Writer was running, 1 after one was told to end.
int CDocConversion::DoWordStop()
{
    if (!IsWordRunning()) return 0;
    QuitWord();
    m_bWordRunning = 0;
    return 1;
}

void CDocConversion::QuitWord()
{
    // Negative when no Writer was started or the system gave no descriptor for it; there is
    // nothing to signal then.
    if (m_writerPidFd < 0) return;
    ::syscall(SYS_pidfd_send_signal, m_writerPidFd, SIGTERM, nullptr, 0);
    ::close(m_writerPidFd);
    // Makes a second call harmless, such as one from the page's destructor followed by this
    // class's own.
    m_writerPidFd = -1;
}
