#pragma once
// The state of the window that stands in place of the tab control in the tree property sheet: an
// optional caption bar over the page (text and icon) and a message for tree nodes without a page.
// The window itself comes from a derived class (CPropPageFrameDefault).
#include <QIcon>
#include <QRect>
#include <QString>

class QPainter;
class QWidget;

namespace TreePropSheet {

class CPropPageFrame
{
public:
    // Text format bits of the message (as the drawing functions of the other platform number them).
    static constexpr quint32 DT_LEFT = 0x0000;
    static constexpr quint32 DT_CENTER = 0x0001;
    static constexpr quint32 DT_RIGHT = 0x0002;
    static constexpr quint32 DT_VCENTER = 0x0004;
    static constexpr quint32 DT_BOTTOM = 0x0008;
    static constexpr quint32 DT_WORDBREAK = 0x0010;
    static constexpr quint32 DT_SINGLELINE = 0x0020;
    static constexpr quint32 DT_NOPREFIX = 0x0800;
    static constexpr quint32 DT_END_ELLIPSIS = 0x8000;
    static constexpr quint32 kDefaultMsgFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;

    CPropPageFrame() = default;
    CPropPageFrame(const CPropPageFrame&) = default;
    CPropPageFrame& operator=(const CPropPageFrame&) = default;
    virtual ~CPropPageFrame() = default;

    // Creates the frame's window (id is its object name).
    virtual bool Create(const QRect& rect, QWidget* parent, int id) = 0;
    virtual QWidget* GetWnd() = 0;
    virtual void ShowCaption(bool show);
    virtual void SetCaptionHeight(int height);
    // The icon is copied: the caller keeps its own.
    virtual void SetCaption(const QString& caption, const QIcon& icon = QIcon());
    virtual void SetMsgText(const QString& text);
    virtual void SetMsgFormat(quint32 format);
    virtual void Draw(QPainter* painter);
    virtual QRect CalcMsgArea();
    virtual void DrawMsg(QPainter* painter, const QRect& rect, const QString& text, quint32 format);
    virtual QRect CalcCaptionArea();
    virtual void DrawCaption(QPainter* painter, const QRect& rect, const QString& text, const QIcon& icon);

    bool GetShowCaption() const { return m_bShowCaption; }
    int GetCaptionHeight() const { return m_nCaptionHeight; }
    QString GetCaption(QIcon* icon = nullptr) const;
    const QString& GetMsgText() const { return m_strMsg; }
    quint32 GetMsgFormat() const { return m_dwMsgFormat; }

    // Qt's alignment and text flags for a message format.
    static int TextFlags(quint32 format);

protected:
    // Repaints an area of the window, when there is one.
    void SafeUpdateWindow(const QRect& rect);

private:
    bool m_bShowCaption = false;
    int m_nCaptionHeight = 0;
    QString m_strCaption;
    QIcon m_hCaptionIcon;
    QString m_strMsg;
    quint32 m_dwMsgFormat = kDefaultMsgFormat;
};

} // namespace TreePropSheet
