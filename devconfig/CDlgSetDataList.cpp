/*
 * Puts a data list on the card in a drive as "IDs.csv", either straight through the static copy
 * functions or after the user has seen and edited it in the dialog. A list or style sheet may come
 * as text or as a path, and IsDataListData decides which. XML is turned into text by a style
 * sheet, and text goes through CopyDataListData, which checks and encodes it into a temporary file
 * for the card container. In the dialog, m_dataDoc and m_filterDoc hold the loaded XML and
 * m_strData the resulting text; the browse handlers change them and then call UpdateUI to show the
 * new state. OnOK sends the text as edited, not a new transformation.
 */
#include "devconfig/CDlgSetDataList.h"

#include "base/CFiles.h"
#include "base/CGErrBox.h"
#include "base/UtilsFileNames.h"
#include "base/UtilsFolders.h"
#include "base/UtilsStrings.h"
#include "cards/CMMCContainerEx.h"
#include "controls/CFileDialogEx.h"
#include "platform/DialogTemplate.h"
#include "platform/GuiBridge.h"
#include "platform/MessageCodes.h"
#include "platform/MessageFormat.h"
#include "platform/TextCodec.h"

#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <optional>

namespace {

const QString kCsv = QStringLiteral(".csv");
const QString kXml = QStringLiteral(".xml");
const QString kXsl = QStringLiteral(".xsl");

// A document of the XML layer, or a null one when the layer cannot make one (XML is then ignored).
CXMLDOMDocument2 newDocument()
{
    CXMLDOMDocument2 doc;
    try {
        doc.Create();
        // With asynchronous loading off, Load returns after parsing is done, so its result can be
        // used at once.
        doc.SetAsync(false);
    } catch (CComException* e) {
        // These exceptions are caught by pointer and must be released with Delete, here and in the
        // other handlers.
        e->Delete();
        doc = CXMLDOMDocument2();
    }
    return doc;
}

// Loads a style sheet given as text or as a path.
bool loadFilter(CXMLDOMDocument2& doc, const QString& filter)
{
    // No style sheet counts as a failed load. The callers differ in what follows: list text is
    // then sent untransformed, while an XML file is refused.
    if (filter.isEmpty()) return false;
    return CDlgSetDataList::IsDataListData(filter) ? doc.LoadXML(filter) : doc.Load(filter);
}

// A failed load leaves the document empty, as a fresh one.
bool loadFile(CXMLDOMDocument2& doc, const QString& path)
{
    if (doc.Load(path)) return true;
    doc.Create();
    return false;
}

// The whole file up to its first NUL byte, as UTF-8 or else Windows-1252.
bool readCsvFile(const QString& path, QString& text)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    QByteArray bytes = f.readAll();
    // readAll also returns what it got before a read error, so only the error state shows that the
    // text is incomplete.
    if (f.error() != QFileDevice::NoError) return false;
    if (const qsizetype nul = bytes.indexOf('\0'); nul >= 0) bytes.truncate(nul);
    text = platform::decodeText(bytes);
    return true;
}

// "IDs.csv" in the card's "SYSTEM" folder; empty when the card has no such folder (it is not made).
QString cardListPath(const QString& drive)
{
    const QString system = CMMCContainer::_GetMMCDir(drive, CMMCContainer::MMC_SYSTEM, true, false);
    return system.isEmpty() ? QString() : system + QStringLiteral("/IDs.csv");
}

} // namespace

