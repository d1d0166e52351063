#pragma once
// A dialog whose pages lie on the tabs of a QTabWidget, with OK, Cancel and Apply. Every change of the
// active page goes through SetActivePage, so a page that refuses to be left (OnKillActive false) keeps
// its tab; OK and Apply ask every page that was shown to apply, and Cancel asks the active page first.
// The sheet does not own its pages; pages still in it when it ends are handed back unparented.
#include "controls/CPropertyPage.h"

#include <QDialog>
#include <QIcon>
#include <QList>

class QKeyEvent;
class QPushButton;
class QTabWidget;
class QVBoxLayout;

class CPropertySheet : public QDialog
{
    Q_OBJECT
public:
    static constexpr quint32 PSH_NOAPPLYNOW = 0x0080;
    enum Button { PSBTN_OK = 3, PSBTN_APPLYNOW = 4, PSBTN_CANCEL = 5 };

    struct PROPSHEETHEADER
    {
        quint32 dwFlags = 0;
        int nStartPage = 0;
        QString pszCaption;
    };

    explicit CPropertySheet(QWidget* parent = nullptr);
    CPropertySheet(unsigned captionId, QWidget* parent = nullptr, int selectPage = 0);
    CPropertySheet(const QString& caption, QWidget* parent = nullptr, int selectPage = 0);
    ~CPropertySheet() override;

    // Builds the window and runs it: DlgId::IDOK or DlgId::IDCANCEL (or what EndDialog was given).
    int DoModal();
    // Builds the window and shows it without waiting.
    bool Create();
    bool IsWindowCreated() const { return m_bCreated; }

    void AddPage(CPropertyPage* page);
    void RemovePage(int index);
    void RemovePage(CPropertyPage* page);
    int GetPageCount() const { return int(m_pages.size()); }
    CPropertyPage* GetPage(int index) const;
    int GetPageIndex(const CPropertyPage* page) const;
    int GetActiveIndex() const;
    CPropertyPage* GetActivePage() const;
    // Leaves the active page (which may refuse) and activates another; before the window exists it only
    // sets the start page.
    bool SetActivePage(int index);
    bool SetActivePage(CPropertyPage* page);

    // The tab control, null before the window exists.
    QTabWidget* GetTabControl() const;
    // The tab control's images (the pages' icons) and the image index of a tab (-1 none).
    const QList<QIcon>& GetTabImageList() const { return m_tabImages; }
    int GetTabImage(int tab) const;
    // Gives the tabs new images: index i of images belongs to tab i (null: none).
    void SetTabImageList(const QList<QIcon>& images);

    void SetTitle(const QString& title);
    bool PressButton(int button);
    void EndDialog(int result);
    QWidget* GetDlgItem(int id) const { return ::GetDlgItem(this, id); }
    // Apply is enabled while a page is marked modified.
    void UpdateApplyButton();

    PROPSHEETHEADER m_psh;

protected:
    // Runs once the window is built: activates the start page and fits the sheet to its pages.
    virtual bool OnInitDialog();
    // After a page joined or left the live sheet, and after the active page changed.
    virtual void OnAddPage(int index);
    virtual void OnRemovePage(int index);
    virtual void OnSetCurSel();
    // Keys the sheet takes before its controls: Ctrl+Tab and Ctrl+Shift+Tab step through the pages.
    virtual bool OnIsDialogMessage(QKeyEvent* event);
    static bool IsPageStepKey(const QKeyEvent* event, bool* backward);

    void accept() override;
    void reject() override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    QVBoxLayout* SheetLayout() const { return m_layout; }
    void CenterWindow();

private:
    void init(const QString& caption, int selectPage);
    bool BuildWindow();
    void InsertTab(int index, CPropertyPage* page);
    bool ApplyPages();
    void detachPage(CPropertyPage* page);

    QTabWidget* m_tabWidget = nullptr;
    QVBoxLayout* m_layout = nullptr;
    QPushButton* m_btnOk = nullptr;
    QPushButton* m_btnCancel = nullptr;
    QPushButton* m_btnApply = nullptr;
    QList<CPropertyPage*> m_pages;
    QList<QIcon> m_tabImages;
    int m_nActive = -1;
    bool m_bCreated = false;
    bool m_bInSetCurSel = false;
};
