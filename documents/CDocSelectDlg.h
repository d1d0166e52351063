#pragma once
// The modal pick-one-entry dialog, in three forms: a recipient among several (each with its files), a
// connected recorder among several (each with two texts), or one of a dictation's text documents, with
// the option to delete the others. OK stays disabled until the user clicks into the list.
#include "base/CFiles.h"

#include <QDialog>
#include <QString>

#include <map>
#include <utility>

class CListCtrl2;
class QPoint;

class CDocSelectDlg : public QDialog
{
    Q_OBJECT
public:
    static constexpr unsigned IDD = 4041;
    // The title of the file column (the recorder settings use 14306 for a setting's name).
    static constexpr unsigned IDS_COLUMN_FILE = 14436;
    enum {
        IDC_LIST = 2725,
        IDC_DELETE_OTHERS = 2753,
        IDC_LABEL = 2754,
    };
    enum Mode { MODE_FILES = 0, MODE_TEXTS = 1, MODE_DOCUMENTS = 2 };
    using FileChoices = std::map<QString, CFiles>;
    using TextPair = std::pair<QString, QString>;
    using TextChoices = std::map<QString, const TextPair*>;

    // Mode 2: the dictation's documents (the caller's list) and the dictation's path.
    CDocSelectDlg(CFiles* files, const QString* dictation, int mode, QWidget* parent = nullptr);
    // Mode 0: choice text to its files.
    CDocSelectDlg(FileChoices* choices, int mode, QWidget* parent = nullptr);
    // Mode 1: choice text to two texts.
    CDocSelectDlg(TextChoices* choices, int mode, QWidget* parent = nullptr);
    ~CDocSelectDlg() override;

    // IDOK or IDCANCEL, asked through the GUI bridge (source "CDocSelectDlg").
    int DoModal();
    // The chosen entry: the choice text (modes 0 and 1) or the document's full path (mode 2), even
    // where the row shows it shortened. Empty when the click hit no row.
    QString GetSelectedText() const { return m_strSelection; }

    bool OnInitDialog();
    void OnClickList(const QPoint& pos);
    void OnOK();

    CListCtrl2* list() const { return m_list; }
    bool deleteOthers() const { return m_nDeleteOthers != 0; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void addColumns(const std::initializer_list<std::pair<unsigned, double>>& columns);

    FileChoices* m_pFileChoices = nullptr;
    TextChoices* m_pTextChoices = nullptr;
    int m_nMode = 0;
    CListCtrl2* m_list = nullptr;
    int m_nDeleteOthers = 0;
    CFiles* m_pFiles = nullptr;
    QString m_strSelection;
    const QString* m_pDictation = nullptr;
};
