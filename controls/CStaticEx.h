#pragma once
// A static text with its own text, background and link colours and font, which on a click (with the
// notify style on) toggles another window, runs a modal dialog, opens a target on the desktop and sends
// a message to a receiver, in that order.
#include "controls/SubclassDlgItem.h"

#include <QBrush>
#include <QColor>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QPointer>

// The message a CStaticEx sends on a click (message, wParam, lParam 0), delivered at once.
class CStaticExMessageEvent : public QEvent
{
public:
    static QEvent::Type eventType();
    CStaticExMessageEvent(unsigned message, unsigned wParam)
        : QEvent(eventType())
        , message(message)
        , wParam(wParam)
    { }
    unsigned message;
    unsigned wParam;
    long lParam = 0;
};

class CStaticEx : public QLabel, public CSubclassWnd
{
    Q_OBJECT
public:
    explicit CStaticEx(QWidget* parent = nullptr);
    ~CStaticEx() override;

    void onClickShowWindow(QWidget* window) { m_pShowWnd = window; }
    void onClickShowModalDialog(QDialog* dialog) { m_pDialog = dialog; }
    void onClickSendMessage(QObject* receiver, unsigned message, unsigned wParam);
    void onClickDoShellCommand(const QString& target);
    void doOnClickEvents(bool on);
    bool clickEventsOn() const { return m_bNotify; }
    void doCustomCursor(bool on) { m_bCustomCursor = on; }

    QColor textColor(const QColor& colour);
    QColor textColor() const { return m_crText; }
    // With default erase the background is left to the widget's own erasing; the text background still
    // takes the colour.
    QColor bkColor(const QColor& colour, bool defaultErase = false);
    QColor bkColor() const { return m_crBk; }
    QColor setLinkColorVisited(const QColor& colour);
    QColor setLinkColorUnvisited(const QColor& colour) { return textColor(colour); }
    // The colour the erasing fills with; invalid for the default erasing.
    QColor eraseColor() const { return m_crEraseBk; }
    const QBrush& backgroundBrush() const { return m_brushBk; }
    bool visited() const { return m_bVisited; }
    QColor currentTextColor() const;

    // Null: nothing. Otherwise the control's own font.
    void setFont(const QFont* font);
    // Height in pixels, weight normal, the face name cut to 31 characters; the second value is not used.
    void setFont(long height, long unused, int pitchAndFamily, const QString& faceName);
    // Sets the text only when it differs.
    void SetWindowText(const QString& text);

    CStaticEx& operator=(const CStaticEx& other);

    // What a click does.
    void OnClicked();

protected:
    virtual void CreateBrushType();
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void applyColour();

    QPointer<QWidget> m_pShowWnd;
    QPointer<QObject> m_pMsgWnd;
    unsigned m_nMsg = 0;
    unsigned m_nMsgWParam = 0;
    QPointer<QDialog> m_pDialog;
    bool m_bCustomCursor = false;
    QBrush m_brushBk;
    bool m_bVisited = false;
    QString m_strShellCommand;
    QColor m_crEraseBk;
    QColor m_crBk;
    QColor m_crText;
    QColor m_crVisited {0, 128, 192};
    bool m_bOwnFont = false;
    bool m_bNotify = false;
};
