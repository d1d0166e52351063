#pragma once
// The player's position slider as an interface: a position, a range, an optional selection and the
// dictation's instruction marks. Positions are in the caller's units (the player uses milliseconds).
#include <QMenu>
#include <QPoint>

#include <memory>

class CDssInfos;

class IPosSlider
{
public:
    virtual ~IPosSlider() = default;

    virtual void SetRange(unsigned long range, bool redraw = true) = 0;
    virtual unsigned long GetRange() const = 0;
    // A negative start clears the selection; a negative end selects up to the range.
    virtual void SetSelection(long start, long end, bool notify = false, bool redraw = true) = 0;
    virtual void SetSelectionStart(unsigned long position, bool notify = false, bool redraw = true) = 0;
    virtual void SetSelectionEnd(unsigned long position, bool notify = false, bool redraw = true) = 0;
    virtual long GetSelectionStart() const = 0;
    virtual long GetSelectionEnd() const = 0;
    virtual void GetSelection(int& start, int& end) const = 0;
    virtual bool IsSelection() const = 0;
    virtual void EnableSelection(bool enable, bool redraw = true) = 0;
    virtual void SetPos(unsigned long position, bool redraw = true) = 0;
    // fromControl: where the thumb is now (it follows a drag) instead of the position last set.
    virtual unsigned long GetPos(bool fromControl = false) const = 0;
    // The marks are borrowed: the owner keeps them alive while they are set.
    virtual void SetInfos(const CDssInfos* infos) = 0;
    virtual bool HasInfos() const = 0;
    // Index of the mark at a position, -1 when none.
    virtual long GetInfo(unsigned long position) const = 0;
    // Index of the gap between marks at a position, -1 when the position lies in a mark.
    virtual long GetNonInfo(unsigned long position) const = 0;
    virtual unsigned long GetNumInfos() const = 0;
};

// What the slider tells its owner. Only the answer of IPosSlider_OnInitContextMenu is used: false cancels
// the context menu.
class IPosSliderMessageReceiver
{
public:
    virtual ~IPosSliderMessageReceiver() = default;
    virtual bool IPosSlider_OnInitContextMenu(const IPosSlider&, QMenu&) { return true; }
    virtual bool IPosSlider_OnContextMenu(const IPosSlider&, unsigned long) { return true; }
    virtual bool IPosSlider_OnPosChange(const IPosSlider&, unsigned long) { return true; }
    virtual bool IPosSlider_OnSelChanged(const IPosSlider&, long, long) { return true; }
};

// The slider interface joined with the receiver its owner sets.
template<class Receiver> class IPosSliderImpl : public IPosSlider
{
public:
    Receiver* m_receiver = nullptr;

    // The context menu last shown; it lives until the next right-button release.
    QMenu* contextMenu() const { return m_popup.get(); }

protected:
    QPoint m_ptRButtonUp;
    std::unique_ptr<QMenu> m_popup;
};
