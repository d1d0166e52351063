// Encrypts and decrypts one dictation in place, over and over, until it is killed; with "once", one step
// (exit 1 and the error code on stderr when it fails).
// Usage: dictfile_crypt_probe <folder> <base name> <password> <version> [once]
#include "dictfile/crypt/CFileEncryptor.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5 && args.size() != 6) return 2;
    const bool once = args.size() == 6 && args[5] == QLatin1String("once");
    const QString base = args[1] + '/' + args[2];
    const QString password = args[3];
    const unsigned version = args[4].toUInt();
    for (unsigned long cycle = 0;; ++cycle) {
        QString name = QFileInfo::exists(base + ".ds2") ? base + ".ds2" : base + ".dss";
        const CFileEncryptor::FileOutcome done = CFileEncryptor::IsEncryptedFile(name)
            ? CFileEncryptor::DecryptFileInPlace(name, password)
            : CFileEncryptor::EncryptFileInPlace(name, password, version);
        if (!done.ok()) {
            std::fprintf(stderr, "error %d\n", int(done.error));
            return 1;
        }
        if (once) return 0;
        std::printf("%lu\n", cycle);
        std::fflush(stdout);
    }
}
