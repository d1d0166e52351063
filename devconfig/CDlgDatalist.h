#pragma once
// A dictation's data-list entry: its names as column titles over one row of values. The entry can be
// exported as a two-line CSV file, or marked for removal, which the caller carries out.
#include "controls/CResizingDialog.h"

#include <QString>
#include <QStringList>

class CDssHeader4;
class QTableWidget;

class CDlgDatalist : public CResizingDialog
{
    Q_OBJECT
public:
    static constexpr unsigned IDD = 4002;
    enum : int { IDC_LIST = 986, IDC_DELETE = 507 };
    enum : unsigned {
        IDS_EXPORT_TYPES = 12001,
        // "The file %1 cannot be written."
        IDS_EXPORT_FAILED = 7436,
    };

    // Without a block the dictation is opened (read-only, audio skipped) and its block shown.
    CDlgDatalist(QWidget* parent, const QString& dictation, const CDssHeader4* block = nullptr);
    ~CDlgDatalist() override;

    bool OnInitDialog(bool callBase = true) override;
    // Modal run through the GUI bridge: IDOK after an export or a delete, else IDCANCEL.
    int DoModal();

    void OnBnClickedExport();
    void OnBnClickedDelete();
    // True only after the delete button.
    bool isDataListRemoved() const { return m_bRemoved; }

    // The two lines of the export: titles and values, each quoted as a CSV field, CR LF after each.
    static QString ExportText(const QStringList& titles, const QStringList& values);
    // Writes the export text (Windows-1252) in place of path, atomically; false when it cannot.
    static bool WriteExport(const QString& path, const QString& text);

    QTableWidget* List() const { return m_list; }

private:
    QString m_strPath;
    const CDssHeader4* m_pBlock;
    QTableWidget* m_list = nullptr;
    bool m_bRemoved = false;
};
