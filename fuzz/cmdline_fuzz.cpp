// The command line and the text checks of the application base on arbitrary bytes.
#include "base/CFiles.h"
#include "base/CScrivoCommandLine.h"
#include "base/UtilsStrings.h"

#include <QByteArray>
#include <QStringList>

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QStringList args {QStringLiteral("prog")};
    // Each NUL ends an argument, so "a", NUL, NUL, "b" gives three, the middle one empty; empty
    // input still gives one empty argument.
    for (const QByteArray& part : bytes.split('\0')) args << QString::fromUtf8(part);
    CCommandLineInfo info;
    CScrivoCommandLine::ParamMap map;
    CScrivoCommandLine::ParseCommandLine(info, map, args);
    CScrivoCommandLine::LanguageOf(map);

    const std::string text(bytes.constData(), size_t(bytes.size()));
    // Passed as a C string, so the check sees the text only up to its first NUL.
    Utils::IsValidEmailAddress(text.c_str());
    const QString s = QString::fromLatin1(bytes);
    Utils::IsValidFilterName(s);
    Utils::ConvertStringToOleDateTime(s.left(40));
    CFiles files;
    files.FromString(s, QStringLiteral(";"));
    // The array belongs to this function and is released only after back has read it.
    char* dn = files.AsDoubleNullArray();
    CFiles back;
    back.FromDoubleNullArray(dn);
    CFiles::ReleaseDoubleNullArray(dn);
    return 0;
}
