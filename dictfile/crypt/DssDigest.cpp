/*
 * Computes SHA-1 and SHA-384 through one helper around libcrypto's one-shot EVP_Digest, which
 * throws when the call fails.
 */
#include "dictfile/crypt/DssDigest.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace {

QByteArray digest(const EVP_MD* md, QByteArrayView data)
{
    // EVP_Digest is not told the size of the buffer, so it must hold the whole digest beforehand.
    QByteArray out(EVP_MD_get_size(md), Qt::Uninitialized);
    unsigned int length = 0;
    if (EVP_Digest(data.data(), size_t(data.size()), reinterpret_cast<unsigned char*>(out.data()), &length, md, nullptr)
        != 1)
        throw std::runtime_error("digest failed");
    out.resize(int(length));
    return out;
}

} // namespace

namespace DssDigest {

QByteArray Sha1(QByteArrayView data)
{
    return digest(EVP_sha1(), data);
}
QByteArray Sha384(QByteArrayView data)
{
    return digest(EVP_sha384(), data);
}

} // namespace DssDigest