CDlgSetDataList::CDlgSetDataList(
    const QString& dataList, const QString& drive, const QString& filter, bool progress, QWidget* parent)
    : QDialog(parent)
    , m_strDataListPath(dataList)
    , m_strFilterPath(filter)
    , m_drive(drive)
    , m_bProgress(progress)
    , m_dataDoc(newDocument())
    , m_filterDoc(newDocument())
{
    platform::loadDialogTemplate(IDD, this);
    if (auto* b = platform::dialogControl<QAbstractButton>(this, IDC_BROWSE))
        connect(b, &QAbstractButton::clicked, this, &CDlgSetDataList::OnBrowse);
    if (auto* b = platform::dialogControl<QAbstractButton>(this, IDC_BROWSE_FILTER))
        connect(b, &QAbstractButton::clicked, this, &CDlgSetDataList::OnBrowseFilter);
    if (auto* b = platform::dialogControl<QAbstractButton>(this, platform::IDOK))
        connect(b, &QAbstractButton::clicked, this, &CDlgSetDataList::OnOK);
    if (auto* b = platform::dialogControl<QAbstractButton>(this, platform::IDCANCEL))
        connect(b, &QAbstractButton::clicked, this, &QDialog::reject);
    // The dialog is the connection's context object, so the lambda is not called once the dialog
    // is gone. It also runs when UpdateUI sets new text, and both apply the same rule to OK:
    // enabled while there is text.
    if (auto* edit = platform::dialogControl<QPlainTextEdit>(this, IDC_DATA))
        connect(edit, &QPlainTextEdit::textChanged, this, [this, edit] {
            // OK follows the text as the user edits it.
            if (auto* ok = platform::dialogControl<QAbstractButton>(this, platform::IDOK))
                ok->setEnabled(!edit->toPlainText().isEmpty());
        });
}

CDlgSetDataList::~CDlgSetDataList() = default;

// Windows file names cannot hold angle brackets or line breaks, so one such character marks the
// string as content. "ID,Name" is therefore taken as a path, but "ID,Name" followed by a line end
// as data.
bool CDlgSetDataList::IsDataListData(const QString& s)
{
    for (const QChar c : s)
        if (c == u'<' || c == u'>' || c == u'\r' || c == u'\n') return true;
    return false;
}

// CSV is whatever content does not parse as XML; the text is not checked for separators or
// columns. When the XML layer throws, the answer is also true.
bool CDlgSetDataList::IsCSVData(const QString& s)
{
    if (!IsDataListData(s)) return false;
    try {
        CXMLDOMDocument2 doc;
        doc.Create();
        return !(doc.LoadXML(s) && IsDocumentLoaded(doc));
    } catch (CComException* e) {
        e->Delete();
        return true;
    }
}

// Judged by the extension alone; the file need not exist.
bool CDlgSetDataList::IsCSVFile(const QString& s)
{
    return !IsDataListData(s) && Utils::HasExtension(s, kCsv);
}

// A document has a root element only after a successful parse, so this tells a loaded document
// from one that was merely created.
bool CDlgSetDataList::IsDocumentLoaded(const CXMLDOMDocument2& doc)
{
    if (doc.IsNull()) return false;
    try {
        return !doc.GetDocumentElement().IsNull();
    } catch (CComException* e) {
        e->Delete();
        return false;
    }
}

bool CDlgSetDataList::CopyDataList(const QString& source, const QString& drive, bool progress)
{
    if (drive.isEmpty() || source.isEmpty()) return false;
    const QString target = cardListPath(drive);
    // A card without the system folder is refused here, before a container is looked up or made.
    if (target.isEmpty()) return false;
    CFiles sources, targets;
    sources.push_back(source);
    targets.push_back(target);
    // The program's card container where there is one (its protocol list, its card).
    std::optional<CMMCContainerEx> own;
    CMMCContainerEx* card = AfxGetMMCContainerExAppPtr();
    // The optional is declared outside this branch so that a container made here lives until
    // ReplaceCardFiles has returned.
    if (!card) card = &own.emplace(false);
    return card->ReplaceCardFiles(sources, targets, progress);
}

// Turns each lone LF into CR LF and leaves existing pairs and lone CRs as they are: "a\nb\r\nc"
// becomes "a\r\nb\r\nc". Running it again changes nothing.
QString CDlgSetDataList::NormalizeLineEnds(const QString& text)
{
    QString out;
    // Leaves room for one added CR per 16 characters; with more line ends than that the string
    // simply grows.
    out.reserve(text.size() + text.size() / 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Looks back in the source text, not in the output. The test for index 0 comes first
        // because there is no character before it.
        if (c == u'\n' && (i == 0 || text.at(i - 1) != u'\r')) out += u'\r';
        out += c;
    }
    return out;
}

