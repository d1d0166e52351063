#include "documents/CTextFileUtil.h"

#include "base/CGErrBox.h"
#include "documents/CDocConversion.h"
#include "documents/TextFileUtils.h"

#include <QDir>
#include <atomic>
#include <QFileInfo>
#include "platform/ServiceRoot.h"

void CTextFileUtil::SetConfiguredExtensionSource(ExtensionSource source)
{
    if (source)
        platform::ServiceRoot::process().installValue(std::move(source));
    else
        platform::ServiceRoot::process().clear<ExtensionSource>();
}

QString CTextFileUtil::ConfiguredExtension()
{
    const ExtensionSource* source = platform::ServiceRoot::get<ExtensionSource>();
    QString ext = source && *source ? (*source)() : QString();
    if (!ext.isEmpty() && !ext.startsWith(u'.')) ext.prepend(u'.');
    return ext;
}

QString CTextFileUtil::GetExistingTxtFile(const QString& soundFile)
{
    if (soundFile.isEmpty()) return {};
    const qsizetype slash = soundFile.lastIndexOf(u'/');
    const qsizetype dot = soundFile.lastIndexOf(u'.');
    const QString basePath = dot > slash ? soundFile.left(dot) : soundFile;
    const QString folder = slash >= 0 ? soundFile.left(slash + 1) : QString();
    const QString baseName = basePath.mid(slash + 1);
    if (baseName.isEmpty()) return {};

    QStringList candidates;
    const QString configured = ConfiguredExtension();
    if (!configured.isEmpty()) candidates << basePath + configured;
    for (int i = TextFileUtils::FILE_EXT_COUNT - 1; i >= 0; --i)
        candidates << basePath + TextFileUtils::GetTextExtension(TextFileUtils::tagFileExtOrder(i));

    // Like a "<base>.*" search: names compare ignoring case, entries in the order the folder lists them.
    QDir dir(folder.isEmpty() ? QStringLiteral(".") : folder);
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    const QString prefix = baseName + u'.';
    for (const QString& entry : entries) {
        if (!entry.startsWith(prefix, Qt::CaseInsensitive)) continue;
        const QString full = folder + entry;
        for (const QString& c : candidates)
            if (full.compare(c, Qt::CaseInsensitive) == 0) return full;
    }
    return {};
}

QString CTextFileUtil::GetExistingTxtFileExt(const QString& soundFile)
{
    const QString file = GetExistingTxtFile(soundFile);
    if (file.isEmpty()) return {};
    const QString name = QFileInfo(file).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot >= 0 ? name.mid(dot) : QString();
}

bool CTextFileUtil::Conv2DocPresent()
{
    static std::atomic<bool> present {false};
    if (present.load()) return true;
    CDocConversion conversion;
    conversion.InitFromSettings(QString());
    present.store(true);
    return true;
}

void CTextFileUtil::ShowConv2DocNotPresentError()
{
    CGErrBox::GetErrBox().ErrBox(CGErrBox::Error, 0u, 0, 11065u);
}
