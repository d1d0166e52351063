#pragma once
// The player's time slider: a position slider with the elapsed or remaining time, the length, the mark
// at the position, a free text and buttons for the selection. The player drives it as a bare slider and
// hears from it through ITimeSliderMessageReceiver. Times are milliseconds.
#include "audio/CPosSlider.h"
#include "controls/CChildDialog.h"

#include <QPointer>
#include <QString>

#include <array>

class CTimeSliderDialog;
class CButtonEx;
class QLabel;
class QLineEdit;
class QPushButton;

class ITimeSliderMessageReceiver : public IPosSliderMessageReceiver
{
public:
    // The user drags the thumb; first is set for the first report of a drag.
    virtual bool ITimeSlider_OnPosInChange(const CTimeSliderDialog&, unsigned long, bool) { return true; }
    // The display switched between elapsed and remaining time.
    virtual bool ITimeSlider_OnRestZeit(const CTimeSliderDialog&, bool) { return true; }
};

class CTimeSliderDialog : public CChildDialog,
                          public IPosSliderMessageReceiver,
                          public IPosSliderImpl<ITimeSliderMessageReceiver>
{
    Q_OBJECT
public:
    enum SELECT_MODE { SELECT_TOP = 0, SELECT_BOTTOM = 1, NOSELECT_TOP = 2, NOSELECT_BOTTOM = 3 };
    enum { IDD = 1000 };
    enum ControlId {
        IDC_SLIDER = 1040,
        IDC_SEL_START = 1063,
        IDC_SEL_END = 1064,
        IDC_SEL_CLEAR = 1065,
        IDC_INFO = 1042,
        IDC_FREE_TEXT = 1050,
        IDC_TIME = 1047,
        IDC_REMAIN = 1045,
    };
    static constexpr unsigned kExclamation = 0x30;
    static constexpr int kTipLength = 79;

    CTimeSliderDialog();
    ~CTimeSliderDialog() override;

    static CTimeSliderDialog* NewDialog(
        bool deleteOnDestroy, bool createNow, QWidget* placeholder = nullptr, bool manageState = false);
    bool Create(QWidget* placeholder) override;

    // IPosSlider, forwarded to the slider.
    void SetRange(unsigned long range, bool redraw = true) override;
    unsigned long GetRange() const override;
    void SetSelection(long start, long end, bool notify = false, bool redraw = true) override;
    void SetSelectionStart(unsigned long position, bool notify = false, bool redraw = true) override;
    void SetSelectionEnd(unsigned long position, bool notify = false, bool redraw = true) override;
    long GetSelectionStart() const override;
    long GetSelectionEnd() const override;
    void GetSelection(int& start, int& end) const override;
    bool IsSelection() const override;
    // The select mode decides instead.
    void EnableSelection(bool, bool = true) override { }
    void SetPos(unsigned long position, bool redraw = true) override;
    unsigned long GetPos(bool fromControl = false) const override;
    void SetInfos(const CDssInfos* infos) override;
    bool HasInfos() const override;
    long GetInfo(unsigned long position) const override;
    long GetNonInfo(unsigned long position) const override;
    unsigned long GetNumInfos() const override;

    void SetInfoReplacement(const QString& text);
    void SetInfoBeep(bool beep) { m_infoBeep = beep; }
    bool GetInfoBeep() const { return m_infoBeep; }
    void SetShowRemainTime(bool remaining);
    bool IsShowRemainTime() const { return m_showRemain; }
    void EnableShowRemainTime(bool enable);
    void SetSelectMode(SELECT_MODE mode, bool redraw = true);
    SELECT_MODE GetSelectMode() const { return m_selectMode; }
    bool CanSelect() const { return m_selectMode < NOSELECT_TOP; }
    void SetFreeText(const QString& text, const QString& tip);
    const QString& GetFreeText() const { return m_freeText; }
    void SetRecord(bool record) { m_record = record; }
    bool EnableWindow(bool enable);
    bool IsWindowEnabled() const { return !m_record; }
    void ResetAll();
    int Reload();

    QString FormatTime(unsigned long ms, bool absolute) const;
    QString FormatInfo(long index, bool toolTipForm) const;
    QString FormatCurrentInfo() const;
    QString FormatPosAndRange(long position, long range, bool longForm) const;
    QString FormatPosAndSelection(unsigned long position, long start, long end, bool longForm) const;
    void UpdatePosAndRangeString(unsigned long position, unsigned long range);
    // The tool-tip text of a control of the dialog (or the dialog), cut to kTipLength characters.
    QString TipText(QWidget* tool) const;
    // Text cut to at most length UTF-16 units without splitting a surrogate pair.
    static QString CutText(const QString& text, int length);

    // Sets the text; show and enable follow whether it is empty. Nothing when it is already shown.
    static void SetWindowTextEx(QWidget* window, const QString& text, bool show, bool enable);

    CPosSlider* slider() const { return m_slider; }
    void OnSelAll() { SetSelection(0, -1, true, true); }

    // IPosSliderMessageReceiver: the dialog listens to its own slider.
    bool IPosSlider_OnInitContextMenu(const IPosSlider&, QMenu& popup) override;
    bool IPosSlider_OnContextMenu(const IPosSlider&, unsigned long id) override;
    bool IPosSlider_OnPosChange(const IPosSlider&, unsigned long position) override;
    bool IPosSlider_OnSelChanged(const IPosSlider&, long start, long end) override;

protected:
    bool OnInitDialog(bool callBase = true) override;
    void OnRecalcLayout() override;
    void OnEnableSubWindow(QWidget* subWindow) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    void UpdateUI(long position);
    void CheckForSegmentChange(unsigned long position);
    void OnSliderAction(int action);
    void OnSliderReleased();
    void OnSelStart();
    void OnSelEnd();
    void OnClearSelection();
    void OnRunRemain();

private:
    const QString& CachedString(int index) const;
    QWidget* control(int id) const;

    QPointer<CPosSlider> m_slider;
    QPointer<CButtonEx> m_remain;
    bool m_record = false;
    bool m_dragStart = true;
    bool m_scrolled = false;
    long m_selAnchor = -1;
    bool m_showRemain = false;
    bool m_remainEnabled = true;
    QString m_freeText;
    QString m_freeTextTip;
    SELECT_MODE m_selectMode = SELECT_TOP;
    unsigned long m_shownPos = 0;
    unsigned long m_shownRange = 0;
    QString m_infoReplacement;
    bool m_infoBeep = true;
    bool m_lastWasInfo = true;
    long m_lastSegment = -1;
    mutable std::array<QString, 9> m_strings;
};
