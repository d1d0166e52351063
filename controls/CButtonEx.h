#pragma once
// The image and state button of the components' dialogs: for each of four states and two blink phases it
// shows its own text, icon or bitmap from the language module, blinks between the phases on a timer,
// reports presses to its parent and reloads everything when the language module changes.
//
// Icons are shared QIcon values: replacing them never frees one that is still shown (one icon may stand in
// both blink phases).
#include "controls/CToolTipExtender.h"
#include "controls/CXPButton.h"
#include "controls/ResUtils.h"

#include <QIcon>
#include <QPointer>
#include <QSize>
#include <QString>

#include <array>

class CButtonEx : public CXPButton, public CToolTipExtender
{
    Q_OBJECT
public:
    enum ResourceType { RT_TEXTS = 0, RT_ICONS = 1, RT_BITMAPS = 2 };
    enum ButtonStates { BS_NORMAL = 0, BS_SELECTED = 1, BS_FOCUS = 2, BS_DISABLED = 3 };
    enum BlinkMode { BLINK_0 = 0, BLINK_1 = 1 };
    // The message a press posts to the parent: wParam 1 down, 0 up; lParam the notification id.
    static constexpr unsigned WM_BUTTONEX_PRESS = 0x0123;
    static constexpr unsigned kBlinkStopPeriod = 500;

    // Eight ids: normal, selected, focus and disabled of phase 0, then of phase 1.
    using Ids = std::array<unsigned, 8>;
    using Icons = std::array<QIcon, 8>;

    explicit CButtonEx(QWidget* parent = nullptr);
    ~CButtonEx() override;

    bool Init(unsigned notifyId, ResourceType type, const Ids& ids);
    bool InitTexts(unsigned notifyId, const Ids& ids) { return Init(notifyId, RT_TEXTS, ids); }
    bool InitIcons(unsigned notifyId, const Ids& ids) { return Init(notifyId, RT_ICONS, ids); }
    bool InitBitmaps(unsigned notifyId, const Ids& ids) { return Init(notifyId, RT_BITMAPS, ids); }

    bool SetResources(int type, const Ids& ids);
    bool SetResource(unsigned id, int state, int mode, int type);
    unsigned GetResource(int state, int mode, int type) const;
    ResourceType SetResourceType(int type);
    ResourceType GetResourceType() const { return m_ResourceType; }

    bool LoadTexts(const Ids& ids);
    bool LoadIcons(const Ids& ids);
    bool LoadBitmaps(const Ids& ids);
    using CXPButton::LoadBitmaps;

    bool SetIcons(const Icons& icons, bool own);
    bool SetIcon(const QIcon& normal, const QIcon& blink, bool own);
    QIcon GetIconEx(int state, int mode) const;
    bool SetText(const QString& text);
    // The window text as the control would take it: refused (false) while texts come from ids and the
    // text is not the current state's text.
    bool SetWindowText(const QString& text);

    void SetImageSize(QSize size);
    QSize GetImageSize() const { return m_sizeImage; }
    void SetImageColorDepth(unsigned depth);
    unsigned GetImageColorDepth() const { return m_nColorDepth; }

    // Sets the string id of the tip text that Reload refreshes, and shows it.
    void SetToolTipID(unsigned id);
    unsigned GetToolTipID() const { return m_nToolTipID; }

    bool Reload();

    void Blink(bool on, unsigned period);
    bool IsBlink() const { return m_nBlinkTimer != 0; }
    int BlinkTimerId() const { return m_nBlinkTimer; }
    unsigned BlinkPeriod() const { return m_dwBlinkElapse; }
    void ChangeBlink(int mode);
    BlinkMode GetBlinkMode() const { return m_BlinkMode; }

    bool _IsIcon() const;
    bool _IsBitmap() const;
    // The icon now painted by the button itself for the disabled state; null when none.
    const QIcon* disabledIcon() const { return m_phDisabledIcon; }

    void PreSubclassWindow() override;
    QWidget* _This() override { return this; }

    // The state fallback: the phase stays when has(phase, state), else phase 0; then the state stays when
    // has(chosen phase, state), else state 0.
    template<class Has> static std::pair<int, int> Fallback(int mode, int state, Has has)
    {
        if (!has(mode, state)) mode = 0;
        if (!has(mode, state)) state = 0;
        return {mode, state};
    }

signals:
    // Posted (queued) on left-button down (1) and up (0) with the notification id.
    void pressNotify(int down, unsigned id);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool _LoadIcon(unsigned id, QIcon& icon) const;
    bool SetIconsFromIds();
    bool InstallIcons(const Icons& icons, bool own);
    QIcon _SetIcon(int state, int mode);
    void _Update();
    bool SetTexts();
    bool LoadPhaseBitmaps(int mode);
    void notify(int down);
    void setTextInternal(const QString& text);
    int currentState() const { return isEnabled() ? BS_NORMAL : BS_DISABLED; }

    unsigned m_nResourceIDs[3][2][4] = {};
    ResourceType m_ResourceType = RT_TEXTS;
    QString m_strTexts[2][4];
    quint32 m_dwSubclassStyle = 0;
    QIcon m_hIcons[2][4];
    const QIcon* m_phDisabledIcon = nullptr;
    bool m_bOwnIcons = true;
    unsigned m_dwBlinkElapse = 0;
    int m_nBlinkTimer = 0;
    BlinkMode m_BlinkMode = BLINK_0;
    unsigned m_nToolTipID = 0;
    QSize m_sizeImage {ResUtils::kIconSize, ResUtils::kIconSize};
    unsigned m_nColorDepth = 0;
    QPointer<QWidget> m_hNotifyWnd;
    unsigned m_nNotifyID = 0;
    bool m_bSettingText = false;
};
