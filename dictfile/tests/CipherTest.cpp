// Known answers of the cipher's building blocks and the golden encrypted form, built independently.
#include "dictfile/crypt/CFileEncryptor.h"
#include "dictfile/crypt/CRijndael.h"
#include "dictfile/crypt/DssDigest.h"
#include "dictfile/tests/DictationFixture.h"

#include "testsupport/TestSupport.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <vector>

namespace {

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}
const unsigned char* u(const QByteArray& b)
{
    return reinterpret_cast<const unsigned char*>(b.constData());
}
QByteArray bytes(const unsigned char* p, int n)
{
    return QByteArray(reinterpret_cast<const char*>(p), n);
}

TEST(Rijndael, Fips197KnownAnswers)
{
    struct Case
    {
        const char* key;
        const char* cipher;
        const char* nextKey; // the last round key words as the next-key area lays them out
    };
    // A null cipher or nextKey leaves out that half of the check for the case.
    const Case cases[] = {
        // Appendix C.1 and C.3 for the block; Appendix A.1 and A.3 keys for the expansion.
        {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a", nullptr},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089",
            nullptr},
        {"2b7e151628aed2a6abf7158809cf4f3c", nullptr, "d014f9a8c9ee2589e13f0cc8b6630ca6"},
        {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", nullptr,
            "fe4890d1e6188d0b046df344706c631e"
            "e6188d0bfe4890d1706c631e046df344"},
    };
    const QByteArray plain = hex("00112233445566778899aabbccddeeff");
    const unsigned char chain[16] = {};
    for (const Case& c : cases) {
        const QByteArray key = hex(c.key);
        CRijndael aes;
        aes.SetKey(u(key), chain, int(key.size()), 16);
        if (c.cipher) {
            unsigned char out[16], back[16];
            aes.EncryptBlock(u(plain), out);
            EXPECT_EQ(bytes(out, 16).toHex(), QByteArray(c.cipher)) << c.key;
            aes.DecryptBlock(out, back);
            EXPECT_EQ(bytes(back, 16), plain);
        }
        // For a 32-byte key the area holds eight words: the last four words of the expansion, then
        // the same four with the words of each pair exchanged. refNextKey builds the same order.
        if (c.nextKey) {
            EXPECT_EQ(bytes(aes.GetNextKey(), int(key.size())).toHex(), QByteArray(c.nextKey)) << c.key;
        }
    }
}

TEST(Rijndael, RefusesBadSetUp)
{
    CRijndael aes;
    unsigned char key[32] = {}, block[16] = {};
    try {
        aes.EncryptBlock(block, block);
        // Reached only if the call did not throw; FAIL then returns from the test.
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Object not Initialized");
    }
    // Answers the text of the exception, or an empty string when the key was accepted.
    const auto message = [&](const unsigned char* k, int kl, int bl) -> std::string {
        try {
            aes.SetKey(k, nullptr, kl, bl);
        } catch (const std::exception& e) {
            return e.what();
        }
        return {};
    };
    EXPECT_EQ(message(nullptr, 16, 16), "Empty key");
    EXPECT_EQ(message(key, 20, 16), "Incorrect key length");
    EXPECT_EQ(message(key, 16, 20), "Incorrect block length");
    // The same object has just refused three set-ups, so this also shows that a refusal does not
    // stop a later valid key.
    EXPECT_EQ(message(key, 24, 16), "");
}

TEST(Digest, Fips180Vectors)
{
    // The lengths force a second hash block: 56 bytes leave no room for the padding in SHA-1's
    // 64-byte block, nor do 112 bytes in SHA-384's 128-byte block.
    const QByteArray two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    const QByteArray four = "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqr"
                            "lmnopqrsmnopqrstnopqrstu";
    EXPECT_EQ(DssDigest::Sha1("abc").toHex(), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(DssDigest::Sha1(two).toHex(), "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    EXPECT_EQ(DssDigest::Sha384("abc").toHex(),
        "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7");
    EXPECT_EQ(DssDigest::Sha384(four).toHex(),
        "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039");
}

// ---- An independent reference of the encrypted form -------------------------------------------------

uint8_t gmul(uint8_t a, uint8_t b)
{
    // Multiplies in the AES field GF(2^8). Each set bit of b adds the current a by XOR, then a is
    // doubled and reduced with 0x1B when its top bit falls out: gmul(0x80, 2) is 0x1B.
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i) {
        if (b & 1) r ^= a;
        const bool hi = a & 0x80;
        a = uint8_t(a << 1);
        if (hi) a ^= 0x1B;
        b >>= 1;
    }
    return r;
}