bool CDlgSetDataList::CopyDataListData(const QString& text, const QString& drive, bool progress)
{
    if (drive.isEmpty()) return false;
    const QString lines = NormalizeLineEnds(text);
    // Checked before anything is written, as the conversion could not keep such a character. One
    // is enough to refuse the whole list, and the warning names the first.
    if (const qsizetype bad = platform::firstOutsideWindows1252(lines); bad >= 0) {
        const qsizetype line = lines.left(bad).count(u'\n') + 1;
        // A character beyond the 16-bit range takes two QChars, and showing only the first would
        // print half of it. The length test covers a high surrogate at the very end.
        const bool pair = lines.at(bad).isHighSurrogate() && bad + 1 < lines.size();
        CGErrBox::GetErrBox().ErrBox(CGErrBox::Warning, IDS_OUTSIDE_CODE_PAGE, {line, lines.mid(bad, pair ? 2 : 1)});
        return false;
    }
    const QString temp = Utils::TempFileName(QStringLiteral("IDs.csv"));
    if (temp.isEmpty()) return false;
    bool ok = false;
    {
        // The inner block ends the file's life before the card container reads it by name.
        QFile f(temp);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            const QByteArray bytes = platform::toWindows1252(lines);
            // Buffered data may fail to reach the disk as late as flush or close, so the file
            // counts as written only when the write, the flush and the error state after closing
            // all agree.
            ok = f.write(bytes) == bytes.size() && f.flush();
            f.close();
            ok = ok && f.error() == QFileDevice::NoError;
        }
    }
    // Nothing goes to the card after a failed write, and the temporary file is removed in either
    // case.
    ok = ok && CopyDataList(temp, drive, progress);
    QFile::remove(temp);
    return ok;
}

bool CDlgSetDataList::CopyDataList(const QString& dataList, const QString& drive, const QString& filter, bool progress)
{
    if (drive.isEmpty()) return false;
    if (IsDataListData(dataList)) {
        // The given text is the fallback. It is sent unchanged when it is not XML, when no style
        // sheet loads, when the transformation gives nothing or when the XML layer throws.
        QString text = dataList;
        try {
            CXMLDOMDocument2 data;
            data.Create();
            if (data.LoadXML(dataList)) {
                CXMLDOMDocument2 style;
                style.Create();
                if (loadFilter(style, filter)) {
                    const QString result = Utils::TransformNodeToString(style, data);
                    if (!result.isEmpty()) text = result;
                }
            }
        } catch (CComException* e) {
            e->Delete();
        }
        return CopyDataListData(text, drive, progress);
    }
    // A CSV file is handed over as it is, without the line-end and code-page steps that text goes
    // through.
    if (Utils::HasExtension(dataList, kCsv)) return CopyDataList(dataList, drive, progress);
    if (!Utils::HasExtension(dataList, kXml) || filter.isEmpty()) return false;
    QString text;
    try {
        CXMLDOMDocument2 data, style;
        data.Create();
        style.Create();
        // Unlike list text, an XML file has no fallback: without a loaded document and style sheet
        // nothing is sent.
        if (!data.Load(dataList) || !loadFilter(style, filter)) return false;
        text = Utils::TransformNodeToString(style, data);
    } catch (CComException* e) {
        e->Delete();
        return false;
    }
    return CopyDataListData(text, drive, progress);
}

// A transformation that throws gives empty text, and UpdateUI then disables OK.
QString CDlgSetDataList::transformed() const
{
    try {
        return Utils::TransformNodeToString(m_filterDoc, m_dataDoc);
    } catch (CComException* e) {
        e->Delete();
        return QString();
    }
}

