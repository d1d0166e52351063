/*
 * Encrypts or decrypts single 16-byte blocks with AES through OpenSSL, and derives from each key a
 * follow-on key for the caller to continue with. SetKey must come first: it stores the key, runs
 * the key schedule and builds the follow-on key from the schedule's last round key. The cipher
 * contexts are not touched there; crypt creates and keys them on first use for the direction asked
 * for. The schedule is computed here as well as inside OpenSSL because the follow-on key needs its
 * final words.
 */
#include "dictfile/crypt/CRijndael.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>
#include <cstring>
#include <stdexcept>

namespace {

// The AES S-box, computed once from its definition (multiplicative inverse in GF(2^8), then the affine map).
const std::array<uint8_t, 256>& sbox()
{
    static const std::array<uint8_t, 256> table = [] {
        std::array<uint8_t, 256> s {};
        uint8_t p = 1, q = 1;
        // The product of p and q stays 1 in the field. The first step gives p = 0x03 and q = 0xF6,
        // and 255 steps visit each nonzero byte once before p returns to 1.
        do {
            // p runs through the multiplicative group (times 3), q through its inverses (divided by 3).
            p = uint8_t(p ^ (p << 1) ^ ((p & 0x80) ? 0x1B : 0));
            q ^= uint8_t(q << 1);
            q ^= uint8_t(q << 2);
            q ^= uint8_t(q << 4);
            if (q & 0x80) q ^= 0x09;
            const auto rotl = [](uint8_t x, int n) { return uint8_t((x << n) | (x >> (8 - n))); };
            s[p] = uint8_t(q ^ rotl(q, 1) ^ rotl(q, 2) ^ rotl(q, 3) ^ rotl(q, 4) ^ 0x63);
        } while (p != 1);
        // Zero has no inverse, so the loop never reaches it; the affine map of 0 leaves just the
        // constant.
        s[0] = 0x63;
        return s;
    }();
    return table;
}

uint32_t subWord(uint32_t w)
{
    const auto& s = sbox();
    return uint32_t(s[w >> 24]) << 24 | uint32_t(s[(w >> 16) & 0xFF]) << 16 | uint32_t(s[(w >> 8) & 0xFF]) << 8
        | s[w & 0xFF];
}

void putWord(unsigned char* out, uint32_t w)
{
    out[0] = uint8_t(w >> 24);
    out[1] = uint8_t(w >> 16);
    out[2] = uint8_t(w >> 8);
    out[3] = uint8_t(w);
}

const EVP_CIPHER* cipherFor(int keyLength)
{
    switch (keyLength) {
    case 16: return EVP_aes_128_ecb();
    case 24: return EVP_aes_192_ecb();
    default: return EVP_aes_256_ecb();
    }
}

} // namespace

CRijndael::CRijndael() = default;

CRijndael::~CRijndael()
{
    // Either context may still be null if its direction was never used; the free call accepts
    // that.
    EVP_CIPHER_CTX_free(m_enc);
    EVP_CIPHER_CTX_free(m_dec);
    OPENSSL_cleanse(m_key, sizeof m_key);
    OPENSSL_cleanse(m_nextKey, sizeof m_nextKey);
}

// Returns the round count, or 0 with w untouched for a bad key length. w needs room for 4 *
// (rounds + 1) words: 44, 52 or 60 for keys of 16, 24 or 32 bytes.
int CRijndael::ExpandKey(const unsigned char* key, int keyLength, uint32_t* w)
{
    if (keyLength != 16 && keyLength != 24 && keyLength != 32) return 0;
    const int nk = keyLength / 4;
    const int nr = nk + 6;
    const int total = 4 * (nr + 1);
    for (int i = 0; i < nk; ++i)
        w[i] = uint32_t(key[4 * i]) << 24 | uint32_t(key[4 * i + 1]) << 16 | uint32_t(key[4 * i + 2]) << 8
            | key[4 * i + 3];
    uint8_t rcon = 1;
    for (int i = nk; i < total; ++i) {
        uint32_t t = w[i - 1];
        if (i % nk == 0) {
            t = subWord((t << 8) | (t >> 24)) ^ (uint32_t(rcon) << 24);
            // Doubling in the field: 0x80 is followed by 0x1B, which 16-byte keys reach in their
            // ninth round.
            rcon = uint8_t((rcon << 1) ^ ((rcon & 0x80) ? 0x1B : 0));
        } else if (nk > 6 && i % nk == 4) {
            t = subWord(t);
        }
        w[i] = w[i - nk] ^ t;
    }
    return nr;
}

