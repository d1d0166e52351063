// The container's use of the file encryptor: with a stand-in cipher (byte-wise XOR) installed through
// the factory for keying, encrypted header writes and reads, raw handling without a password and
// refusals; and with the real cipher against the whole-file operations.
#include "dictfile/frames/CDssFile.h"
#include "dictfile/crypt/CFileEncryptor.h"
#include "dictfile/container/DssErrors.h"
#include "dictfile/container/DssHeaderFile.h"
#include "dictfile/container/IFileEncryptor.h"
#include "dictfile/tests/DssTestFixtures.h"
#include "testsupport/TestSupport.h"
#include "dictfile/container/CDssHeader4.h"
#include "dictfile/container/CDssHeader6.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace dssfix;
using testsupport::readFile;
using testsupport::TempDir;

namespace {

// The key is a single byte made from password and salt. XOR with the same byte undoes itself, so
// encrypting and decrypting are one function.
class XorEncryptor : public IFileEncryptor
{
public:
    // The copy takes the key along, so a clone of a keyed encryptor works at once.
    std::unique_ptr<IFileEncryptor> Clone() const override { return std::make_unique<XorEncryptor>(*this); }
    bool IsKeyed() const override { return m_keyed; }
    uint16_t GetVersion() const override { return m_version; }
    void Reset() override { m_keyed = false; }
    // The arithmetic wraps at eight bits, and the lowest bit is forced on so that the key is never
    // 0, which would leave the text as it was. With one byte, two passwords can share a key; one
    // meant to be refused must derive another.
    static uint8_t derive(const QByteArray& pw, const uint8_t* salt)
    {
        uint8_t k = 0x5C;
        for (int i = 0; i < pw.size(); ++i) k = uint8_t(k * 31 + uint8_t(pw[i]) + salt[i % 16]);
        return k | 1;
    }
    // Fills in the salt (16 bytes) and the check value (4 bytes) that the caller stores with the
    // file. The salt is fixed, so runs repeat exactly. A password outside 4 to 16 bytes or an
    // unknown version is refused before anything changes.
    bool SetEncryptKey(const QByteArray& pw, uint8_t* salt, uint8_t* check, uint16_t version) override
    {
        if (pw.size() < 4 || pw.size() > 16 || (version != 1 && version != 2)) return false;
        for (int i = 0; i < 16; ++i) salt[i] = uint8_t(i * 7 + 1);
        m_key = derive(pw, salt);
        std::memset(check, m_key ^ 0xA5, 4);
        m_version = version;
        m_keyed = true;
        return true;
    }
    bool CheckPassword(const QByteArray& pw, const uint8_t* salt, const uint8_t* check, uint16_t version) const override
    {
        if (version != 1 && version != 2) return false;
        // The four check bytes are all the same, so comparing the first is enough. No key is set
        // here.
        return check[0] == (derive(pw, salt) ^ 0xA5);
    }
    bool SetDecryptKey(const QByteArray& pw, const uint8_t* salt, const uint8_t* check, uint16_t version) override
    {
        if (pw.size() < 4 || pw.size() > 16 || (version != 1 && version != 2)) return false;
        m_version = version;
        // A wrong password also drops a key set earlier, so the object cannot go on decrypting
        // with the old one.
        m_keyed = CheckPassword(pw, salt, check, version);
        if (m_keyed) m_key = derive(pw, salt);
        return m_keyed;
    }
    // Tells how much of a block stays readable: -1 for the whole block (block 1 by its mark, and
    // tags 2, 3 and 5), 16 for the tag alone, 0 for nothing. Message texts and audio carry no tag
    // and fall under 0.
    int PlainPrefixLength(const uint8_t* b) const override
    {
        auto is = [&](const char* t) { return std::memcmp(b, t, 16) == 0; };
        if (std::memcmp(b + 1, "dss", 3) == 0 || std::memcmp(b + 1, "ds2", 3) == 0 || std::memcmp(b + 1, "enc", 3) == 0)
            return -1;
        if (is(TAG2) || is(TAG3) || is(TAG5)) return -1;
        if (is(TAG4) || is(TAG6)) return 16;
        return 0;
    }
    void crypt(const uint8_t* src, uint8_t* dst, int prefix) const
    {
        // Without a key dst is left untouched, so callers have to look at IsKeyed() first.
        if (!m_keyed) return;
        // A prefix of -1 becomes the full 512: the copy below then takes the whole block and the
        // loop does not run.
        if (prefix < 0 || prefix > 512) prefix = 512;
        std::memcpy(dst, src, 512);
        for (int i = prefix; i < 512; ++i) dst[i] = src[i] ^ m_key;
    }
    void EncryptBlock(const uint8_t* src, uint8_t* dst, int prefix) const override { crypt(src, dst, prefix); }
    void DecryptBlock(const uint8_t* src, uint8_t* dst, int prefix) const override { crypt(src, dst, prefix); }

private:
    bool m_keyed = false;
    uint16_t m_version = 1;
    uint8_t m_key = 0;
};

// The stand-in cipher for one test, the previous factory back after it.
struct FactoryGuard : platform::ServiceGuard<FileEncryptor::Factory>
{
    FactoryGuard()
        : ServiceGuard(std::make_unique<FileEncryptor::Factory>([] { return std::make_unique<XorEncryptor>(); }))
    { }
};

} // namespace