uint8_t refSbox(uint8_t x)
{
    // The inverse is found by trying all factors. Zero has none and keeps 0, so it maps to the
    // bare constant 0x63.
    uint8_t inv = 0;
    for (int y = 1; y < 256 && x; ++y)
        if (gmul(x, uint8_t(y)) == 1) inv = uint8_t(y);
    // The affine step: each result bit is the XOR of five bits of the inverse and one of the
    // constant. For x = 1 the inverse is 1, the five-bit sums give 0x1F, and 0x1F ^ 0x63 is 0x7C.
    uint8_t s = 0x63;
    for (int bit = 0; bit < 8; ++bit) {
        const int v = ((inv >> bit) ^ (inv >> ((bit + 4) % 8)) ^ (inv >> ((bit + 5) % 8)) ^ (inv >> ((bit + 6) % 8))
                          ^ (inv >> ((bit + 7) % 8)))
            & 1;
        s ^= uint8_t(v << bit);
    }
    return s;
}

// FIPS-197 section 5.2, word by word.
std::vector<std::array<uint8_t, 4>> refExpand(const QByteArray& key)
{
    // Built once on the first call, because refEncryptBlock expands a new key for every 16 bytes
    // and the search in refSbox is slow.
    static std::array<uint8_t, 256> sbox = [] {
        std::array<uint8_t, 256> s {};
        for (int i = 0; i < 256; ++i) s[i] = refSbox(uint8_t(i));
        return s;
    }();
    // A 16-byte key gives 10 rounds and 44 words, a 32-byte key 14 rounds and 60 words.
    const int nk = int(key.size()) / 4, nr = nk + 6;
    std::vector<std::array<uint8_t, 4>> w(4 * (nr + 1));
    for (int i = 0; i < nk; ++i)
        for (int j = 0; j < 4; ++j) w[i][j] = uint8_t(key[4 * i + j]);
    uint8_t rcon = 1;
    for (size_t i = nk; i < w.size(); ++i) {
        auto t = w[i - 1];
        if (i % nk == 0) {
            // Rotation, substitution and round constant in one assignment. The right side is
            // complete before t changes, so t[0] is still the old byte when it is used last.
            t = {uint8_t(sbox[t[1]] ^ rcon), sbox[t[2]], sbox[t[3]], sbox[t[0]]};
            // Doubling has to happen in the field: a 16-byte key needs ten constants, and after
            // 0x80 come 0x1B and 0x36.
            rcon = gmul(rcon, 2);
        } else if (nk > 6 && i % nk == 4) {
            // Only 32-byte keys get here: the middle word of each group of eight is substituted
            // too, without rotation or constant.
            for (auto& b : t) b = sbox[b];
        }
        for (int j = 0; j < 4; ++j) w[i][j] = w[i - nk][j] ^ t[j];
    }
    return w;
}

// Derives the key for the next 16 bytes from the last four words of the expansion. That fills a
// 16-byte key; a 32-byte key continues with the same words, exchanged in pairs: 56, 57, 58, 59,
// 57, 56, 59, 58.
QByteArray refNextKey(const QByteArray& key)
{
    const auto w = refExpand(key);
    const size_t n = w.size() - 4;
    std::vector<size_t> order {n, n + 1, n + 2, n + 3};
    if (key.size() == 32) order.insert(order.end(), {n + 1, n, n + 3, n + 2});
    QByteArray out;
    for (size_t i : order) out += QByteArray(reinterpret_cast<const char*>(w[i].data()), 4);
    return out;
}

// Encrypts a single 16-byte block with OpenSSL, so the reference shares no code with CRijndael.
// Any key that is not 16 bytes long is used as a 256-bit key and must have 32 bytes.
QByteArray refAes(const QByteArray& key, const QByteArray& in)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, key.size() == 16 ? EVP_aes_128_ecb() : EVP_aes_256_ecb(), nullptr, u(key), nullptr);
    // Without padding the one update delivers the whole block and no final call is needed.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    QByteArray out(16, '\0');
    int n = 0;
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n, u(in), 16);
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

