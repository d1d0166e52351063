#pragma once
// One window's placement kept in the profile section "Window.<name>" (keys X1, Y1, X2, Y2, Status).
#include <QRect>
#include <QString>

class CProfileExchange;
class QWidget;

// Show states as stored.
enum : int { SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2, SW_SHOWMAXIMIZED = 3, SW_SHOW = 5 };

class CRestoreSize
{
public:
    CRestoreSize(const CRestoreSize&) = default;
    virtual ~CRestoreSize() = default;

    QString Section() const;

    // The normal rectangle as left, top, right, bottom (right and bottom exclusive).
    int Left() const { return m_left; }
    int Top() const { return m_top; }
    int Right() const { return m_right; }
    int Bottom() const { return m_bottom; }
    int ShowState() const { return m_showState; }

protected:
    explicit CRestoreSize(const QString& name);
    // window null: the program's main window.
    void RestoreSize(const CProfileExchange& exchange, QWidget* window);
    void StoreSize(CProfileExchange& exchange, QWidget* window);

private:
    int StoreWindowSizes(QWidget* window, const QRect* rect);

    int m_left = 0;
    int m_top = 0;
    int m_right = 800;
    int m_bottom = 600;
    int m_showState = SW_SHOW;
    QString m_name;
};
