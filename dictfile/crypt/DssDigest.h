#pragma once
// The message digests of the dictation file cipher's key derivation (libcrypto).
#include <QByteArray>
#include <QByteArrayView>

namespace DssDigest {

QByteArray Sha1(QByteArrayView data); // 20 bytes
QByteArray Sha384(QByteArrayView data); // 48 bytes

} // namespace DssDigest
