// Posts one window message to a window class, as another program of the user would:
//   cards_post_message <class> <message> <wParam> <lParam>
#include "platform/WindowChannel.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 5) return 2;
    const bool ok
        = platform::postWindowMessage(QString::fromLocal8Bit(argv[1]), quint32(std::strtoul(argv[2], nullptr, 0)),
            quint64(std::strtoull(argv[3], nullptr, 0)), qint64(std::strtoll(argv[4], nullptr, 0)));
    return ok ? 0 : 1;
}
