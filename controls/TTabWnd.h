#pragma once
// A window of panes (views or splitters) of which one shows above a strip of self-painted tabs at the
// bottom; a click on a tab or a call switches panes. The tab geometry is the window's own (labels up to
// 200 pixels, 6 more for the edges), so it does not follow the style's tab bar.
#include "controls/FrameView.h"

#include <QBrush>
#include <QFont>
#include <QLabel>
#include <QPen>
#include <QPointer>
#include <QWidget>

#include <list>

class TTabItem
{
public:
    TTabItem(QWidget* tabWnd, const QString& label);
    virtual ~TTabItem();
    TTabItem(const TTabItem&) = delete;
    TTabItem& operator=(const TTabItem&) = delete;

    QString GetText() const;
    void SetText(const QString& text);
    int GetLength() const { return m_nRight - m_nLeft; }
    void Enable(bool enable) { m_bEnabled = enable; }
    void EnableTab(bool enable);
    void ShowTab(bool show);
    void SetRect(const QRect& rect);
    void SetFont(const QFont& font);
    QWidget* GetSafeWnd() const { return m_pWnd; }

    QPointer<QWidget> m_pWnd;
    QPointer<QLabel> m_pCaption;
    bool m_bEnabled = true;
    bool m_bTabEnabled = true;
    bool m_bTabVisible = true;
    int m_nLeft = 0;
    int m_nRight = 0;
};

class TTabWnd : public QWidget, public CCreatableWnd
{
    Q_OBJECT
public:
    enum TTabPos { TAB_TOP = 0, TAB_BOTTOM = 1 };
    static constexpr unsigned kDefaultId = 9592;
    static constexpr unsigned kFirstPaneId = 13576;

    Q_INVOKABLE TTabWnd();
    ~TTabWnd() override;

    // Makes the window a child of parent; in a frame it fills the frame's client area.
    bool Create(QWidget* parent, unsigned id = kDefaultId, CCreateContext* context = nullptr) override;
    virtual void ResizeTab(int cx = -1, int cy = -1);
    // A splitter of rows x cols cells as a new page; null when it cannot be created.
    virtual TTabItem* CreatePane(const QString& label, int rows, int cols, QWidget* splitter, unsigned id);
    // A view of class cls as a new page; null when the view cannot be made.
    virtual TTabItem* CreatePane(const QString& label, const CRuntimeClass* cls, CCreateContext* context);
    virtual int HitTest(const QPoint& point) { return HitTest(point.x(), point.y()); }
    virtual int HitTest(int x, int y);
    virtual bool SetActivePane(int index, bool updateFrame = true);
    // A derived window may refuse a change of page.
    virtual bool CanSetActivePane(QWidget* oldPane, QWidget* newPane) { return true; }
    virtual void OnSetActivePane(QWidget* oldPane, QWidget* newPane) { }

    int GetTabCount() const { return int(m_listTabs.size()); }
    int GetTabIndex() const { return m_nActiveTab; }
    int GetTabIndex(const QWidget* pane) const;
    // Operations on one tab refuse an index that names none.
    QWidget* GetTabWnd(int index) const;
    QString GetTabLabel(int index) const;
    bool SetTabLabel(int index, const QString& label);
    bool Enable(int index, bool enable);
    bool EnableTab(int index, bool enable);
    bool ShowTab(int index, bool show);
    bool IsTabEnabled(int index) const;
    bool IsTabVisible(int index) const;
    // The tab font; null keeps the one in use.
    void SetFont(const QFont* font);
    const QFont& tabFont() const { return m_font; }
    void SetTabPos(TTabPos pos) { m_eTabPos = pos; }
    TTabPos GetTabPos() const { return m_eTabPos; }
    // The widths of all tabs at the last paint.
    int GetTabLength() const;
    unsigned GetDlgCtrlID() const { return m_nID; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    TTabItem* item(int index) const;
    TTabItem* addTab(const QString& label, QWidget* pane);
    void invalidateTabArea();
    void drawClient(class QPainter& painter);
    int drawTab(class QPainter& painter, TTabItem* tab, int x, bool active);
    bool updateFrame(CFrameWnd* frame, QWidget* pane);

    QBrush m_brushBlack;
    QBrush m_brushFace;
    QPen m_penHilite2;
    QPen m_penBlack;
    QPen m_penShadow;
    QPen m_penShadow2;
    QFont m_font;
    int m_nActiveTab = 0;
    bool m_bInResize = false;
    std::list<TTabItem*> m_listTabs;
    TTabPos m_eTabPos = TAB_BOTTOM;
    unsigned m_nID = 0;
};