// Exchanges the two bytes of each pair; applied twice it restores the input, and a last odd byte
// stays in place.
QByteArray swapPairs(QByteArray b)
{
    for (int i = 0; i + 1 < b.size(); i += 2) std::swap(b[i], b[i + 1]);
    return b;
}

// Encrypts the 512-byte block in steps of 16 after the plain prefix, swapping byte pairs before
// and after the cipher and changing the key after each step. The key is a copy, so every 512-byte
// block starts again with the file key. With prefix 6 there are 31 steps, up to byte 502, and the
// last 10 bytes stay plain.
QByteArray refEncryptBlock(const QByteArray& block, QByteArray key, int prefix)
{
    QByteArray out = block;
    for (int at = prefix; at + 16 <= 512; at += 16) {
        out.replace(at, 16, swapPairs(refAes(key, swapPairs(block.mid(at, 16)))));
        key = refNextKey(key);
    }
    return out;
}

int refPrefix(const QByteArray& block)
{
    // Upper case makes the comparison ignore case. A result of 512 lets the loop in
    // refEncryptBlock do nothing, so the block stays plain; CFileEncryptor expresses this as -1.
    const QByteArray tag = block.left(16).toUpper();
    if (tag == "HL/PH9607_000000" || tag == "HL___9607_000000" || tag == "HL___0607_000000") return 512;
    if (tag == "HL___0504_000000" || tag == "HL___1008_000000") return 16;
    return 0;
}

QByteArray refEncryptFile(const QByteArray& plain, const QByteArray& password, const QByteArray& salt, int version)
{
    QByteArray b(16, '\0');
    // The digest input is always 16 bytes: password XOR salt, then bare salt where the password
    // has ended. Characters after the 16th have no influence.
    for (int i = 0; i < 16; ++i) b[i] = char(i < password.size() ? password[i] ^ salt[i] : salt[i]);
    unsigned char md[48];
    unsigned int mdLength = 0;
    EVP_Digest(b.constData(), 16, md, &mdLength, version == 1 ? EVP_sha1() : EVP_sha384(), nullptr);
    // The key is the front of the digest and the check value the next four bytes. SHA-1's 20 bytes
    // are used up by 16 + 4; of SHA-384's 48 bytes the last 12 are dropped.
    const int keyLength = version == 1 ? 16 : 32;
    const QByteArray key = bytes(md, keyLength), check = bytes(md + keyLength, 4);

    // Block 1 is not encrypted. It receives the mark "enc" at 1, four fixed bytes at 4, the
    // version at 326, the salt at 328 and the check value at 344, which is what a reader needs to
    // test a password.
    QByteArray b1 = plain.left(512);
    b1.replace(1, 3, "enc");
    // The explicit length is needed because the bytes contain zeros, which would end a C string.
    b1.replace(4, 4, QByteArray("\x02\x00\x03\x00", 4));
    b1.replace(326, 2, QByteArray(1, char(version)) + '\0');
    b1.replace(328, 16, salt);
    b1.replace(344, 4, check);
    QByteArray out = b1;
    // The first byte of the file is the number of header blocks. Blocks below it take their prefix
    // from their tag, all later ones are audio and keep 6 plain bytes.
    const int headerBlocks = uchar(plain[0]);
    for (int n = 1; n * 512 < plain.size(); ++n) {
        const QByteArray block = plain.mid(n * 512, 512);
        out += refEncryptBlock(block, key, n < headerBlocks ? refPrefix(block) : 6);
    }
    return out;
}

struct GoldenCase
{
    int version;
    bool ds2;
    int audioType;
    bool lowerCaseTags;
};

class Golden : public ::testing::TestWithParam<GoldenCase>
{ };

