#pragma once
// A modeless dialog embedded into another window in place of a placeholder control: it takes the
// placeholder's rectangle, hides the placeholder while it lives and shows it again when it goes. Enter and
// Escape never close it; it deletes itself when its window is destroyed; keys its own table does not
// translate are offered to the accelerator dialog that contains it.
#include "controls/CAcceleratorDialog.h"

#include <QPointer>

class CChildDialog : public CAcceleratorDialog
{
    Q_OBJECT
public:
    virtual bool Create(QWidget* placeholder) = 0;
    virtual bool Create(QWidget* placeholder, quint32 reserved, quint32 templateId);

    bool OnInitDialog(bool callBase = true) override;
    bool TranslateAccelerator(QKeyEvent* event) override;

    // Hides the dialog for good: the placeholder comes back, and with auto-delete the object goes.
    bool DestroyWindow();
    bool EnableWindow(bool enable);
    bool IsWindowEnabled() const { return m_bEnabled; }
    void Invalidate(bool erase = true, bool children = false);

    // The area the template's controls live in.
    QWidget* controlsParent() const;
    QWidget* placeholder() const { return m_hWndPlaceholder; }

    bool m_bAutoDelete = true;
    bool m_bManageState = false;

protected:
    CChildDialog();

    virtual void OnRecalcLayout() = 0;
    virtual void OnEnableSelf(bool enable);
    virtual void OnEnableSubWindow(QWidget* subWindow);

    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void accept() override { }
    void reject() override { }

private:
    bool m_bEnabled = false;
    QPointer<QWidget> m_hWndPlaceholder;
    bool m_bInTranslate = false;
    QWidget* m_form = nullptr;
};
