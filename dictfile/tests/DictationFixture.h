#pragma once
// Dictation-shaped files for the cipher tests: block 1 with its type mark and header block count, tagged
// header blocks and a message block, audio blocks with their 6-byte headers and pseudo-random frames.
#include <QByteArray>
#include <QList>

#include <cstdint>
#include <cstring>

namespace fixture {

struct Dictation
{
    bool ds2 = false; // extended marks in block 1 (type mark "ds2", as with audio types 6 and 7)
    int audioType = 0; // type byte of every audio block
    int audioBlocks = 5;
    bool lowerCaseTags = false;
    uint32_t seed = 1;
};

inline QByteArray tagged(const char* tag, uint32_t& rng)
{
    QByteArray b(512, '\0');
    std::memcpy(b.data(), tag, 16);
    for (int i = 16; i < 512; ++i) {
        rng = rng * 1103515245u + 12345u;
        b[i] = char(rng >> 16);
    }
    return b;
}

inline QByteArray build(const Dictation& d)
{
    uint32_t rng = d.seed;
    const char* tags[]
        = {"HL/PH9607_000000", nullptr, "HL___9607_000000", "HL___0504_000000", "HL___0607_000000", "HL___1008_000000"};
    const char* lower[]
        = {"hl/ph9607_000000", nullptr, "hl___9607_000000", "hl___0504_000000", "hl___0607_000000", "Hl___1008_000000"};
    QList<QByteArray> header;
    for (int i = 0; i < 6; ++i) {
        const char* tag = d.lowerCaseTags ? lower[i] : tags[i];
        if (tag) {
            header << tagged(tag, rng);
        } else {
            QByteArray msg(512, '\0'); // message block: two texts, no tag
            std::memcpy(msg.data(), "Anna Author\0Tom Typist", 22);
            header << msg;
        }
    }
    const bool ds2Mark = d.ds2 || d.audioType == 6 || d.audioType == 7;
    QByteArray b1(512, char(0xFF));
    b1[0] = char(1 + header.size());
    std::memcpy(b1.data() + 1, ds2Mark ? "ds2" : "dss", 3);
    b1[4] = char(ds2Mark ? 2 : 1);
    b1[5] = 0;
    b1[6] = char(ds2Mark ? 3 : 2);
    b1[7] = 0;
    b1[8] = 1;
    b1[9] = b1[10] = b1[11] = 0;
    std::memcpy(b1.data() + 12, "ANNA\0\0\0\0\0\0\0\0\0\0\0\0", 16);
    std::memcpy(b1.data() + 38, "260117093000260117094500000312", 30);
    if (d.ds2)
        for (int i = 230; i < 236; ++i) b1[i] = char(i); // a mark slot from the seventeenth on
    b1[326] = b1[327] = 0;
    QByteArray file = b1;
    for (const QByteArray& h : header) file += h;
    for (int a = 0; a < d.audioBlocks; ++a) {
        QByteArray block(512, '\0');
        const unsigned char head[6] = {0x0F, 0x03, 0x05, 0xFF, uint8_t(d.audioType), 0xFF};
        std::memcpy(block.data(), head, 6);
        for (int i = 6; i < 512; ++i) {
            rng = rng * 1103515245u + 12345u;
            block[i] = char(rng >> 16);
        }
        file += block;
    }
    return file;
}

} // namespace fixture
