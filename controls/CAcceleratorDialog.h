#pragma once
// A dialog with its own keyboard accelerators: the table of the same id as its template, from the language
// module ("accelerators/<id>.txt": "<key sequence><TAB><command id>" a line, '#' comments). A key that the
// table translates becomes a command (OnCommand) before the focused control sees it.
#include <QDialog>
#include <QKeySequence>
#include <QList>

class QKeyEvent;

class CAcceleratorDialog : public QDialog
{
    Q_OBJECT
public:
    struct Accel
    {
        QKeySequence key;
        int command = 0;
    };

    explicit CAcceleratorDialog(QWidget* parent = nullptr);
    CAcceleratorDialog(const QString& templateName, QWidget* parent);
    CAcceleratorDialog(unsigned templateId, QWidget* parent);
    ~CAcceleratorDialog() override;

    // Loads the accelerator table of the template (none when the module has none).
    virtual bool OnInitDialog(bool callBase = true);
    // Translates a key press through the table; true when it became a command.
    virtual bool TranslateAccelerator(QKeyEvent* event);

    bool hasAccelerators() const { return m_hAccel.has_value(); }
    void SetAccelerators(const QList<Accel>& table) { m_hAccel = table; }
    static QList<Accel> LoadAccelerators(const QString& templateName);
    static QList<Accel> ParseAccelerators(const QByteArray& text);
    const QString& templateName() const { return m_templateName; }
    void setTemplateName(const QString& name) { m_templateName = name; }

signals:
    void command(int id);

protected:
    virtual void OnCommand(int id);
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString m_templateName;
    std::optional<QList<Accel>> m_hAccel;
};