TEST(DssEncryptionSeam, EncryptedHeaderRoundTrip)
{
    FactoryGuard guard;
    TempDir dir;
    const QString path = dir.file("e.ds2");
    {
        CDssFile file;
        ASSERT_EQ(file.SaveAsEncrypted(path, QStringLiteral("secret"), 2, false), 0);
        file.GetHeader().SetMsgAuthor(QStringLiteral("hidden note"));
        // One text for each kind of hidden block: message text, data rows and block 6.
        ASSERT_TRUE(file.GetHeader().DataRows().AddRow(QStringLiteral("ID"), QStringLiteral("confidential")));
        file.GetHeader().Block6().SetCategory(QStringLiteral("private"));
        ASSERT_EQ(file.Close(true), 0);
    }
    const QByteArray bytes = readFile(path);
    EXPECT_EQ(bytes.mid(1, 3), QByteArray("enc"));
    EXPECT_EQ(u16(bytes, 326), 2);
    EXPECT_FALSE(bytes.contains("hidden note"));
    EXPECT_FALSE(bytes.contains("confidential"));
    EXPECT_FALSE(bytes.contains("private"));
    EXPECT_EQ(bytes.mid(4 * 512, 16), QByteArray(TAG4)); // tag stays readable

    // Loaded without a password, the header can still test one, because salt and check value lie
    // in the readable first block.
    EXPECT_TRUE(DssHeader::LoadFromFile(path).CheckPassword(QStringLiteral("secret")));
    const CDssHeader h = DssHeader::LoadFromFile(path, QStringLiteral("secret"));
    EXPECT_EQ(h.GetMsgAuthor(), QStringLiteral("hidden note"));
    QString k, v;
    ASSERT_TRUE(h.DataRows().GetRow(0, k, v));
    EXPECT_EQ(v, QStringLiteral("confidential"));
    EXPECT_EQ(h.Block6().GetCategory(), QStringLiteral("private"));

    CDssFile wrong;
    // Opened for writing on purpose: a refused Open() must neither hold the file nor change a byte
    // of it.
    EXPECT_EQ(wrong.Open(path, true, QStringLiteral("guessed")), Dss::DSS_WRONG_PASSWORD);
    EXPECT_FALSE(wrong.IsOpen());
    EXPECT_EQ(readFile(path), bytes);
}

TEST(DssEncryptionSeam, WithoutPasswordRawBlocksAreKeptAndRebuildIsRefused)
{
    FactoryGuard guard;
    TempDir dir;
    const QString path = dir.file("r.ds2");
    {
        CDssFile file;
        ASSERT_EQ(file.SaveAsEncrypted(path, QStringLiteral("secret"), 1, false), 0);
        file.GetHeader().SetMsgTypist(QStringLiteral("for the typist"));
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::Append));
    // A block of audio behind the header. Without it, shrinking the header further down would have
    // nothing to move.
    f.write(audio(512, 9));
    f.close();
    const QByteArray before = readFile(path);
    {
        CDssFile file;
        ASSERT_EQ(file.Open(path, true), 0);
        // The status lies in block 1, which is not encrypted, so it can be changed without the
        // password.
        file.GetHeader().SetStatus(100, false);
        ASSERT_EQ(file.Close(true), 0); // rewritten in place, raw blocks as they were
    }
    QByteArray after = readFile(path);
    // All but the first block must be the same bytes; the next check shows that they still
    // decrypt.
    EXPECT_EQ(after.mid(512), before.mid(512));
    EXPECT_EQ(DssHeader::LoadFromFile(path, QStringLiteral("secret")).GetMsgTypist(), QStringLiteral("for the typist"));
    {
        CDssFile file;
        ASSERT_EQ(file.Open(path, true), 0);
        file.GetHeader().Block6().SetPresent(false); // the header shrinks in front of audio: a rebuild
        // Moving the audio means writing the header anew, and its encrypted blocks cannot be made
        // without the key. The refusal comes at Close(), and the file stays as it was.
        EXPECT_EQ(file.Close(true), Dss::DSS_WRONG_PASSWORD);
    }
    EXPECT_EQ(readFile(path), after);
}

TEST(DssEncryptionSeam, ContainerAndWholeFileCipherAgree)
{
    // No stand-in installed: the container keys the real cipher, and the whole-file operations read
    // and write the same form.
    TempDir dir;
    const QString path = dir.file("e.ds2");
    {
        CDssFile file;
        ASSERT_EQ(file.SaveAsEncrypted(path, QStringLiteral("secret"), 2, false), 0);
        file.GetHeader().SetMsgAuthor(QStringLiteral("hidden note"));
        ASSERT_EQ(file.Close(true), 0);
    }
    EXPECT_FALSE(readFile(path).contains("hidden note"));

    QString plain = dir.file("p.ds2");
    ASSERT_TRUE(CFileEncryptor::DecryptCopy(path, plain, QStringLiteral("secret")));
    EXPECT_TRUE(readFile(plain).contains("hidden note"));
    // Read without a password: the decrypted copy has to be an ordinary dictation, not just
    // readable text.
    EXPECT_EQ(DssHeader::LoadFromFile(plain).GetMsgAuthor(), QStringLiteral("hidden note"));

    QString again = plain;
    // Goes the other way with version 1, where the container wrote version 2 above, so both
    // versions pass between the two sides.
    ASSERT_TRUE(CFileEncryptor::EncryptFileInPlace(again, QStringLiteral("other"), 1));
    EXPECT_FALSE(readFile(again).contains("hidden note"));
    EXPECT_EQ(DssHeader::LoadFromFile(again, QStringLiteral("other")).GetMsgAuthor(), QStringLiteral("hidden note"));
    CDssFile wrong;
    // The file was encrypted under a new password, so the first one must no longer open it.
    EXPECT_EQ(wrong.Open(again, true, QStringLiteral("secret")), Dss::DSS_WRONG_PASSWORD);
}
