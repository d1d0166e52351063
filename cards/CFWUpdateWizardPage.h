#pragma once
// A wizard page of the firmware update: it knows the card container, and while it is active and waits
// for a card (any of the card option bits), it is told of card changes.
#include "cards/CWizardPage.h"

class CMMCContainer;

class CFWUpdateWizardPage : public CWizardPage
{
    Q_OBJECT
public:
    CFWUpdateWizardPage(CMMCContainer* container, unsigned captionId, unsigned textId, quint32 options,
        WorkerFunction worker = WorkerFunction());
    ~CFWUpdateWizardPage() override;

    bool PrepareActivation() override;
    bool OnKillActive() override;
    // Card changes that reach the page's own handler (option bit 8).
    virtual void OnCardChange(const QString& root, bool arrived, bool configured);

    CMMCContainer* Container() const { return m_container; }
    // The handle under which DssAction tells this page of its progress (taken on the GUI thread).
    quint32 ProgressHandle() const { return m_progressHandle; }

protected:
    bool event(QEvent* e) override;

private:
    CMMCContainer* m_container;
    quint32 m_progressHandle = 0;
    bool m_registered = false;
};
