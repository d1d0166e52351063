#pragma once
// The password cipher that every open dictation carries. The container only keys it and passes blocks
// through it; the cipher itself (key derivation, block transformation) is supplied by the encryption
// module, which installs its factory at start. Without one, encryptors never key: encrypted dictations
// open read-only in their raw form and a password gives Dss::DSS_WRONG_PASSWORD.
#include "platform/ServiceRoot.h"

#include <QByteArray>
#include <cstdint>
#include <functional>
#include <memory>

class IFileEncryptor
{
public:
    static constexpr int SALT_SIZE = 16;
    static constexpr int CHECK_SIZE = 4;

    virtual ~IFileEncryptor() = default;
    virtual std::unique_ptr<IFileEncryptor> Clone() const = 0;

    virtual bool IsKeyed() const = 0;
    virtual uint16_t GetVersion() const = 0;
    // Clears the keyed flag.
    virtual void Reset() = 0;
    // Keys for a new encryption: makes a salt, derives key and check value. False leaves it unchanged.
    virtual bool SetEncryptKey(
        const QByteArray& password, uint8_t saltOut[SALT_SIZE], uint8_t checkOut[CHECK_SIZE], uint16_t version)
        = 0;
    // Keys for an existing file when the password matches the stored check value; answers the keyed flag.
    virtual bool SetDecryptKey(
        const QByteArray& password, const uint8_t salt[SALT_SIZE], const uint8_t check[CHECK_SIZE], uint16_t version)
        = 0;
    virtual bool CheckPassword(const QByteArray& password, const uint8_t salt[SALT_SIZE],
        const uint8_t check[CHECK_SIZE], uint16_t version) const = 0;

    // Leading bytes of a header block that stay plain (-1 the whole block).
    virtual int PlainPrefixLength(const uint8_t* block) const = 0;
    // One 512-byte block; while unkeyed dst is left as it is. A negative prefix means the whole block.
    virtual void EncryptBlock(const uint8_t* src, uint8_t* dst, int plainPrefix) const = 0;
    virtual void DecryptBlock(const uint8_t* src, uint8_t* dst, int plainPrefix) const = 0;

    void EncryptHeaderBlock(const uint8_t* src, uint8_t* dst) const { EncryptBlock(src, dst, PlainPrefixLength(src)); }
    void DecryptHeaderBlock(const uint8_t* src, uint8_t* dst) const { DecryptBlock(src, dst, PlainPrefixLength(src)); }
    void EncryptAudioBlock(const uint8_t* src, uint8_t* dst) const { EncryptBlock(src, dst, 6); }
    void DecryptAudioBlock(const uint8_t* src, uint8_t* dst) const { DecryptBlock(src, dst, 6); }
};

namespace FileEncryptor {
using Factory = platform::ServiceFunction<struct FactoryTag, std::unique_ptr<IFileEncryptor>()>;
// Installs the cipher's factory (an empty one restores the never-keyed stand-in). Call at start,
// before dictations are opened.
void SetFactory(Factory factory);
// The dictation password cipher (what Create makes while no factory is installed).
std::unique_ptr<IFileEncryptor> CreatePasswordCipher();
// A new, unkeyed encryptor with version 1.
std::unique_ptr<IFileEncryptor> Create();
} // namespace FileEncryptor
