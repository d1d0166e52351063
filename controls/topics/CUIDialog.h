#pragma once
// The dialog host of a settings topic: a modal dialog on the topic's template. It loads the topic when it
// opens, commits it with the template's OK button and ends; Cancel ends it without a commit.
#include "controls/CDataExchange.h"

#include <QDialog>

class CUIDialog : public QDialog, public CDataExchangeWnd
{
    Q_OBJECT
public:
    CUIDialog(unsigned templateId, QWidget* parent);
    ~CUIDialog() override;

    // Asks through the GUI bridge (a chooser prompt named after the dialog's class); when it may show, builds
    // the template, loads the topic and runs the dialog. IDOK or IDCANCEL, what a sink answered without
    // showing it, or -1 when the template is missing.
    int DoModal();
    // Builds the template and loads the topic without running the dialog (once); false when the template
    // is missing. DoModal builds the template once and loads the topic each time it runs.
    bool Create();
    bool IsWindowCreated() const { return m_bCreated; }
    unsigned templateId() const { return m_nIDTemplate; }

    // The load: writes the members into the controls, shows the last level of the template's "::" caption
    // path and answers TRUE.
    virtual bool OnInitDialog();
    // Loads the topic again from its record; edits not committed are lost.
    virtual void OnInitialUpdate();
    // The commit of a plain dialog: reads and checks the controls, then ends the dialog with IDOK.
    virtual void OnOK();
    virtual void OnCancel();
    virtual bool OnApply();
    // Reads and checks the controls; false when a check failed.
    virtual bool OnKillActive();

    void EndDialog(int result);
    QWidget* GetDlgItem(int id) const { return ::GetDlgItem(this, id); }

    // The last level of a "::" caption path.
    static QString LastCaptionLevel(QString caption);

    // OK, Enter, Cancel, Escape and closing the window all go through the topic's OnOK and OnCancel.
    void accept() override;
    void reject() override;

protected:
    // Without a parent; the caption id is not used.
    CUIDialog(unsigned templateId, unsigned captionId);
    CUIDialog(unsigned templateId, int captionId);

    // Connects the topic's commands and notifications to its handlers, once, after its controls exist.
    virtual void ConnectHandlers() { }

private:
    bool BuildWindow();

    unsigned m_nIDTemplate;
    bool m_bCreated = false;
};
