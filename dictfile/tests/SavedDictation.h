#pragma once
// A dictation as the library itself saves it, for tests that work on whole files.
#include "dictfile/frames/CDssFile.h"
#include "testsupport/TestSupport.h"

#include <QByteArray>
#include <QFile>
#include <QString>

namespace dssfix {

// A plain dictation of a whole new header (author "AUTHOR") followed by audioBytes; empty when it
// cannot be saved.
inline QString makeDictation(const testsupport::TempDir& dir, const QString& name, const QByteArray& audioBytes)
{
    const QString path = dir.file(name);
    {
        CDssFile file;
        if (file.SaveAs(path, true) != 0) return QString();
        file.GetHeader().SetAuthor(QStringLiteral("AUTHOR"));
        file.Close(true);
    }
    QFile f(path);
    f.open(QIODevice::Append);
    f.write(audioBytes);
    return path;
}

} // namespace dssfix
