#pragma once
// A link: coloured, underlined text that takes a hover colour under the mouse and a visited colour after a
// click whose callback succeeded. The default callback opens the target on the desktop, falling back to
// the desktop's default program for web pages, started without a shell with the target as one argument.
#include "base/RegKey.h"
#include "controls/SubclassDlgItem.h"

#include <QColor>
#include <QCursor>
#include <QLabel>
#include <QStringList>

#include <optional>

class CHyperLink : public QLabel, public CSubclassWnd
{
    Q_OBJECT
public:
    // Show commands handed to the callback.
    static constexpr int SW_SHOWNORMAL = 1;
    static constexpr int SW_SHOW = 5;
    // Results of the default callback: above 32 is success, as the shell's answers are counted.
    static constexpr int kOpenedByDesktop = 42;
    static constexpr int kOpenedByProgram = 33;
    static constexpr int SE_ERR_FNF = 2;
    static constexpr int SE_ERR_NOASSOC = 31;

    // Takes the link target, a show command and the user data; nonzero on success.
    using ClickCallback = int (*)(QString& target, int showCommand, void* data);

    explicit CHyperLink(QWidget* parent = nullptr);

    void SetURL(const QString& url);
    QString GetURL() const { return m_strURL; }
    // An invalid hover colour means the highlight colour.
    void SetColours(const QColor& link, const QColor& visited, const QColor& hover = QColor());
    QColor GetLinkColour() const { return m_crLink; }
    QColor GetVisitedColour() const { return m_crVisited; }
    QColor GetHoverColour() const { return m_crHover; }
    void SetVisited(bool visited = true);
    bool GetVisited() const { return m_bVisited; }
    // Null restores the pointing hand.
    void SetLinkCursor(const QCursor* cursor);
    QCursor GetLinkCursor() const { return m_hLinkCursor.value_or(QCursor(Qt::PointingHandCursor)); }
    void SetUnderline(bool underline = true);
    bool GetUnderline() const { return m_bUnderline; }
    void SetAutoSize(bool autoSize = true);
    bool GetAutoSize() const { return m_bAutoSize; }
    // Tip text (empty: the target) and its longest length (0: no tip, negative: no limit).
    void SetToolTip(const QString& tip);
    void SetToolMaxLength(long length);
    void SetHooverActive(bool active) { m_bHooverActive = active; }
    void SetClickCB(ClickCallback callback, void* data = nullptr);

    // The colour the text has now.
    QColor TextColour() const;
    bool IsMouseOver() const { return m_bMouseOver; }

    static int ClickCBBrowser(QString& target, int showCommand, void* data);
    static int ClickCBDoNothing(QString& target, int showCommand, void* data);
    // The default value of a registry key (at most 259 characters); ERROR_SUCCESS or the error.
    static long GetRegKey(HKEY key, const QString& subKey, QString* value);
    // The text for an error of the open call; shown by nothing.
    static QString ReportError(int error);

    // The desktop's default program for web pages (its desktop entry id), from xdg-mime.
    static QString DefaultHtmlProgram();
    // The arguments of a desktop entry's Exec line with target as one argument in place of its field
    // code, or appended when the line has none. Empty when the line cannot be read.
    static QStringList ExecArguments(const QString& exec, const QString& target);
    // Starts the desktop entry's program (no shell) with target as one argument.
    static bool StartDesktopEntry(const QString& desktopId, const QString& target);

    void PreSubclassWindow() override;
    // What a click does: the callback, then the visited state from its answer.
    void OnClicked();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void PositionWindow();
    void UpdateToolTip();
    void applyColour();

    void* m_pClickCBData = nullptr;
    ClickCallback m_pfnClickCB = &CHyperLink::ClickCBBrowser;
    QColor m_crLink {0, 0, 238};
    QColor m_crVisited {255, 128, 0};
    QColor m_crHover {255, 128, 0};
    bool m_bMouseOver = false;
    bool m_bVisited = false;
    bool m_bUnderline = true;
    bool m_bAutoSize = true;
    QString m_strURL;
    std::optional<QCursor> m_hLinkCursor;
    bool m_bHooverActive = true;
    QString m_strToolTip;
    long m_nToolMaxLength = -1;
    bool m_bInClick = false;
    bool m_bLive = false;
};
