// Grows the header of one dictation, so that it is rebuilt through a copy.
// Usage: dictfile_rebuild_probe <dictation> [kill]
// With "kill" the probe kills itself at the moment the copy's object is made: its partial file exists,
// nothing is in it yet.
#include "dictfile/container/CDssFileHeader.h"
#include "dictfile/container/IFileEncryptor.h"

#include <QCoreApplication>

#include <csignal>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2 || args.size() > 3) return 2;
    const bool kill = args.size() == 3 && args[2] == QLatin1String("kill");
    CDssFileHeader file;
    if (file.Open(args[1], true) != 0) return 1;
    if (kill) {
        // Every dictation object makes an encryptor: the next one belongs to the copy.
        FileEncryptor::SetFactory([]() -> std::unique_ptr<IFileEncryptor> {
            std::raise(SIGKILL);
            return nullptr;
        });
    }
    file.GetHeader().SetMsgAuthor(QString(2000, QLatin1Char('m')));
    return file.Close(true) == 0 ? 0 : 1;
}
