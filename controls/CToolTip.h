#pragma once
// A tool-tip control: a set of tools (a window, or a rectangle of it, with an id) each with its tip text,
// shown through Qt's own tool tips (QEvent::ToolTip) while the control is active. Mouse messages need no
// relaying: Qt watches the tools itself. Tools are added on the GUI thread only.
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <vector>

class CToolTip : public QObject
{
    Q_OBJECT
public:
    // Tool flags of the tool-tip control.
    static constexpr unsigned TTF_IDISHWND = 0x0001;
    static constexpr unsigned TTF_SUBCLASS = 0x0010;
    // Style: a balloon tip shows as a plain tip here.
    static constexpr unsigned TTS_BALLOON = 0x40;

    explicit CToolTip(QObject* parent = nullptr);
    ~CToolTip() override;

    // The "window" of the control: tools are only known while it exists.
    bool Create(QWidget* parentWnd, unsigned style = 0);
    void DestroyWindow();
    bool HasWindow() const { return m_bWindow; }
    unsigned GetStyle() const { return m_style; }
    QWidget* GetParentWnd() const { return m_parent; }

    // Adds a tool: without a rectangle and with id 0 the window itself is the tool (TTF_IDISHWND).
    bool AddTool(QWidget* tool, const QString& text, const QRect* rect = nullptr, unsigned toolId = 0);
    // AddTool with extra tool flags: any flag beyond TTF_IDISHWND replaces the flags AddTool chose, keeping
    // their TTF_IDISHWND.
    bool AddToolEx(QWidget* tool, unsigned extraFlags, const QString& text, const QRect* rect, unsigned toolId);
    bool HasTool(const QWidget* tool, unsigned toolId = 0) const;
    void DelTool(const QWidget* tool, unsigned toolId = 0);
    void UpdateTipText(const QString& text, const QWidget* tool, unsigned toolId = 0);
    QString GetText(const QWidget* tool, unsigned toolId = 0) const;
    unsigned GetToolFlags(const QWidget* tool, unsigned toolId = 0) const;
    int GetToolCount() const;

    // An inactive control shows no tips.
    void Activate(bool activate) { m_bActive = activate; }
    bool IsActive() const { return m_bActive; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Tool
    {
        QPointer<QWidget> window;
        unsigned id = 0;
        unsigned flags = 0;
        QRect rect;
        QString text;
    };
    Tool* find(const QWidget* tool, unsigned toolId);
    const Tool* find(const QWidget* tool, unsigned toolId) const;
    bool addTool(Tool tool);

    std::vector<Tool> m_tools;
    QPointer<QWidget> m_parent;
    unsigned m_style = 0;
    bool m_bWindow = false;
    bool m_bActive = true;
};
