/*
 * Turns classic file dialog arguments into Qt dialog settings and reduces the outcome to IDOK or
 * IDCANCEL. The constructor applies mode, suffix, filters and preselected file, in that order.
 * DoModal then hands the dialog to the service root's runner, or to RunChooser when none is set,
 * and reads the selection afterwards.
 */
#include "controls/CFileDialogEx.h"

#include "platform/GuiBridge.h"
#include "platform/MessageCodes.h"

CFileDialogEx::CFileDialogEx(bool openFileDialog, const QString& defExt, const QString& fileName, unsigned flags,
    const QString& filter, QWidget* parent)
    : QFileDialog(parent)
{
    setOption(QFileDialog::DontUseNativeDialog, true);
    if (openFileDialog) {
        setAcceptMode(QFileDialog::AcceptOpen);
        setFileMode((flags & OFN_ALLOWMULTISELECT) ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    } else {
        setAcceptMode(QFileDialog::AcceptSave);
        setFileMode(QFileDialog::AnyFile);
        // Qt asks before overwriting by default, so the option is the inverse of the flag.
        setOption(QFileDialog::DontConfirmOverwrite, !(flags & OFN_OVERWRITEPROMPT));
    }
    if (!defExt.isEmpty()) setDefaultSuffix(defExt.startsWith(u'.') ? defExt.mid(1) : defExt);
    const QStringList filters = FilterToNameFilters(filter);
    if (!filters.isEmpty()) setNameFilters(filters);
    if (!fileName.isEmpty()) selectFile(fileName);
}

QStringList CFileDialogEx::FilterToNameFilters(const QString& filter)
{
    QStringList out;
    const QStringList parts = filter.split(u'|');
    // Parts are taken in pairs, and a last part without a partner is dropped: "Text|*.txt;*.log|"
    // splits into three, and only the first two make a filter, "Text (*.txt *.log)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString description = parts[i].trimmed();
        QStringList patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts);
        for (QString& p : patterns) p = p.trimmed();
        if (description.isEmpty() && patterns.isEmpty()) continue;
        const QString joined = patterns.join(u' ');
        // A description that already holds the joined patterns, such as "Text (*.txt)" with
        // "*.txt", is kept as it is, so they don't appear twice.
        out << (description.contains(joined) ? description : QStringLiteral("%1 (%2)").arg(description, joined));
    }
    return out;
}

QString CFileDialogEx::GetFirstPathName() const
{
    const QStringList files = selectedFiles();
    return files.isEmpty() ? QString() : files.first();
}

int CFileDialogEx::DoModal()
{
    const Runner* runner = platform::ServiceRoot::get<Runner>();
    const int answer = runner && *runner ? (*runner)(*this) : RunChooser(*this);
    // An accepted dialog without a chosen file counts as cancelled, so after IDOK GetFirstPathName
    // is not empty.
    return answer == platform::IDOK && !GetFirstPathName().isEmpty() ? int(platform::IDOK) : int(platform::IDCANCEL);
}

int CFileDialogEx::RunChooser(CFileDialogEx& dialog)
{
    platform::Prompt prompt = platform::Prompt::chooser(
        QStringLiteral("CFileDialogEx"), {platform::IDOK, platform::IDCANCEL}, platform::IDCANCEL);
    prompt.caption = dialog.windowTitle();
    const int answer = platform::GuiBridge::ask(
        prompt, [&] { return dialog.exec() == QDialog::Accepted ? int(platform::IDOK) : int(platform::IDCANCEL); });
    return answer == platform::IDOK ? int(platform::IDOK) : int(platform::IDCANCEL);
}
