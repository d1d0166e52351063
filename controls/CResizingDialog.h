#pragma once
// Base of the resizable dialogs. It records the layout of the template's controls when the dialog
// initialises, moves and stretches them by fixed anchoring rules whenever the dialog is resized, shows a
// size grip, keeps the dialog from becoming smaller than its template where the template asks for it, and
// keeps the dialog's placement in the settings store (legacy "RDialog.ini" placements are still read).
//
// A template (dialogs/<id>.ui of the language module) sets the dynamic properties "sizeable" (default true)
// and "minTrack" (default: the constructor's flag) on its top-level widget; a control with the dynamic
// property "group" starts a group and is never chained to the control before it; a control with
// "centerImage" is laid out as an icon.
#include "controls/ResizeLayout.h"
#include "controls/WindowPlacement.h"

#include <QDialog>
#include <QPointer>
#include <QSet>
#include <QSize>

#include <vector>

class QSizeGrip;

class CResizingDialog : public QDialog
{
    Q_OBJECT
public:
    using Rect = ResizeLayout::Rect;

    struct CControlInfo
    {
        QPointer<QWidget> control;
        ResizeLayout::ControlInfo info;
    };

    CResizingDialog(unsigned templateId, QWidget* parent, bool minTrack = false,
        const QString& special = QStringLiteral("DlgPosition"));
    CResizingDialog(const QString& templateName, QWidget* parent, bool minTrack = false,
        const QString& special = QStringLiteral("DlgPosition"));
    ~CResizingDialog() override;

    // Records the layout, creates the grip, restores the placement, lays out once. Derived dialogs call it
    // first thing in their own initialisation.
    virtual bool OnInitDialog(bool callBase = true);

    void NoChangeSize(QWidget* control);
    void ChangeSize(QWidget* control);

    // One layout pass for the current state and size.
    void OnSizeChanged();
    void OnSizeChanged(unsigned sizeType, int cx, int cy) { OnSizeChanged(sizeType, cx, cy, nullptr); }
    virtual void OnSizeChanged(unsigned sizeType, int cx, int cy, void* deferral);
    virtual void OnAdjustIcon(Rect& rect, const Rect& initial) const;
    virtual bool OnIsIcon(const QWidget& control) const;

    bool Restore();
    void Store();
    bool RestoreDefault();
    // Stores the placement once (the legacy file is never written).
    void Destroy();

    void SetEnableStore(bool enable) { m_enableStore = enable; }
    static void SetEnableStoreForAllControls(bool enable);

    static Rect ScaleRect(const Rect& r, QSize newSize, QSize oldSize)
    {
        return ResizeLayout::scaleRect(r, newSize, oldSize);
    }
    Rect ScaleRect(const Rect& r, QSize newSize) const
    {
        return ResizeLayout::scaleRect(r, newSize, m_sizeInitialClient);
    }
    static QString IDName(unsigned id) { return QString::number(id); }

    // Where the placement is kept.
    QString GetKeyPath() const;
    QString GetIniSection(const QString& word) const;
    const QString& idName() const { return m_strIDName; }

    // The area the controls live in: the template's form, or the dialog itself.
    QWidget* controlsParent() const;
    bool isSizeable() const { return m_bSizeable; }
    bool minTrack() const { return m_bMinTrack; }
    QSize initialWindowSize() const { return m_sizeInitialWindow; }
    QSizeGrip* grip() const { return m_wndGrip; }

    // Closing stores the placement first.
    void done(int result) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

    virtual bool OnRestoreSettings();
    virtual void OnStoreSettings();
    virtual bool OnRestoreIni();

private:
    void loadTemplate(const QByteArray& ui);
    void applyPlacement(WindowPlacement placement);
    WindowPlacement currentPlacement() const;
    unsigned currentSizeType() const;

    QSize m_sizeInitialWindow {0, 0};
    bool m_bMinTrack;
    QSizeGrip* m_wndGrip = nullptr;
    bool m_bSizeable = true;
    QString m_strIDName;
    QString m_special;
    std::vector<CControlInfo> m_mapControls;
    Rect m_rcMargins;
    QSize m_sizeInitialClient {0, 0};
    QSet<QWidget*> m_mapNoChangeSize;
    QWidget* m_form = nullptr;
    bool m_initialised = false;
    bool m_enableStore = true;
    bool m_destroyed = false;
};
