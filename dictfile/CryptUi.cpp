#include "dictfile/CryptUi.h"

#include "dictfile/container/DssHeaderFile.h"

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
    if (a.size() != b.size()) return false;
    return CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size()) * sizeof(QChar)) == 0;
}

QString ReadAuthorOfFile(const QString& fileName)
{
    // Block 1 stays plain in an encrypted dictation, so no password is needed.
    return DssHeader::LoadFromFile(fileName).GetAuthor();
}

} // namespace DssCryptUi
