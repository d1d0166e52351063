/*
 * Puts CFileEncryptor behind the container's IFileEncryptor and decides which implementation the
 * container gets. Create asks the factory registered in the service root and falls back to
 * PasswordCipher. The adapter turns password bytes into text and passes salt, check value and
 * version straight through to its one cipher object.
 */
#include "dictfile/container/IFileEncryptor.h"

#include "dictfile/crypt/CFileEncryptor.h"
#include "platform/TextCodec.h"

#include "platform/ServiceRoot.h"

namespace {

// The dictation password cipher behind the container's interface. Passwords reach it as the
// Windows-1252 bytes the container keys with.
class PasswordCipher final : public IFileEncryptor
{
public:
    // The clone is copy-constructed, so what it takes over from a keyed cipher is decided by
    // CFileEncryptor's copy constructor.
    std::unique_ptr<IFileEncryptor> Clone() const override { return std::make_unique<PasswordCipher>(*this); }
    bool IsKeyed() const override { return m_cipher.IsKeyed(); }
    uint16_t GetVersion() const override { return static_cast<uint16_t>(m_cipher.Version()); }
    void Reset() override { m_cipher.Reset(); }
    bool SetEncryptKey(const QByteArray& password, uint8_t* salt, uint8_t* check, uint16_t version) override
    {
        return m_cipher.SetEncryptKey(platform::fromWindows1252(password), salt, check, version);
    }
    bool SetDecryptKey(const QByteArray& password, const uint8_t* salt, const uint8_t* check, uint16_t version) override
    {
        return m_cipher.SetDecryptKey(platform::fromWindows1252(password), salt, check, version);
    }
    bool CheckPassword(
        const QByteArray& password, const uint8_t* salt, const uint8_t* check, uint16_t version) const override
    {
        // The version is tested first, so an invalid one gives false before the password is looked
        // at. Both calls are static and leave the key of m_cipher alone.
        return CFileEncryptor::IsValidVersion(version)
            && CFileEncryptor::CheckPassword(platform::fromWindows1252(password), salt, check, version);
    }
    int PlainPrefixLength(const uint8_t* block) const override { return CFileEncryptor::PlainPrefixLength(block); }
    void EncryptBlock(const uint8_t* src, uint8_t* dst, int plainPrefix) const override
    {
        m_cipher.CryptKeyedBlock(src, dst, CFileEncryptor::Encrypt, plainPrefix);
    }
    void DecryptBlock(const uint8_t* src, uint8_t* dst, int plainPrefix) const override
    {
        m_cipher.CryptKeyedBlock(src, dst, CFileEncryptor::Decrypt, plainPrefix);
    }

private:
    CFileEncryptor m_cipher;
};

} // namespace

std::unique_ptr<IFileEncryptor> FileEncryptor::CreatePasswordCipher()
{
    return std::make_unique<PasswordCipher>();
}

void FileEncryptor::SetFactory(Factory factory)
{
    // An empty factory removes the entry, after which Create makes password ciphers again.
    if (factory)
        platform::ServiceRoot::process().installValue(std::move(factory));
    else
        platform::ServiceRoot::process().clear<Factory>();
}

std::unique_ptr<IFileEncryptor> FileEncryptor::Create()
{
    // An empty factory is not called, and one that returns null falls through to the password
    // cipher.
    if (const Factory* f = platform::ServiceRoot::get<Factory>(); f && *f) {
        if (auto e = (*f)()) return e;
    }
    return std::make_unique<PasswordCipher>();
}
