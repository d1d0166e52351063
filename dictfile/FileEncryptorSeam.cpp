/*
 * Holds the process-wide factory behind FileEncryptor. SetFactory stores it and Create asks it for
 * each new encryptor, both under one mutex, so they may be called from different threads. When no
 * factory is set, or it returns null, Create hands out the local encryptor that refuses every key,
 * so callers do not need a null check.
 */
#include "dictfile/IFileEncryptor.h"

#include <mutex>

namespace {

// Stand-in while no cipher is installed: it never keys, so nothing is ever encrypted or decrypted.
class NullEncryptor final : public IFileEncryptor {
public:
    std::unique_ptr<IFileEncryptor> Clone() const override { return std::make_unique<NullEncryptor>(*this); }
    bool IsKeyed() const override { return false; }
    uint16_t GetVersion() const override { return 1; }
    void Reset() override {}
    bool SetEncryptKey(const QByteArray&, uint8_t*, uint8_t*, uint16_t) override { return false; }
    bool SetDecryptKey(const QByteArray&, const uint8_t*, const uint8_t*, uint16_t) override { return false; }
    bool CheckPassword(const QByteArray&, const uint8_t*, const uint8_t*, uint16_t) const override { return false; }
    int PlainPrefixLength(const uint8_t*) const override { return -1; }
    void EncryptBlock(const uint8_t*, uint8_t*, int) const override {}
    void DecryptBlock(const uint8_t*, uint8_t*, int) const override {}
};

std::mutex s_mutex;
FileEncryptor::Factory s_factory;

} // namespace

void FileEncryptor::SetFactory(Factory factory)
{
    std::lock_guard lock(s_mutex);
    s_factory = std::move(factory);
}

std::unique_ptr<IFileEncryptor> FileEncryptor::Create()
{
    // The factory is copied under the lock but called after its release: a factory that itself
    // calls SetFactory or Create would otherwise deadlock on the non-recursive mutex.
    Factory f;
    {
        std::lock_guard lock(s_mutex);
        f = s_factory;
    }
    if (f) {
        if (auto e = f()) return e;
    }
    return std::make_unique<NullEncryptor>();
}
