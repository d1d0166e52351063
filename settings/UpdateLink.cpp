/*
 * Opens an update page only for an absolute http or https address with a host, first through the
 * desktop services, then through the default browser. UpdatePageUrl answers a refused address with
 * an empty QUrl, and OpenUpdatePage then returns 0 without starting anything.
 */
#include "settings/CUpdateLinkUIBase.h"

#include <QDesktopServices>

namespace settings {

QUrl UpdatePageUrl(const QString& address)
{
    // Checked on the raw text, before QUrl parses it.
    for (const QChar c : address)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return QUrl();
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) return QUrl();
    const QString scheme = url.scheme();
    if (scheme != u"http" && scheme != u"https") return QUrl();
    return url;
}

int OpenUpdatePage(QString& target, int, void*)
{
    const QUrl url = UpdatePageUrl(target);
    if (!url.isValid()) return 0;
    if (QDesktopServices::openUrl(url)) return 1;
    // No desktop services: the default web browser, started without a shell, the address as one argument.
    const QString browser = CHyperLink::DefaultHtmlProgram();
    return !browser.isEmpty() && CHyperLink::StartDesktopEntry(browser, url.toString(QUrl::FullyEncoded)) ? 1 : 0;
}

QString ProgramSettingsFile()
{
    return Utils::GetModuleFolderFilePath(nullptr, "");
}

} // namespace settings
