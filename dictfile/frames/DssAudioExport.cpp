/*
 * Builds a new dictation by starting an output from the source through CopyTo, then appending the
 * sections the mode selects, each after the separator if one is usable. A single error code runs
 * through all steps: the first failure stops further appending, but closing and cleanup still run.
 * The caller gets either the path of a saved and closed file or an empty text.
 */
#include "dictfile/frames/DssAudioExport.h"
#include "dictfile/frames/CDssFileWave.h"
#include "dictfile/container/DssPrivateTemp.h"
#include "dictfile/container/CDssHeader5.h"

#include <QFile>
#include <QFileInfo>

namespace {
bool usableSeparator(const QString& path)
{
    return path.size() >= 4
        && (path.endsWith(QLatin1String(".dss"), Qt::CaseInsensitive)
            || path.endsWith(QLatin1String(".ds2"), Qt::CaseInsensitive))
        && QFileInfo(path).isFile();
}
} // namespace

QString DssAudio::ExportAudio(CDssFileWave& source, int mode, const QString& target, const QString& separator)
{
    if (!source.IsOpen()) return {};
    QString output = target;
    // An existing target is never written to, so the cleanup below cannot delete a file that was
    // there before.
    if (output.isEmpty() || QFileInfo::exists(output)) output = DssPrivateTemp::MakeFile(source.GetPath());
    if (output.isEmpty()) return {};

    CDssFileWave out;
    const IFileEncryptor* encryptor = source.IsEncryptionActive() ? &source.GetEncryptor() : nullptr;
    const int copyMode
        = mode == EXPORT_GAPS_KEEP_UUID ? CDssHeader::COPY_ALL_NO_MARKS : CDssHeader::COPY_ALL_NO_MARKS_NEW_UUID;
    int err = out.CopyTo(output, source, copyMode, true, encryptor, source.GetRawAudioType());
    if (err == 0 && out.GetHeader().Block5().IsPresent()) out.GetHeader().SetAudioType(source.GetRawAudioType());

    CDssFileWave sep;
    bool withSeparator = false;
    // A separator that does not open or has another sample rate is left out; the export goes on
    // without it.
    if (err == 0 && usableSeparator(separator) && sep.OpenAudio(separator, false) == 0)
        withSeparator = sep.GetSamplesPerSecond() == source.GetSamplesPerSecond();

    if (err == 0) {
        CDssInfos::CInfo section;
        bool isMark = false;
        for (bool more = source.GetInfos().GetFirstSection(section, &isMark); more && err == 0;
             more = source.GetInfos().GetNextSection(section, &isMark)) {
            const bool take = mode == EXPORT_ALL || (isMark && mode == EXPORT_MARKS)
                || (!isMark && (mode == EXPORT_GAPS || mode == EXPORT_GAPS_KEEP_UUID));
            // Skipping comes before the separator is appended, so no separator stands without its
            // section.
            if (!take || section.start >= source.GetTotalFrames()) continue;
            if (withSeparator) err = out.AppendRange(sep, 0, -1);
            // The end is inclusive: start 100 and end 149 give 50 frames. An open end has no
            // length to compute and passes -1.
            const int64_t count = section.end >= CDssInfos::OPEN_END ? -1 : int64_t(section.end) - section.start + 1;
            if (err == 0) err = out.AppendRange(source, section.start, count);
        }
    }
    if (sep.IsOpen()) sep.Close(false);
    if (err == 0) err = out.SaveAudio(false);
    // The path is read while the file is open and can differ from output, so a failure removes
    // both names.
    QString finalPath = out.IsOpen() ? out.GetPath() : output;
    if (out.IsOpen()) {
        const int closeErr = out.Close(true);
        if (err == 0) err = closeErr;
    }
    if (err != 0) {
        if (QFile::exists(finalPath)) QFile::remove(finalPath);
        if (finalPath != output && QFile::exists(output)) QFile::remove(output);
        return {};
    }
    return finalPath;
}

QString DssAudio::ConvertFile(
    const QString& source, int mode, const QString& password, const QString& target, const QString& separator)
{
    CDssFileWave file;
    if (!password.isEmpty()) file.SetPassword(password);
    if (file.OpenAudio(source, false) != 0) return {};
    const QString result = ExportAudio(file, mode, target, separator);
    file.Close(false);
    return result;
}
