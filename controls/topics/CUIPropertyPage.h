#pragma once
// The page host of a settings topic: a page of a settings sheet on the topic's template. It loads the topic
// when the sheet first shows it, commits it whenever the sheet applies and stays; the sheet's Cancel is the
// topic's cancel. The template's own OK and Cancel buttons are hidden.
#include "controls/CPropertyPage.h"

class CUIPropertyPage : public CPropertyPage
{
    Q_OBJECT
public:
    // captionId 0 takes the template's caption.
    CUIPropertyPage(unsigned templateId, unsigned captionId);
    CUIPropertyPage(unsigned templateId, int captionId);
    ~CUIPropertyPage() override;

    // Hides the template's OK and Cancel buttons and answers FALSE (a topic answers TRUE).
    bool OnInitDialog() override;
    // Loads the topic again from its record; edits not committed are lost.
    virtual void OnInitialUpdate();
    // The sheet's notifications reach the topic inside the guard: apply (the topic's commit), activation and
    // the sheet's cancel.
    bool OnApply() override;
    bool OnSetActive() override;
    void OnReset() override;

protected:
    // With the template's caption; the parent is not used.
    CUIPropertyPage(unsigned templateId, QWidget* parent);

    // Connects the topic's commands and notifications to its handlers, once, after its controls exist.
    virtual void ConnectHandlers() { }
    void RunInitDialog() override;

private:
    bool m_bConnected = false;
};
