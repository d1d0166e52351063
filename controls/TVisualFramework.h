#pragma once
// Builds a frame's window tree from a description: one TVisualObject per view, tab window, tab page,
// splitter or splitter cell, added in a parent-child arrangement, then created in the frame. Afterwards it
// activates, enables and shows panes by object, and switches tabs on Ctrl+Tab and Alt plus a hot key once
// the frame installs it as an event filter.
#include "controls/FrameView.h"

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>

#include <list>
#include <vector>

class CMinSplitterWnd;
class TVisualFramework;
class QKeyEvent;

// Style bits of an object.
constexpr quint32 VFS_TABS_TOP = 0x1;
constexpr quint32 VFS_TABS_BOTTOM = 0x2;
constexpr quint32 VFS_ACTIVE_TAB = 0x4;

class TVisualObject
{
public:
    enum {
        TYPE_NONE = 0,
        TYPE_SPLITTER = 1,
        TYPE_SPLITTER_VIEW = 2,
        TYPE_SPLITTER_SPLITTER = 3,
        TYPE_TAB_WINDOW = 4,
        TYPE_TAB_VIEW = 5,
        TYPE_VIEW = 6
    };

    // A splitter as a tab page or directly in the frame.
    TVisualObject(quint32 id, const QString& title, int rows, int cols, CCreateContext* context, quint32 style = 0,
        bool fixedRowHeight = false, bool setPaneSize = false);
    // A view in a splitter cell.
    TVisualObject(quint32 id, int row, int col, CCreateContext* context, const CRuntimeClass* cls, QSize size,
        quint32 style = 0, bool fixedRowHeight = false, bool setPaneSize = false);
    // A splitter in a splitter cell.
    TVisualObject(quint32 id, int row, int col, int rows, int cols, CCreateContext* context, quint32 style = 0,
        bool fixedRowHeight = false, bool setPaneSize = false);
    // A tab window (cls derives from TTabWnd) or a view as a tab page (cls is a view class).
    TVisualObject(quint32 id, const QString& title, CCreateContext* context, const CRuntimeClass* cls,
        quint32 style = 0, bool fixedRowHeight = false, bool setPaneSize = false);
    // A view directly in the frame.
    TVisualObject(quint32 id, CCreateContext* context, const CRuntimeClass* cls, bool fixedRowHeight = false,
        bool setPaneSize = false);
    // Copies take the settings (description and pane sizing included), never the children or the window.
    TVisualObject(const TVisualObject& other);
    TVisualObject& operator=(const TVisualObject& other);
    virtual ~TVisualObject();

    int GetType() const { return m_nType; }
    quint32 GetID() const { return m_dwId; }
    QWidget* GetWnd() const { return m_pWnd; }
    QWidget* GetSafeWnd() const { return m_pWnd; }
    QWidget* GetParentWnd() const { return m_pParentWnd; }
    const QString& GetTitle() const { return m_strTitle; }
    const QString& GetDescription() const { return m_strDescription; }
    void SetDescription(const QString& text) { m_strDescription = text; }
    // A key code (letters and digits as their upper-case characters); 0 for none.
    void SetHotKey(char key) { m_cHotKey = key; }
    char GetHotKey() const { return m_cHotKey; }
    TVisualObject* GetOwner() const { return m_pOwner; }
    TVisualFramework* GetFramework() const { return m_pFramework; }
    const std::list<TVisualObject*>& children() const { return m_listChild; }
    // A window that exists and is neither a splitter nor a tab window.
    bool CanFocus() const;
    // Destroys the window when asked and forgets it.
    void Destroy(bool destroyWindow);

    bool SetActivePane();
    bool SetActiveTab();
    bool Enable(bool enable);
    bool EnableTab(bool enable);
    bool ShowTab(bool show);
    bool IsEnabled(bool& out) const;
    bool IsTabEnabled(bool& out) const;
    bool IsTabVisible(bool& out) const;
    bool IsTabPane() const;
    bool IsTabWindow() const;
    bool IsSplitterPane() const;
    bool IsSplitterWindow() const;
    bool IsView() const;

private:
    friend class TVisualFramework;
    friend class TVisualFrameworkIterator;
    void zeroAll();
    void copySettings(const TVisualObject& other);

