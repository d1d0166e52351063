#pragma once
// The dialog in which the user closes a dictation: each end button stands for the status the dictation
// gets; protest notes, the next dictation of the work box and a few options may be chosen, and in author
// mode the file renamed. The caller applies the results it reads back through GetData. The dialog itself
// stores the next-dictation and typist preferences and the protest text in the logged-in user's record.
#include <QDialog>
#include <QString>

class CCheckComboBox;
class CEditDssFileName;

class CDSaveDlg : public QDialog
{
    Q_OBJECT
public:
    class CData
    {
    public:
        CData() { reset(); }
        virtual ~CData() = default;
        // Every member but m_nValue.
        CData(const CData& other) { *this = other; }
        CData& operator=(const CData& other);

        virtual void reset(int disable, int value);
        virtual void reset();

        void SetDisableNextDict(int disable);
        int GetWantNextDict() const { return m_bWantNextDict; }
        int GetDisableNextDict() const { return m_bDisableNextDict; }

        int m_nResult = 1;
        int m_bNoCancel = 0;
        int m_nValue = 0;
        QString m_strFile;
        QString m_strTargetFile;
        QString m_strNextFile;
        int m_nStatus = 0xFFFF;
        int m_bOpenNote = 0;
        int m_bOption2656 = 0;
        int m_nExtra = 0;
        int m_bOption2658 = 0;
        int m_nValue1 = -1;
        int m_nValue2 = -1;
        QString m_strStatus;
        int m_bWantNextDict = 0;
        int m_bDisableNextDict = 0;
    };

    enum {
        IDD = 3070,
        IDD_AUTHOR = 3071,
        IDC_FILENAME = 1091,
        IDC_STATUS = 1084,
        IDC_PROTEST = 2804,
        IDC_PROTEST_LABEL = 2856,
        IDC_NEXT_DICT = 1126,
        IDC_OPEN_NOTE = 1127,
        IDC_OPTION_2656 = 2656,
        IDC_OPTION_2658 = 2658,
        IDC_WRITER = 2598,
        IDC_END_RELEASE = 1093,
        IDC_END_BACK = 1260,
        IDC_END_FINISH = 1261,
        IDC_END_KEEP = 1262,
        IDC_END_CORRECTED = 1263,
        IDC_END_SENT = 1321,
        IDC_END_RECORDED = 1322,
        IDC_END_RENAME = 2664,
        IDC_CANCEL = 2,
        IDS_FINISH_CORRECTION = 10136,
    };

    // flagA with flagB picks the author template and the switch of the next-dictation preference; flagB is
    // the author mode; flagC makes 1261 a status-350 button.
    CDSaveDlg(int flagA, int flagB, const CData& data, QWidget* parent = nullptr, int flagC = 0);
    ~CDSaveDlg() override;

    const CData& GetData() const { return m_data; }
    int GetWriterFlag() const { return m_bWriter; }

    // The dictation of the work box to go on with: earliest due date, then the smaller priority number,
    // then the earliest creation; never currentFile, nor a finished one. Empty when none qualifies.
    static QString NextFile(const QString& currentFile, const QString& pattern);

    bool OnInitDialog();
    // Runs the dialog through the GUI bridge; the answer of a prompt sink counts as cancel.
    int DoModal();

    // The end buttons and the cancel command (2).
    void OnEnd(int id);
    void OnNextDict();
    void OnOpenNote();
    void OnWriter();

protected:
    void accept() override; // OK (Enter) closes nothing
    void reject() override; // Esc and the window's close button
    void closeEvent(QCloseEvent* event) override;

private:
    bool UpdateData(bool save);
    bool IsKeepOldStatusNecessary() const;
    // The end buttons by the typist switch and the dictation's status.
    void EnableEndButtons();
    void SetLowerStatesInvalid();
    void HideProtestBox();
    void enable(int id, bool on);
    static void storeProtest(const QString& text);

    CCheckComboBox* m_protest = nullptr;
    CEditDssFileName* m_fileName = nullptr;
    CData m_data;
    int m_bFlagA;
    int m_bFlagB;
    int m_bWriter = 1;
    int m_bFlagC;
    bool m_initialised = false;
};
