#pragma once
// Stands in for the desktop's browser: receives, for the schemes it is installed for, every address that
// QDesktopServices is asked to open.
#include <QDesktopServices>
#include <QObject>
#include <QStringList>
#include <QUrl>

class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    static QStringList schemes() { return {"http", "https", "file", "ftp", "javascript", "mailto"}; }
    UrlRecorder()
    {
        for (const QString& scheme : schemes()) QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    ~UrlRecorder() override
    {
        for (const QString& scheme : schemes()) QDesktopServices::unsetUrlHandler(scheme);
    }
    QStringList opened;

public slots:
    void open(const QUrl& url) { opened << url.toString(QUrl::FullyEncoded); }
};
