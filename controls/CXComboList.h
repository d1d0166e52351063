#pragma once
// The dropped-down part of a custom combo box: a frameless top-level window with a list and a scroll bar of
// its own. It sizes itself to whole rows, lets the selection follow the mouse, and reports what the user
// does by signals; it never closes or hides itself (what the events mean is the receiver's business). Not a
// Qt::Popup, which would close itself.
#include <QFont>
#include <QListWidget>
#include <QScrollBar>
#include <QWidget>

class CXComboList : public QWidget
{
    Q_OBJECT
public:
    // notify: the window the events are meant for; also the popup's owner.
    explicit CXComboList(QWidget* notify = nullptr);
    ~CXComboList() override;

    int AddString(const QString& item);
    int GetCount() const;
    void GetText(int index, QString& text) const;
    int FindStringExact(int start, const QString& item) const;
    int SetCurSel(int index);
    int GetCurSel() const;
    void SetFont(const QFont* font, bool redraw = true);
    // The rows' height (the list box's item height): the font's by default.
    int GetItemHeight() const;
    void SetItemHeight(int height);
    // Focuses the list; the first call also lays the popup out to whole rows of its present height.
    void SetActive(int scrollBarWidth);

    QListWidget* List() const { return m_wndList; }
    QScrollBar* ScrollBar() const { return m_wndScrollBar; }
    int FocusLosses() const { return m_nFocusLosses; }

signals:
    void WM_XCOMBOLIST_VK_RETURN();
    void WM_XCOMBOLIST_VK_ESCAPE();
    void WM_XCOMBOLIST_KEYDOWN();
    void WM_XCOMBOLIST_LBUTTONUP();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void keyDown(int key);
    void focusLost();
    void hover(const QPoint& viewportPos);

    QListWidget* m_wndList;
    QScrollBar* m_wndScrollBar;
    int m_nFocusLosses = 0;
    bool m_bFirstActivation = true;
    int m_itemHeight = 0;
};
