/*
 * Thin bridge between the password dialogs and the shared services: message boxes go to CGErrBox,
 * dialogs to the chooser prompt, templates to the language module. The password comparison is
 * worked out here.
 */
#include "dictfile/CryptUi.h"

#include "dictfile/container/DssHeaderFile.h"
#include "base/CGErrBox.h"
#include "dictfile/dialogs/ChooserPrompt.h"
#include "dictfile/container/DssHeaderFile.h"

#include "platform/DialogTemplate.h"
#include "platform/GuiBridge.h"
#include "platform/ResourceModule.h"
#include "platform/TextCodec.h"

#include <QDialog>
#include <QFile>

#include <openssl/crypto.h>

namespace DssCryptUi {

int MessageBox(unsigned style, const QString& text, int messageClass)
{
    // The text travels as the argument of a bare %1, so a percent sign inside it is not taken for
    // a placeholder.
    return CGErrBox::GetErrBox().ErrBox(long(style), unsigned(messageClass), 0, QStringLiteral("%1"), {text});
}

int MessageBox(unsigned style, unsigned stringId)
{
    return CGErrBox::GetErrBox().ErrBox(long(style), stringId);
}

int RunDialog(const QString& source, const std::function<int()>& makeAndExec)
{
    return DssDialogs::RunChooser(source, makeAndExec);
}

bool LoadDialogTemplate(QDialog* dialog, unsigned id)
{
    return platform::loadDialogTemplate(id, dialog) != nullptr;
}

bool SamePassword(const QString& a, const QString& b)
{
    // Both sizes must agree first, because CRYPTO_memcmp reads the same number of bytes from each;
    // 8 characters make 16 bytes.
    if (a.size() != b.size()) return false;
    return CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size()) * sizeof(QChar)) == 0;
}

QString ReadAuthorOfFile(const QString& fileName)
{
    // Block 1 stays plain in an encrypted dictation, so no password is needed.
    return DssHeader::LoadFromFile(fileName).GetAuthor();
}

} // namespace DssCryptUi
