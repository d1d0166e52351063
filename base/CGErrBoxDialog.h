#pragma once
// The window of the single message box: template 8000 of the language module with the system icon (8000),
// the application icon (8001), the Details button (8002), the text (505) and OK (1), Yes (6), No (7).
#include <QDialog>
#include <QIcon>
#include <QString>

#include <memory>

class QLabel;
class QPushButton;

class CGErrBoxDialog : public QDialog
{
    Q_OBJECT
public:
    struct Setup
    {
        QString caption;
        QString text;
        QString details;
        int buttons = 0; // low half of the style word
        QIcon systemIcon;
        QIcon appIcon;
    };

    explicit CGErrBoxDialog(QWidget* parent = nullptr);
    // False when the template cannot be loaded.
    bool isLoaded() const { return m_form != nullptr; }
    // Prepares the controls for one message (what the box shows before it runs).
    void OnInitDialog(const Setup& setup);
    int result() const { return m_result; }

    QPushButton* button(int id) const;
    QLabel* textLabel() const;

    void OnOK();
    void OnYes();
    void OnNo();
    void OnDetails();
    // The window of the details: their text in a scrolling field, sized to it and kept on the screen.
    std::unique_ptr<QDialog> MakeDetailsWindow() const;
    // Moves a window fully into area (centred when it has no place yet).
    static void placeOnScreen(QWidget& window, const QRect& area);
    // Escape or the close button.
    void reject() override;

protected:
    // The layout may settle the box's size only once it is shown (the font's real metrics): a box that
    // grew past the screen's edge moves back onto it.
    void resizeEvent(QResizeEvent* event) override;

private:
    // Sizes the box to its text (no line cut) and keeps it on the screen.
    void fitToText();
    QRect availableArea() const;

    QWidget* m_form = nullptr;
    QString m_details;
    int m_buttons = 0;
    int m_result = 1;
};
