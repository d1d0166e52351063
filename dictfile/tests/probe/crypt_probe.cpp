// Encrypts and decrypts one dictation in place, over and over, until it is killed.
// Usage: dictfile_crypt_probe <folder> <base name> <password> <version>
#include "dictfile/crypt/CFileEncryptor.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5) return 2;
    const QString base = args[1] + '/' + args[2];
    const QString password = args[3];
    const unsigned version = args[4].toUInt();
    for (unsigned long cycle = 0;; ++cycle) {
        QString name = QFileInfo::exists(base + ".ds2") ? base + ".ds2" : base + ".dss";
        const bool ok = CFileEncryptor::IsEncryptedFile(name)
            ? CFileEncryptor::DecryptFileInPlace(name, password).ok()
            : CFileEncryptor::EncryptFileInPlace(name, password, version).ok();
        if (!ok) return 1;
        std::printf("%lu\n", cycle);
        std::fflush(stdout);
    }
}
