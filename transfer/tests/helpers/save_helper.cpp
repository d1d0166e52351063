// Saves transfer settings over and over until it is killed: even rounds name the user folders
// "Even<n>", odd rounds "Odd<n>". Prints "ready" after the first save.
// Usage: vessikon_save_helper <settings file> <user folder count>
#include "transfer/CVessikonData.h"

#include <QCoreApplication>
#include <QString>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) return 2;
    const QString path = QString::fromLocal8Bit(argv[1]);
    const int folders = QString::fromLocal8Bit(argv[2]).toInt();
    CVessikonData data;
    for (long round = 0;; ++round) {
        const QString stem = round % 2 ? QStringLiteral("Odd") : QStringLiteral("Even");
        for (int k = 0; k < folders; ++k) {
            data.SetFolderName(CVessikonData::kFirstUserFolder + k, stem + QString::number(k));
            data.SetDestPath(CVessikonData::kFirstUserFolder + k, QStringLiteral("/dest/") + stem + QString::number(k));
        }
        if (!data.Save(&path)) return 1;
        if (round == 0) {
            std::puts("ready");
            std::fflush(stdout);
        }
    }
}
