#pragma once
// The form view of framework pages: its font and enabled state reach every control on it, also controls
// of embedded child windows and controls that the page had disabled on their own.
#include "controls/CFormView.h"

class TVisualFormView : public CFormView
{
    Q_OBJECT
public:
    // Gives font (the default font for null) to every descendant; the view keeps its own.
    void SetFont(const QFont* font);

protected:
    explicit TVisualFormView(const QString& templateName);
    explicit TVisualFormView(unsigned templateId);

    virtual void OnEnable(bool enable);
    void changeEvent(QEvent* event) override;
};
