// Posts one window message to a window class, as another program of the user would.
// Usage: program_post <class> <message> [wParam]; exit 0 when a listener took it.
#include "platform/WindowChannel.h"

#include <QCoreApplication>
#include <QString>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) return 2;
    const quint64 wParam = argc > 3 ? QString::fromLocal8Bit(argv[3]).toULongLong() : 0;
    return platform::postWindowMessage(
               QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]).toUInt(), wParam)
        ? 0
        : 1;
}