// Compares the encryptor with the reference in two ways: block by block under a fixed salt, then
// as a whole file under a salt that the encryptor picks itself.
TEST_P(Golden, EncryptedFormMatchesTheRules)
{
    const GoldenCase c = GetParam();
    const QByteArray plain = fixture::build({c.ds2, c.audioType, 4, c.lowerCaseTags, 7u + c.version});
    const QString password = QStringLiteral("Geheim!9");
    const QByteArray salt = hex("00112233445566778899aabbccddeeff");

    // The block operations with a fixed salt.
    unsigned char key[32], check[4];
    CFileEncryptor::DeriveKey(password, u(salt), key, check, c.version);
    QByteArray viaBlocks = plain;
    auto* d = reinterpret_cast<unsigned char*>(viaBlocks.data());
    CFileEncryptor::MarkHeaderEncrypted(d, check, u(salt), c.version);
    const int headerBlocks = uchar(plain[0]);
    for (int n = 1; n * 512 < plain.size(); ++n) {
        // The tag has to be read while the block is still plain, because the next call encrypts it
        // in place.
        const int prefix = n < headerBlocks ? CFileEncryptor::PlainPrefixLength(d + n * 512) : 6;
        CFileEncryptor::CryptBlock(d + n * 512, d + n * 512, 512, key, CFileEncryptor::Encrypt, c.version, prefix);
    }
    EXPECT_EQ(viaBlocks, refEncryptFile(plain, "Geheim!9", salt, c.version));

    // A whole-file encryption, checked against the reference under the salt it chose.
    testsupport::TempDir dir;
    ASSERT_TRUE(testsupport::writeFile(dir.file("A.dss"), plain));
    QString target = dir.file("B.ds2");
    ASSERT_TRUE(CFileEncryptor::EncryptCopy(dir.file("A.dss"), target, password, c.version));
    const QByteArray encrypted = testsupport::readFile(target);
    // The salt is not known beforehand, so it is taken from its place in the written header and
    // the expected file is built with it.
    EXPECT_EQ(encrypted, refEncryptFile(plain, "Geheim!9", encrypted.mid(328, 16), c.version));
    EXPECT_NE(encrypted.mid(328, 16), salt);
}

// Covers both versions, both container kinds and, in the last case, tags in lower case.
INSTANTIATE_TEST_SUITE_P(Versions, Golden,
    ::testing::Values(GoldenCase {1, false, 1, false}, GoldenCase {2, true, 7, false}, GoldenCase {2, false, 3, true}));

// -1 stands for a block left wholly plain. The "HL" tags match in any case but to the last digit,
// so "000001" gives 0, while the container marks are case-sensitive: "Xdss" gives -1 and "XDSS" 0.
TEST(Cipher, PlainPrefixByTag)
{
    struct Case
    {
        const char* start;
        int prefix;
    } cases[] = {
        {"Xdss............", -1},
        {"xenc............", -1},
        {"HL/PH9607_000000", -1},
        {"HL___9607_000000", -1},
        {"hl___0607_000000", -1},
        {"HL___0504_000000", 16},
        {"hl___1008_000000", 16},
        {"HL___0504_000001", 0},
        {"Anna Author\0Tom.", 0},
        {"XDSS............", 0},
    };
    for (const Case& c : cases) {
        QByteArray block(512, char(0xAA));
        // The explicit length carries the zero byte inside the "Anna Author" entry across.
        block.replace(0, 16, QByteArray(c.start, 16));
        EXPECT_EQ(CFileEncryptor::PlainPrefixLength(u(block)), c.prefix) << c.start;
    }
}