// All arguments are checked before any member changes, so a throw leaves the previous key in
// force.
void CRijndael::SetKey(const unsigned char* key, const unsigned char* chain, int keyLength, int blockLength)
{
    if (!key) throw std::invalid_argument("Empty key");
    if (keyLength != 16 && keyLength != 24 && keyLength != 32) throw std::invalid_argument("Incorrect key length");
    if (blockLength != 16 && blockLength != 24 && blockLength != 32)
        throw std::invalid_argument("Incorrect block length");

    m_keyLength = keyLength;
    m_blockLength = blockLength;
    std::memmove(m_key, key, size_t(keyLength)); // key may be our own next-key area
    if (chain)
        std::memcpy(m_chain, chain, size_t(blockLength));
    else
        std::memset(m_chain, 0, sizeof m_chain);

    uint32_t w[60];
    const int nr = ExpandKey(m_key, keyLength, w);
    const int last = 4 * nr;
    // Must follow the copy into m_key, since key may point into this area.
    std::memset(m_nextKey, 0, sizeof m_nextKey);
    putWord(m_nextKey + 0, w[last]);
    putWord(m_nextKey + 4, w[last + 1]);
    putWord(m_nextKey + 8, w[last + 2]);
    putWord(m_nextKey + 12, w[last + 3]);
    // Longer keys reuse the same four words with each pair swapped. For 32 bytes last is 56,
    // giving words 56, 57, 58, 59, 57, 56, 59, 58.
    if (keyLength >= 24) {
        putWord(m_nextKey + 16, w[last + 1]);
        putWord(m_nextKey + 20, w[last]);
    }
    if (keyLength == 32) {
        putWord(m_nextKey + 24, w[last + 3]);
        putWord(m_nextKey + 28, w[last + 2]);
    }
    OPENSSL_cleanse(w, sizeof w);

    // Makes crypt load the new key into each context before its next block.
    m_encKeyed = m_decKeyed = false;
    m_initialised = true;
}

void CRijndael::crypt(const unsigned char* in, unsigned char* out, bool encrypt)
{
    if (!m_initialised) throw std::logic_error("Object not Initialized");
    if (m_blockLength != 16) throw std::invalid_argument("Incorrect block length");
    evp_cipher_ctx_st*& ctx = encrypt ? m_enc : m_dec;
    bool& keyed = encrypt ? m_encKeyed : m_decKeyed;
    if (!ctx) {
        ctx = EVP_CIPHER_CTX_new();
        if (!ctx) throw std::bad_alloc();
    }
    if (!keyed) {
        // Switching ciphers (key lengths) needs the full init; the same cipher only takes the new key.
        int& cipherKeyLength = encrypt ? m_encCipherKeyLength : m_decCipherKeyLength;
        if (cipherKeyLength != m_keyLength) {
            if (EVP_CipherInit_ex(ctx, cipherFor(m_keyLength), nullptr, m_key, nullptr, encrypt ? 1 : 0) != 1)
                throw std::runtime_error("AES key set-up failed");
            // With padding on, decryption would hold back the block and the 16-byte output check
            // below would fail.
            EVP_CIPHER_CTX_set_padding(ctx, 0);
            cipherKeyLength = m_keyLength;
        } else if (EVP_CipherInit_ex(ctx, nullptr, nullptr, m_key, nullptr, encrypt ? 1 : 0) != 1) {
            throw std::runtime_error("AES key set-up failed");
        }
        // Reached only after a successful set-up, so a failed one is tried again on the next call.
        keyed = true;
    }
    int outLength = 0;
    if (EVP_CipherUpdate(ctx, out, &outLength, in, 16) != 1 || outLength != 16)
        throw std::runtime_error("AES block operation failed");
}

void CRijndael::EncryptBlock(const unsigned char* in, unsigned char* out)
{
    crypt(in, out, true);
}
void CRijndael::DecryptBlock(const unsigned char* in, unsigned char* out)
{
    crypt(in, out, false);
}
