/*
 * Judges file names by their ending alone, ignoring case, and swaps endings; no file is opened or
 * looked up.
 */
#include "base/DictNameRules.h"

#include "base/UtilsPaths.h"

namespace DictNameRules {

namespace {
bool endsWith(const QString& name, const char* ext) { return name.endsWith(QLatin1String(ext), Qt::CaseInsensitive); }
} // namespace

bool IsDssFileName(const QString& name) { return endsWith(name, ".dss") || endsWith(name, ".ds2"); }

QString GetAlternativeDictExtension(const QString& name)
{
    if (endsWith(name, ".dss"))
        return QStringLiteral(".ds2");
    if (endsWith(name, ".ds2"))
        return QStringLiteral(".dss");
    return {};
}

QString ChangeExt(const QString& path, const QString& ext)
{
    QString out = Utils::GetNoExt(path);
    // A dot is added only where ext lacks one, so "ds2" and ".ds2" give the same name. An empty
    // ext adds nothing, not even a dot.
    if (!ext.isEmpty() && !ext.startsWith('.'))
        out += '.';
    return out + ext;
}

bool IsSupportedAudioFile(const QString& name)
{
    return IsDssFileName(name) || endsWith(name, ".wav") || endsWith(name, ".amr") || endsWith(name, ".m4a");
}

} // namespace DictNameRules