TEST(Cipher, BlockShapesAndKeying)
{
    QByteArray block(512, '\0');
    for (int i = 0; i < 512; ++i) block[i] = char(i * 7);
    const unsigned char key[32] = {1, 2, 3};
    // Six and 16 are the prefixes in real use, 0 encrypts from the start, and -1 and 600 lie
    // outside the block and must leave all of it plain.
    for (int prefix : {6, 16, 0, -1, 600}) {
        QByteArray enc(512, '\0'), dec(512, '\0');
        CFileEncryptor::CryptBlock(
            reinterpret_cast<unsigned char*>(enc.data()), u(block), 512, key, CFileEncryptor::Encrypt, 2, prefix);
        CFileEncryptor::CryptBlock(
            reinterpret_cast<unsigned char*>(dec.data()), u(enc), 512, key, CFileEncryptor::Decrypt, 2, prefix);
        EXPECT_EQ(dec, block) << prefix;
        const int p = prefix < 0 || prefix > 512 ? 512 : prefix;
        // The first byte after the last whole cipher block: 502 for prefix 6, 512 for 0 and 16.
        // What follows is too short to encrypt and must come through unchanged.
        const int tail = p + 16 * ((512 - p) / 16);
        EXPECT_EQ(enc.left(p), block.left(p));
        EXPECT_EQ(enc.mid(tail), block.mid(tail));
        if (p < 512) {
            EXPECT_NE(enc.mid(p, 16), block.mid(p, 16));
        }
    }

    // The member operations: unkeyed they leave dst alone; a wrong password does not key.
    CFileEncryptor enc, dec;
    QByteArray dst(512, 'z');
    auto* d = reinterpret_cast<unsigned char*>(dst.data());
    enc.EncryptAudioBlock(u(block), d);
    EXPECT_EQ(dst, QByteArray(512, 'z'));
    EXPECT_FALSE(enc.CryptFileBlock(3, CFileEncryptor::AudioBlock, CFileEncryptor::Encrypt, u(block), d));
    unsigned char salt[16], check[4];
    // Accepted passwords have 4 to 16 characters, so 3 and 17 are refused, as is the unknown
    // version 3. CheckPassword differs here: it ignores the characters after the 16th.
    EXPECT_FALSE(enc.SetEncryptKey("abc", salt, check, 1));
    EXPECT_FALSE(enc.SetEncryptKey("abcdefghijklmnopq", salt, check, 1));
    EXPECT_FALSE(enc.SetEncryptKey("abcd", salt, check, 3));
    // Fills salt and check, which the decrypting side needs below to derive the same key and to
    // recognise the password.
    ASSERT_TRUE(enc.SetEncryptKey("abcdefghijklmnop", salt, check, 2));
    EXPECT_FALSE(dec.SetDecryptKey("abcdefghijklmnoX", salt, check, 2));
    EXPECT_FALSE(dec.IsKeyed());
    ASSERT_TRUE(dec.SetDecryptKey("abcdefghijklmnop", salt, check, 2));
    for (auto kind : {CFileEncryptor::HeaderBlock, CFileEncryptor::AudioBlock}) {
        QByteArray e(512, '\0'), back(512, '\0');
        ASSERT_TRUE(
            enc.CryptFileBlock(4, kind, CFileEncryptor::Encrypt, u(block), reinterpret_cast<unsigned char*>(e.data())));
        ASSERT_TRUE(
            dec.CryptFileBlock(4, kind, CFileEncryptor::Decrypt, u(e), reinterpret_cast<unsigned char*>(back.data())));
        EXPECT_EQ(back, block);
        // Audio blocks keep their first six bytes plain. As a header block the same data carries
        // no known tag, so it is encrypted from byte 0.
        EXPECT_EQ(e.left(6) == block.left(6), kind == CFileEncryptor::AudioBlock);
    }
    QByteArray b1(512, '\0');
    ASSERT_TRUE(enc.CryptFileBlock(0, CFileEncryptor::HeaderBlock, CFileEncryptor::Encrypt, u(block),
        reinterpret_cast<unsigned char*>(b1.data())));
    EXPECT_EQ(b1, block); // block 1 is never encrypted
    dec.Reset();
    EXPECT_FALSE(dec.IsKeyed());
}

TEST(Cipher, SaltIsFreshAndCheckValueTellsPasswordsApart)
{
    unsigned char a[16], b[16];
    CFileEncryptor::MakeSalt(a);
    CFileEncryptor::MakeSalt(b);
    EXPECT_NE(bytes(a, 16), bytes(b, 16));

    unsigned char key[32], check[4];
    CFileEncryptor::DeriveKey("secret", a, key, check, 1);
    EXPECT_TRUE(CFileEncryptor::CheckPassword("secret", a, check, 1));
    EXPECT_FALSE(CFileEncryptor::CheckPassword("secreT", a, check, 1));
    // The check value belongs to one version, because each version uses a different digest. The
    // unknown version 0 must give false as well.
    EXPECT_FALSE(CFileEncryptor::CheckPassword("secret", a, check, 2));
    EXPECT_FALSE(CFileEncryptor::CheckPassword("secret", a, check, 0));
    // Characters beyond the 16th do not count.
    CFileEncryptor::DeriveKey("0123456789abcdef", a, key, check, 2);
    EXPECT_TRUE(CFileEncryptor::CheckPassword("0123456789abcdefXYZ", a, check, 2));
}

} // namespace
