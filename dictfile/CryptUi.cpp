#include "dictfile/CryptUi.h"

#include "platform/DialogTemplate.h"
#include "platform/ResourceModule.h"
#include "platform/TextCodec.h"

#include <QDialog>
#include <QFile>
#include <QMessageBox>
#include <QMutex>

#include <openssl/crypto.h>

namespace DssCryptUi {

namespace {

QMutex g_handlerLock;
MessageBoxHandler g_handler;

int standInMessageBox(unsigned style, const QString& text, int /*messageClass*/)
{
    QString shown = text;
    shown.replace(QStringLiteral("\r\t"), QStringLiteral("\n")).replace('\r', '\n');
    if ((style & 0xF) == 4)
        return QMessageBox::warning(nullptr, QString(), shown, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
                       == QMessageBox::Yes
                   ? IDYES
                   : IDNO;
    QMessageBox::warning(nullptr, QString(), shown);
    return IDOK;
}

} // namespace

int MessageBox(unsigned style, const QString& text, int messageClass)
{
    MessageBoxHandler handler;
    {
        QMutexLocker lock(&g_handlerLock);
        handler = g_handler;
    }
    return handler ? handler(style, text, messageClass) : standInMessageBox(style, text, messageClass);
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler)
{
    QMutexLocker lock(&g_handlerLock);
    std::swap(handler, g_handler);
    return handler;
}

bool LoadDialogTemplate(QDialog* dialog, unsigned id)
{
    return platform::loadDialogTemplate(id, dialog) != nullptr;
}

bool SamePassword(const QString& a, const QString& b)
{
    if (a.size() != b.size())
        return false;
    return CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size()) * sizeof(QChar)) == 0;
}

QString ReadAuthorOfFile(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray block1 = file.read(512);
    if (block1.size() < 28)
        return {};
    const QByteArray mark = block1.mid(1, 3);
    if (mark != "dss" && mark != "enc" && mark[2] != '2')
        return {};
    // Text field rule: ends at 0x00 or 0xFF, control bytes read as blanks, trailing blanks dropped.
    QByteArray field;
    for (int i = 12; i < 28; ++i) {
        const unsigned char c = static_cast<unsigned char>(block1[i]);
        if (c == 0 || c == 0xFF)
            break;
        field += c < 32 ? ' ' : char(c);
    }
    QString author = platform::fromWindows1252(field);
    while (!author.isEmpty() && author.back().isSpace())
        author.chop(1);
    return author;
}

} // namespace DssCryptUi
