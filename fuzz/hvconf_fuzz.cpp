// A recorder's configuration file from hostile bytes: the profile reader, the author, typist,
// recipient and transfer readers and the typist lookup must answer without crashing.
#include "cards/CMMCContainer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    static const QString ini = dir.filePath("HVConf.ini");
    static const QString head = dir.filePath("dsshead.bin");
    {
        // A new file each time (written beside and renamed), so that the engine sees the change however
        // fast it comes; no flush to disk, which would make the run slow.
        QFile file(ini + QStringLiteral(".new"));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        file.write(reinterpret_cast<const char*>(data), qint64(size));
        file.close();
        if (::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(ini).constData()) != 0) return 0;
    }
    CMMCContainer::CDataMap map;
    CMMCContainer::DataFromIni(ini, map);
    CMMCContainer::CAuthor author;
    for (int i = 0; i < 4; ++i) CMMCContainer::AuthorFromIni(i, author, head, ini, true);
    CMMCContainer::CRecipientList typists, recipients;
    CMMCContainer::ReadTypistSect(typists, ini);
    CMMCContainer::ReadRecipientSect(recipients, ini);
    CMMCContainer::CKeyMap transfer;
    CMMCContainer::ReadTransferSect(transfer, ini);
    CMMCContainer::HvConfTypistNameOfIdent(typists.m_First.m_strIdent, ini);
    return 0;
}
