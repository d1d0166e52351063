#pragma once
// Real dictations for the benchmarks: written once by the library's writer, then each copy with a
// status, an identity and audio bytes of its own.
#include "dictfile/Dictation.h"
#include "dictfile/frames/CDssFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

namespace bench {

// A dictation by the library's writer, padded with audio bytes to size.
inline QByteArray modelDictation(const QString& folder, int size)
{
    const QString path = folder + "/model.dss";
    {
        CDssFile file;
        if (file.SaveAs(path, true) != 0) return {};
        file.GetHeader().SetAuthor(QStringLiteral("anna"));
        file.Close(true);
    }
    QFile f(path);
    f.open(QIODevice::Append);
    f.write(QByteArray(int(size - f.size()), '\x5A'));
    f.close();
    QFile r(path);
    r.open(QIODevice::ReadOnly);
    const QByteArray bytes = r.readAll();
    r.close();
    QFile::remove(path);
    return bytes;
}

// files dictations "D00000.dss" ... made from model, each with a new identity and status 100.
inline QStringList makeCard(const QString& folder, const QByteArray& model, int files)
{
    QDir().mkpath(folder);
    QStringList paths;
    for (int i = 0; i < files; ++i) {
        QByteArray b = model;
        b.replace(b.size() - 8, 8, QByteArray::number(100000000 + i).right(8));
        const QString path = folder + QString::asprintf("/D%05d.dss", i);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(b);
        f.close();
        Dss::Dictation d;
        if (d.Open(path, Dss::Dictation::Access::Write, QString(), Dss::Dictation::Audio::Skip) == 0) {
            d.RenewUuid();
            d.SetStatus(100, true);
            d.Close(true);
        }
        paths << path;
    }
    return paths;
}

} // namespace bench
