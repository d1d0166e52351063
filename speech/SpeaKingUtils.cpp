/*
 * Lists a SpeaKING server's users and vocabularies from its folders, tells whether a dictation is
 * tagged for that server, and rates a recording before it is sent. The listings share FindSubDirs,
 * which clears and fills the caller's list. The rating runs through two plug-in modules: one turns
 * the dictation into a temporary WAV, the other rates that WAV, and the user is asked unless the
 * result is good. The tag test on a file opens it just to apply the header test.
 */
#include "speech/SpeaKingUtils.h"

#include "base/CGErrBox.h"
#include "base/UtilsStrings.h"
#include "base/UtilsFileTypes.h"
#include "dictfile/DictationConversion.h"
#include "speech/QualityModules.h"
#include "speech/ServerFiles.h"
#include "speech/SpeechMessages.h"
#include "dictfile/DictationBlocks.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <memory>

namespace SpeaKingUtils {

using namespace speech;

unsigned FindSubDirs(const QString& root, const QString& sub, CFiles& names)
{
    names.clear();
    // An empty root would otherwise give "/hs_user", a folder at the top of the file system.
    if (root.isEmpty()) return 0;
    const QString folder = root + u'/' + sub;
    const QFileInfo info(folder);
    if (!info.isDir() || !info.isReadable()) return 0;
    // Unsorted: the file system's own order.
    QDirIterator it(folder, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        it.next();
        const QFileInfo entry = it.fileInfo();
        // The iterator's filter also lets hidden and system entries through, so each entry is
        // tested again for being a readable folder.
        if (!entry.isDir() || !entry.isReadable() || !IsListableName(entry.fileName())) continue;
        names.push_back(entry.fileName());
    }
    return unsigned(names.size());
}

unsigned FindUsers(const QString& root, CFiles& names)
{
    return FindSubDirs(root, QStringLiteral("hs_user"), names);
}

unsigned FindWSs(const QString& root, CFiles& names)
{
    if (FindSubDirs(root, QStringLiteral("hs_kbase"), names) == 0) return 0;
    // The prefix test drops "ZZ_old" as well as "zz_old"; "ac_kb" must match as a whole, so
    // "ac_kb2" stays. The count is taken after the removal and can be 0.
    std::erase_if(names, [](const QString& name) {
        return name.left(3).compare(QLatin1String("zz_"), Qt::CaseInsensitive) == 0
            || name.compare(QLatin1String("ac_kb"), Qt::CaseInsensitive) == 0;
    });
    return unsigned(names.size());
}

int DoDynCheck(const QString& dictation)
{
    CGErrBox& box = CGErrBox::GetErrBox();
    const QString folder = ConverterPlugins::PluginFolder() + u'/';
    // Loaded per call, freed converter first; the WAV goes on every way out.
    auto converter = std::make_unique<ConverterPlugins::Module>(folder + QLatin1String(quality::SonvertModule));
    std::unique_ptr<ConverterPlugins::Module> rater;
    QString wav;
    // Declared after the three objects it refers to, so it is destroyed before them. Their own
    // destruction would run in reverse order and free the rater first.
    struct Cleanup
    {
        std::unique_ptr<ConverterPlugins::Module>& converter;
        std::unique_ptr<ConverterPlugins::Module>& rater;
        QString& wav;
        ~Cleanup()
        {
            converter.reset();
            rater.reset();
            if (!wav.isEmpty()) QFile::remove(wav);
        }
    } cleanup {converter, rater, wav};

    // Both modules and both entries are checked before a WAV is made, so these failures leave no
    // file behind.
    if (!converter->isLoaded()) {
        box.ErrBox(CGErrBox::Error, msg::FileMissing, {QLatin1String(quality::SonvertModule)});
        return 0;
    }
    rater = std::make_unique<ConverterPlugins::Module>(folder + QLatin1String(quality::DynCheckModule));
    if (!rater->isLoaded()) {
        box.ErrBox(CGErrBox::Error, msg::FileMissing, {QLatin1String(quality::DynCheckModule)});
        return 0;
    }
    const auto convert = reinterpret_cast<SonvertFn>(converter->symbol(quality::SonvertEntry));
    if (!convert) {
        box.ErrBox(CGErrBox::Error, msg::EntryMissing,
            {QLatin1String(quality::SonvertEntry), QLatin1String(quality::SonvertModule)});
        return 0;
    }
    const auto rate = reinterpret_cast<DynCheckGetWaveDetailsFn>(rater->symbol(quality::DynCheckEntry));
    if (!rate) {
        box.ErrBox(CGErrBox::Error, msg::EntryMissing,
            {QLatin1String(quality::DynCheckEntry), QLatin1String(quality::DynCheckModule)});
        return 0;
    }

    // Never beside the dictation: a user's file of that name would be overwritten and deleted.
    const QString name = QFileInfo(dictation).completeBaseName();
    wav = DssPrivateTemp::MakeFile(u'~' + name + QStringLiteral(".wav"));
    // The converter runs only when a temporary path was obtained; without one the details shown
    // are empty.
    if (wav.isEmpty() || convert(QFile::encodeName(dictation).constData(), QFile::encodeName(wav).constData()) != 0) {
        box.ErrDetailsDirect(wav);
        box.ErrBox(CGErrBox::Error, msg::QualityCheckFailed);
        return 0;
    }
    // Zeroed as the module's interface requires, so a quality the module does not fill in reads as
    // 0 and counts as low.
    DynCheckResult result {};
    const int rating = rate(QFile::encodeName(wav).constData(), &result);
    if (rating < 0) {
        box.ErrDetailsDirect(wav);
        box.ErrBox(CGErrBox::Error, msg::QualityCheckFailed);
        return 0;
    }
    const float quality = result.quality;
    // Written as a negated comparison because NaN < 20 is false and would pass as good. 20 itself
    // is not low, 19.9 is.
    const bool low = !(quality >= 20.0f); // a value that does not compare counts as low
    // Both must hold: rating 2 with quality 25 goes on silently, rating 2 with quality 15 asks the
    // user.
    if (rating == 2 && !low) return 1;

    const QString ratingText = rating <= int(msg::RatingLast - msg::RatingFirst)
        ? Utils::LoadStringA(msg::RatingFirst + unsigned(rating))
        : QStringLiteral("???");
    const QString extra = low ? Utils::LoadStringA(msg::QualityLow) : QString();
    // Any answer but Yes stops the sending.
    return box.ErrBox(platform::StyleWarningYesNo, msg::QualityQuestion, {name, ratingText, extra}) == CGErrBox::IDYES
        ? 1
        : 0;
}

int IsSpeaKingDictate(const CDssHeader3& block, bool acceptWithoutId)
{
    // The tag is compared exactly, upper and lower case included.
    return block.GetExternalSpeechRecognition() == QLatin1String("SpeaKING")
            && (acceptWithoutId || !block.GetSpeechRecognitionId().isEmpty())
        ? 1
        : 0;
}

int IsSpeaKingDictate(const QString& dictation, bool acceptWithoutId)
{
    // The name is tested first, so other files are not opened. A dictation that cannot be opened
    // also answers 0, the same as one without the tag.
    if (!Utils::IsDssFileName(dictation)) return 0;
    Dss::Dictation file;
    // The tag is in the header, so the audio is skipped.
    if (file.Open(dictation, Dss::Dictation::Access::Read, QString(), Dss::Dictation::Audio::Skip) != 0) return 0;
    const int result = IsSpeaKingDictate(file.Header().Block3(), acceptWithoutId);
    file.Close(false);
    return result;
}

} // namespace SpeaKingUtils
