// Writes COUNT real dictations of SIZE bytes into FOLDER, as a recorder leaves them on its card, for
// bench/run-all.sh. Usage: make_card FOLDER COUNT [SIZE].
#include "bench/DictationTools.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fputs("usage: make_card FOLDER COUNT [SIZE]\n", stderr);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const int count = std::atoi(argv[2]);
    const int size = argc > 3 ? std::atoi(argv[3]) : 60 * 1024;
    QDir().mkpath(folder);
    const QByteArray model = bench::modelDictation(folder, size);
    if (model.isEmpty()) return 1;
    return bench::makeCard(folder, model, count).size() == count ? 0 : 1;
}
