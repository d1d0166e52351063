#pragma once
// The 44-byte window placement record as the registry keeps it: length, flags, show command, minimised
// position, maximised position, normal-position rectangle; 32-bit little-endian fields.
#include <QByteArray>
#include <QPoint>

#include "controls/ResizeLayout.h"

struct WindowPlacement
{
    static constexpr int kSize = 44;
    enum ShowCmd {
        SW_HIDE = 0,
        SW_SHOWNORMAL = 1,
        SW_SHOWMINIMIZED = 2,
        SW_SHOWMAXIMIZED = 3,
        SW_SHOW = 5,
        SW_MINIMIZE = 6,
        SW_SHOWMINNOACTIVE = 7,
        SW_RESTORE = 9
    };

    quint32 length = kSize;
    quint32 flags = 0;
    quint32 showCmd = SW_SHOWNORMAL;
    QPoint minPosition {-1, -1};
    QPoint maxPosition {-1, -1};
    ResizeLayout::Rect normal;

    QByteArray toBytes() const;
    // False unless data holds exactly 44 bytes.
    static bool fromBytes(const QByteArray& data, WindowPlacement& out);
};