// Loads the list first and the style sheet second, because the transformation in the second half
// needs the parsed list. For a CSV list m_dataDoc has no root element, so a style sheet given with
// it is loaded but leaves the text alone.
bool CDlgSetDataList::OnInitDialog()
{
    if (IsDataListData(m_strDataListPath)) {
        try {
            if (!m_dataDoc.IsNull() && m_dataDoc.LoadXML(m_strDataListPath))
                m_strData.clear(); // the transformation below fills it
            else
                m_strData = m_strDataListPath;
        } catch (CComException* e) {
            e->Delete();
            m_strData.clear();
        }
        // The string was content, so it must not appear in the path field.
        m_strDataListPath.clear();
    } else if (Utils::HasExtension(m_strDataListPath, kCsv)) {
        // An unreadable file leaves the text empty, and with it OK disabled, but its path stays
        // visible.
        if (!readCsvFile(m_strDataListPath, m_strData)) m_strData.clear();
    } else if (Utils::HasExtension(m_strDataListPath, kXml)) {
        try {
            if (!m_dataDoc.IsNull()) loadFile(m_dataDoc, m_strDataListPath);
        } catch (CComException* e) {
            e->Delete();
        }
        // The raw XML is not shown; the text stays empty until a style sheet has transformed it.
        m_strData.clear();
    } else if (!m_strDataListPath.isEmpty()) {
        // A path with any other extension is dropped, and the dialog opens as if no list had been
        // given.
        m_strDataListPath.clear();
        m_strData.clear();
    }

    if (!m_strFilterPath.isEmpty() && !m_filterDoc.IsNull()) {
        try {
            if (IsDataListData(m_strFilterPath)) {
                if (m_filterDoc.LoadXML(m_strFilterPath) && IsDocumentLoaded(m_dataDoc)) m_strData = transformed();
                // The style sheet stays loaded in m_filterDoc while its path is empty. UpdateUI
                // recognizes this pair of states.
                m_strFilterPath.clear();
            } else if (Utils::HasExtension(m_strFilterPath, kXsl)) {
                if (loadFile(m_filterDoc, m_strFilterPath) && IsDocumentLoaded(m_dataDoc)) m_strData = transformed();
            } else
                m_strFilterPath.clear();
        } catch (CComException* e) {
            e->Delete();
        }
    }
    UpdateUI();
    return true;
}

// With save the controls are copied into the members, otherwise the members into the controls. A
// control missing from the template leaves its member unchanged.
void CDlgSetDataList::DoDataExchange(bool save)
{
    auto* path = platform::dialogControl<QLineEdit>(this, IDC_DATALIST_PATH);
    auto* filter = platform::dialogControl<QLineEdit>(this, IDC_FILTER_PATH);
    auto* data = platform::dialogControl<QPlainTextEdit>(this, IDC_DATA);
    if (save) {
        if (path) m_strDataListPath = path->text();
        if (filter) m_strFilterPath = filter->text();
        if (data) m_strData = data->toPlainText();
        return;
    }
    if (path) path->setText(m_strDataListPath);
    if (filter) filter->setText(m_strFilterPath);
    // Equal text is not set again, since setPlainText resets the cursor and the undo history.
    if (data && data->toPlainText() != m_strData) data->setPlainText(m_strData);
}

void CDlgSetDataList::UpdateUI()
{
    DoDataExchange(false);
    // The style sheet controls need a loaded XML list. They are also off when a sheet is loaded
    // but has no path, which is the case after one was passed as text: the caller's sheet then
    // stays in force. With a path, or with no sheet loaded yet, the user can choose one.
    const bool filterOn = IsDocumentLoaded(m_dataDoc) && (!m_strFilterPath.isEmpty() || !IsDocumentLoaded(m_filterDoc));
    for (int id : {int(IDC_FILTER_PATH), int(IDC_BROWSE_FILTER), int(IDC_FILTER_LABEL)})
        if (auto* w = platform::dialogControl<QWidget>(this, id)) w->setEnabled(filterOn);
    if (auto* ok = platform::dialogControl<QAbstractButton>(this, platform::IDOK)) ok->setEnabled(!m_strData.isEmpty());
}