    int m_nType = TYPE_NONE;
    quint32 m_dwId = 0;
    QPointer<QWidget> m_pWnd;
    QPointer<QWidget> m_pParentWnd;
    QString m_strTitle;
    QString m_strDescription;
    int m_nRows = 0, m_nCols = 0;
    int m_nRow = 0, m_nCol = 0;
    CCreateContext* m_pContext = nullptr;
    const CRuntimeClass* m_pRuntimeClass = nullptr;
    QSize m_size {0, 0};
    bool m_bEnabled = true;
    quint32 m_dwStyle = 0;
    char m_cHotKey = 0;
    bool m_bFixedRowHeight = false;
    bool m_bSetPaneSize = false;
    TVisualObject* m_pOwner = nullptr;
    TVisualFramework* m_pFramework = nullptr;
    std::list<TVisualObject*> m_listChild;
};

class TVisualFramework : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE TVisualFramework();
    ~TVisualFramework() override;

    // False for an id already present; otherwise the framework owns object from now on.
    bool Add(TVisualObject* object);
    bool Add(TVisualObject* owner, TVisualObject* object);

    // Creates every window in frame and activates the first view that can take the focus. False when an
    // object cannot be created; what was made before stays until Destroy.
    virtual bool Create(QWidget* frame);
    virtual void Destroy();
    virtual CMinSplitterWnd* CreateSplitter(quint32 id);
    // The keyboard handling: true when the key was consumed.
    virtual bool ProcessMessage(QObject* target, QKeyEvent* event);

    TVisualObject* Get(quint32 id) const;
    TVisualObject* Get(const QWidget* wnd) const;
    QWidget* GetObject(quint32 id) const;
    quint32 GetObject(const QWidget* wnd) const;
    int GetCount() const;
    QWidget* GetWnd() const { return m_pOwnerWnd; }
    QWidget* GetSafeWnd() const { return m_pOwnerWnd; }

    bool SetActivePane(TVisualObject* object);
    TVisualObject* GetActivePane() const;
    TVisualObject* GetActiveTab(const TVisualObject* tabObject) const;
    bool SetActiveTab(TVisualObject* object);
    bool Enable(TVisualObject* object, bool enable);
    bool EnableTab(TVisualObject* object, bool enable);
    bool ShowTab(TVisualObject* object, bool show);
    bool IsEnabled(const TVisualObject* object, bool& out) const;
    bool IsTabEnabled(const TVisualObject* object, bool& out) const;
    bool IsTabVisible(const TVisualObject* object, bool& out) const;
    bool IsTabPane(const TVisualObject* object) const;
    bool IsTabWindow(const TVisualObject* object) const;
    bool IsSplitterPane(const TVisualObject* object) const;
    bool IsSplitterWindow(const TVisualObject* object) const;
    bool IsView(const TVisualObject* object) const;
    // Gives font (the default font for null) to every object's window.
    void SetFont(const QFont* font);
    void EnableCtrlTab(bool enable) { m_bEnableCtrlTab = enable; }
    bool IsCtrlTabEnabled() const { return m_bEnableCtrlTab; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class TVisualFrameworkIterator;
    static constexpr int kBuckets = 17;
    // Objects by id in 17 buckets (id / 16 modulo 17), newest first within a bucket; walks over all
    // objects go bucket by bucket in this order.
    void mapInsert(TVisualObject* object);
    std::vector<TVisualObject*> mapOrder() const;
    bool execCreate(QWidget* parent, TVisualObject* object);
    void execDestroy(TVisualObject* object);
    void setTabWndProperties(TVisualObject* object);
    TVisualObject* findObject(const QWidget* wnd) const;

    QPointer<QWidget> m_pOwnerWnd;
    std::list<TVisualObject*> m_listObjects;
    std::vector<std::list<TVisualObject*>> m_mapObjects;
    bool m_bEnableCtrlTab = true;
};

class TVisualFrameworkIterator
{
public:
    explicit TVisualFrameworkIterator(TVisualFramework& framework);
    explicit TVisualFrameworkIterator(TVisualObject* object);

    TVisualObject* Get() const;
    TVisualObject* operator->() const { return Get(); }
    bool End() const;
    bool operator++(int);

private:
    std::vector<TVisualObject*> m_items;
    size_t m_pos = 0;
    int m_nMode = 0;
};
