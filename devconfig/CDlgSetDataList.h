#pragma once
// Putting a data list onto a recorder's card: "IDs.csv" in the card's "SYSTEM" folder. The list comes as
// a CSV file, as CSV text, or as XML (file or text) that an XSL style sheet (file or text) turns into CSV.
// The statics do the same without the dialog. Text goes to the card in Windows-1252 with CR LF line ends;
// a CSV file given by path is copied byte for byte. The card's old list stays whole until the new one
// is complete and flushed (CMMCContainerEx::ReplaceCardFiles).
#include "base/XMLDOMDocument2.h"

#include <QDialog>
#include <QString>

class CDlgSetDataList : public QDialog
{
    Q_OBJECT
public:
    static constexpr unsigned IDD = 7403;
    enum : int {
        IDC_DATA = 7401,
        IDC_DATALIST_PATH = 7416,
        IDC_FILTER_PATH = 7417,
        IDC_FILTER_LABEL = 7418,
        IDC_BROWSE_FILTER = 7419,
        IDC_BROWSE = 506,
    };
    enum : unsigned {
        IDS_BROWSE_TITLE = 7429,
        IDS_TYPE_CSV = 7430,
        IDS_TYPE_XML = 7431,
        IDS_TYPE_DATALIST = 7432,
        IDS_FILTER_TITLE = 7433,
        IDS_TYPE_XSL = 7434,
        // "Line %1 of the data list holds the character %2, which the recorder cannot show."
        IDS_OUTSIDE_CODE_PAGE = 7435,
    };

    // dataList: a path or the list's text; drive: the card root; filter: a path, a style sheet's text or
    // empty.
    CDlgSetDataList(const QString& dataList, const QString& drive, const QString& filter = QString(),
        bool progress = false, QWidget* parent = nullptr);
    ~CDlgSetDataList() override;

    // A string with "<", ">", CR or LF is text, never a path.
    static bool IsDataListData(const QString& s);
    // Text that is not an XML document (a failure of the XML layer counts as CSV).
    static bool IsCSVData(const QString& s);
    // A path (not text) ending in ".csv".
    static bool IsCSVFile(const QString& s);
    // Copies a CSV file onto the card byte for byte.
    static bool CopyDataList(const QString& source, const QString& drive, bool progress);
    // Puts CSV text onto the card (Windows-1252, CR LF line ends); a character the code page lacks is
    // refused with a message naming its line.
    static bool CopyDataListData(const QString& text, const QString& drive, bool progress);
    // Any kind of data list: text (transformed when it is XML and a usable filter is given), a ".csv" file,
    // or a ".xml" file with its filter.
    static bool CopyDataList(const QString& dataList, const QString& drive, const QString& filter, bool progress);
    // The text put on the card for a list's text: LF and CR LF become CR LF, a lone CR stays.
    static QString NormalizeLineEnds(const QString& text);

    // Sets the members up from the arguments and fills the controls.
    bool OnInitDialog();
    // Modal run through the GUI bridge: IDOK once the list is on the card, else IDCANCEL.
    int DoModal();

    QString DataListPath() const { return m_strDataListPath; }
    QString FilterPath() const { return m_strFilterPath; }
    QString DataText() const { return m_strData; }
    bool HasXmlSupport() const { return !m_dataDoc.IsNull() && !m_filterDoc.IsNull(); }

    void OnBrowse();
    void OnBrowseFilter();
    void OnOK();
    void UpdateUI();

protected:
    void DoDataExchange(bool save);

private:
    static bool IsDocumentLoaded(const CXMLDOMDocument2& doc);
    // The data document transformed by the filter document; empty on any failure.
    QString transformed() const;

    QString m_strDataListPath;
    QString m_strFilterPath;
    QString m_strData;
    QString m_drive;
    bool m_bProgress;
    CXMLDOMDocument2 m_dataDoc;
    CXMLDOMDocument2 m_filterDoc;
};
