#pragma once
// One page of a property sheet: a widget filled from a dialog template of the language module when the
// sheet first shows it, with the page notifications of the sheet as virtual operations and the dialog
// data exchange of its members.
#include "controls/CDataExchange.h"

#include <QIcon>
#include <QSize>
#include <QString>
#include <QWidget>

#include <optional>

class CPropertySheet;

class CPropertyPage : public QWidget, public CDataExchangeWnd
{
    Q_OBJECT
public:
    // Page flags: the caption is pszTitle, the icon is hIcon or the module's icon pszIcon.
    static constexpr quint32 PSP_USEHICON = 0x0002;
    static constexpr quint32 PSP_USEICONID = 0x0004;
    static constexpr quint32 PSP_USETITLE = 0x0008;

    struct PROPSHEETPAGE
    {
        quint32 dwFlags = 0;
        QString pszTitle;
        unsigned pszIcon = 0;
        QIcon hIcon;
    };

    // templateId 0 makes a page without template (its controls are added by code); captionId 0 takes the
    // template's title.
    explicit CPropertyPage(unsigned templateId = 0, unsigned captionId = 0);
    ~CPropertyPage() override;

    unsigned templateId() const { return m_nIDTemplate; }
    // The tab's text: pszTitle with PSP_USETITLE, else the caption string, else the template's title.
    QString GetCaption() const;
    // The page's icon as the flags say; null when it has none or it cannot be loaded.
    QIcon GetIcon() const;
    // The template's size, known before the page is built.
    QSize GetTemplateSize() const;

    // Builds the template and runs OnInitDialog, once; the sheet calls it before the first activation.
    bool CreatePage();
    bool IsCreated() const { return m_bCreated; }

    CPropertySheet* GetParentSheet() const { return m_pSheet; }
    // Marks the page changed: the sheet's Apply button follows the pages' marks.
    void SetModified(bool changed = true);
    bool IsModified() const { return m_bChanged; }
    QWidget* GetDlgItem(int id) const { return ::GetDlgItem(this, id); }

    // Notifications of the sheet.
    virtual bool OnInitDialog(); // writes the members into the controls
    virtual bool OnSetActive(); // later activations write the members again
    virtual bool OnKillActive(); // reads and checks the members; false keeps the page
    virtual void OnOK();
    virtual void OnCancel();
    virtual bool OnApply(); // OnOK; false keeps the sheet open
    virtual void OnReset(); // OnCancel
    virtual bool OnQueryCancel(); // false keeps the sheet open

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    PROPSHEETPAGE m_psp;

protected:
    // Runs OnInitDialog once the template is built; a host may run it inside a guard of its own.
    virtual void RunInitDialog() { OnInitDialog(); }

private:
    friend class CPropertySheet;

    unsigned m_nIDTemplate;
    unsigned m_nIDCaption;
    CPropertySheet* m_pSheet = nullptr;
    bool m_bCreated = false;
    bool m_bFirstSetActive = true;
    bool m_bChanged = false;
    mutable std::optional<QSize> m_templateSize;
};

// The title and the size of a dialog template of the current language module, without building it.
struct DialogTemplateInfo
{
    bool found = false;
    QString title;
    QSize size;
};
DialogTemplateInfo ReadDialogTemplateInfo(unsigned templateId);
