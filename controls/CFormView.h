#pragma once
// A view over a dialog template's form: the form keeps the template's size inside a scroll area, which
// shows scroll bars when the view is smaller than the scroll size.
#include "controls/FrameView.h"

#include <QScrollArea>

class CFormView : public QScrollArea, public CCreatableWnd
{
    Q_OBJECT
public:
    // Loads the template into the view and makes the view a child of parent with this id; false when the
    // language module has no such template.
    bool Create(QWidget* parent, unsigned id, CCreateContext* context) override;
    virtual void OnInitialUpdate() { }

    // The form's controls live below this widget; null before Create.
    QWidget* form() const { return m_form; }
    unsigned GetDlgCtrlID() const { return m_nID; }
    const QString& templateName() const { return m_templateName; }

    // Scroll sizes in pixels (the only mapping here); page and line sizes follow the scroll bars' own.
    void SetScrollSizes(int mapMode, QSize total, QSize page = QSize(), QSize line = QSize());
    QSize GetTotalSize() const;

    // The size handling that a size change runs; type as the system's size message (0 restored).
    virtual void OnSize(unsigned type, int cx, int cy);

protected:
    explicit CFormView(const QString& templateName);
    explicit CFormView(unsigned templateId);

    void resizeEvent(QResizeEvent* event) override;

private:
    QString m_templateName;
    QWidget* m_host = nullptr;
    QWidget* m_form = nullptr;
    unsigned m_nID = 0;
};

constexpr int MM_TEXT = 1;
constexpr unsigned SIZE_RESTORED = 0;
