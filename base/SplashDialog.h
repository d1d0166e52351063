#pragma once
// A short notice: a caption and a text that close by themselves after a time, or stay until the user
// confirms them. Template id CSplashDialog::IDD of the language module (static text "505", button "IDOK").
#include <QDialog>
#include <QString>

class QThread;

class CSplashDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr unsigned IDD = 3073;
    static constexpr unsigned IDC_TEXT = 505;
    static constexpr int TimerId = 100;

    // Shows the box modally (when show is set) and returns when it closes. displayTime in ms, 0: until
    // the user closes it. closable: OK and Escape may close it before its time.
    static void DoSplashDialog(
        const QString& caption, const QString& text, unsigned displayTime, bool show, bool closable);
    static void DoSplashDialog(unsigned captionId, const QString& text, unsigned displayTime, bool show, bool closable);

    ~CSplashDialog() override;

    void accept() override { OnOK(); }
    void reject() override { OnCancel(); }

protected:
    CSplashDialog(QWidget* parent, const QString& caption, const QString& text, unsigned displayTime, bool modeless,
        bool closable);

    virtual bool OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    void setVisible(bool visible) override;
    void timerEvent(QTimerEvent* event) override;
    // Ends the box: a modal box leaves its loop with result, a modeless box hides.
    void EndBox(int result);

    QString m_caption;
    QString m_text;
    unsigned m_displayTime;
    bool m_modeless;
    bool m_okAllowed;
    bool m_cancelAllowed;
    int m_timerId = 0; // Qt's id of the running timer, 0 when none
    QThread* m_thread = nullptr; // owned; a derived class may attach one

private:
    bool m_initialised = false;
};
