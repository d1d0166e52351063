#pragma once
// AES block cipher with the next-key area of the dictation file cipher: after every 16-byte unit the file
// cipher re-keys itself from the last round keys of the current key schedule.
#include <cstdint>

struct evp_cipher_ctx_st;

class CRijndael
{
public:
    CRijndael();
    virtual ~CRijndael();
    CRijndael(const CRijndael&) = delete;
    CRijndael& operator=(const CRijndael&) = delete;

    // Throws std::invalid_argument: "Empty key", "Incorrect key length", "Incorrect block length".
    // chain is accepted for the block length but never used by the single-block operations.
    void SetKey(const unsigned char* key, const unsigned char* chain, int keyLength, int blockLength = 16);
    // One block of the set block length. Throws std::logic_error "Object not Initialized" before SetKey.
    // Only 16-byte blocks are carried out (the AES block); other block lengths throw std::invalid_argument.
    void EncryptBlock(const unsigned char* in, unsigned char* out);
    void DecryptBlock(const unsigned char* in, unsigned char* out);
    // 32 bytes; the first key-length bytes are the next key.
    const unsigned char* GetNextKey() const { return m_nextKey; }

    int KeyLength() const { return m_keyLength; }
    int BlockLength() const { return m_blockLength; }

    // FIPS-197 key expansion for a 16-byte block: fills w[0..4*(Nr+1)-1], returns Nr (0 for a bad length).
    static int ExpandKey(const unsigned char* key, int keyLength, uint32_t* w);

private:
    void crypt(const unsigned char* in, unsigned char* out, bool encrypt);

    bool m_initialised = false;
    int m_keyLength = 0;
    int m_blockLength = 0;
    unsigned char m_key[32] = {};
    unsigned char m_chain[32] = {};
    unsigned char m_nextKey[32] = {};
    // The libcrypto schedules are set lazily, on the first block of each direction after SetKey.
    evp_cipher_ctx_st* m_enc = nullptr;
    evp_cipher_ctx_st* m_dec = nullptr;
    bool m_encKeyed = false;
    bool m_decKeyed = false;
    int m_encCipherKeyLength = 0;
    int m_decCipherKeyLength = 0;
};