void CDlgSetDataList::OnBrowse()
{
    QString filter = platform::formatMessage(Utils::LoadStringA(IDS_TYPE_CSV), {kCsv, kCsv});
    // XML types are offered only if the XML layer could make a document; otherwise the user sees
    // CSV alone.
    if (!m_dataDoc.IsNull())
        filter += platform::formatMessage(Utils::LoadStringA(IDS_TYPE_XML), {kXml, kXml})
            + platform::formatMessage(Utils::LoadStringA(IDS_TYPE_DATALIST), {kCsv, kXml, kCsv, kXml});
    filter += u'|';
    CFileDialogEx dialog(true, kCsv, m_strDataListPath,
        CFileDialogEx::OFN_FILEMUSTEXIST | CFileDialogEx::OFN_HIDEREADONLY, filter, nullptr);
    dialog.setWindowTitle(Utils::LoadStringA(IDS_BROWSE_TITLE));
    if (dialog.DoModal() == platform::IDOK) {
        const QString name = dialog.GetFirstPathName();
        if (Utils::HasExtension(name, kCsv)) {
            m_strDataListPath = name;
            if (!readCsvFile(name, m_strData)) m_strData.clear();
            try {
                // A fresh document has no root element, so UpdateUI switches the style sheet
                // controls off and no earlier XML list can be transformed over the CSV text.
                if (!m_dataDoc.IsNull()) m_dataDoc.Create(); // no XML behind a CSV list
            } catch (CComException* e) {
                e->Delete();
            }
        } else if (Utils::HasExtension(name, kXml) && !m_dataDoc.IsNull() && !m_filterDoc.IsNull()) {
            m_strDataListPath = name;
            try {
                loadFile(m_dataDoc, name);
            } catch (CComException* e) {
                e->Delete();
            }
            // The newly chosen list is run through the style sheet already held, so the sheet need
            // not be picked again.
            m_strData = transformed();
        }
    }
    UpdateUI();
}

void CDlgSetDataList::OnBrowseFilter()
{
    // Without a style sheet document there is nothing to load into, so no file dialog appears.
    if (m_filterDoc.IsNull()) return;
    const QString filter = platform::formatMessage(Utils::LoadStringA(IDS_TYPE_XSL), {kXsl, kXsl}) + u'|';
    CFileDialogEx dialog(
        true, kXsl, m_strFilterPath, CFileDialogEx::OFN_FILEMUSTEXIST | CFileDialogEx::OFN_HIDEREADONLY, filter, this);
    dialog.setWindowTitle(Utils::LoadStringA(IDS_FILTER_TITLE));
    if (dialog.DoModal() == platform::IDOK) {
        const QString name = dialog.GetFirstPathName();
        if (Utils::HasExtension(name, kXsl)) {
            m_strFilterPath = name;
            try {
                loadFile(m_filterDoc, name);
            } catch (CComException* e) {
                e->Delete();
            }
            // The loaded list is transformed again with the new sheet, which replaces the text
            // shown, including edits made to it.
            if (!m_dataDoc.IsNull()) m_strData = transformed();
        }
    }
    UpdateUI();
}

void CDlgSetDataList::OnOK()
{
    // The controls must be read first, or edits made since the last UpdateUI would not be sent.
    DoDataExchange(true);
    if (m_strData.isEmpty()) return;
    // A failed copy leaves the dialog open with the text intact, so the user can correct it and
    // try again.
    if (CopyDataListData(m_strData, m_drive, m_bProgress)) done(platform::IDOK);
}

int CDlgSetDataList::DoModal()
{
    platform::Prompt prompt = platform::Prompt::chooser(
        QStringLiteral("CDlgSetDataList"), {platform::IDOK, platform::IDCANCEL}, platform::IDCANCEL);
    prompt.caption = windowTitle();
    // The controls are filled inside the callback, right before exec. Each answer other than IDOK
    // is returned as IDCANCEL.
    const int answer = platform::GuiBridge::ask(prompt, [this] {
        OnInitDialog();
        return exec() == platform::IDOK ? int(platform::IDOK) : int(platform::IDCANCEL);
    });
    return answer == platform::IDOK ? int(platform::IDOK) : int(platform::IDCANCEL);
}
