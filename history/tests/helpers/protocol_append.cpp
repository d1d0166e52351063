// Appends lines to a protocol file, as another program of the suite would: protocol_append <file> <ident> <count>.
#include "history/CGObjList.h"
#include "platform/GuiBridge.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4) return 2;
    platform::RecordingSink sink(true);
    platform::GuiBridge::setSink(&sink);
    CGObjList list;
    const QString path = QString::fromLocal8Bit(argv[1]);
    list.create(path);
    const int count = atoi(argv[3]);
    for (int i = 0; i < count; ++i)
        if (!list.addToList(QString::fromLocal8Bit(argv[2]), 2, QStringLiteral("/src/%1").arg(i),
                QStringLiteral("/dst/%1").arg(i), 0, QString::number(i)))
            return 1;
    return 0;
}
