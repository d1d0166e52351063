#pragma once
// The data-rows block: a small key/value table stored as comma-separated text over one to 36 header
// blocks tagged "HL___0504_000000". Line 0 holds the keys, line 1 the values.
#include "CDssTaggedBlock.h"

#include <QStringList>
#include <vector>

class CDssHeader4 : public CDssTaggedBlock
{
public:
    static constexpr const char* TAG = "HL___0504_000000";
    static constexpr int PART_SIZE = 494;
    static constexpr int MAX_PARTS = 36;
    static constexpr int MAX_TEXT = PART_SIZE * MAX_PARTS; // 17784
    static constexpr int MAX_ENTRY = 256;

    CDssHeader4();
    CDssHeader4(const CDssHeader4& other);
    CDssHeader4& operator=(const CDssHeader4& other);
    static bool CheckTag(const uint8_t* bytes) { return MatchesTag(bytes, TAG); }
    using CDssTaggedBlock::CheckTag;

    void Reset() override;
    // Takes one block of a sequence; false only on a tag mismatch.
    bool SetData(const uint8_t* src, int blockNo, bool check) override;
    // Writes the whole table as a sequence of blocks from blockNo (at least 4).
    int WriteBlock(CBlockFile& file, int& blockNo) override;
    int WriteEncryptChecked(CBlockFile& file, int& blockNo, const IFileEncryptor& encryptor) override;

    int GetRowCount() const { return Lines().empty() ? -1 : int(Lines().size()); }
    int GetColumnCount(int line) const;
    bool GetKey(int i, QString& out) const;
    bool GetValue(int i, QString& out) const;
    bool GetRow(int i, QString& key, QString& value) const;
    bool AddRow(QString key, QString value);
    int GetFreeSpace() const;
    int GetBlockCount() const;
    int GetTextLength() const;

    static QString QuoteValue(const QString& text);
    QString Serialize() const;
    static std::vector<QStringList> Parse(const QString& text);
    // Parts of a sequence whose last part never arrived; the header reader drops them before a new read.
    void DiscardPendingParts()
    {
        m_parts.clear();
        m_expectedParts = 0;
    }

private:
    int WriteSequence(CBlockFile& file, int& blockNo, const IFileEncryptor* encryptor);

    // The table, parsed from the read text when first asked for: a scan of headers seldom looks at it.
    // The const getters may parse, so one header is not read from two threads at once.
    const std::vector<QStringList>& Lines() const;

    mutable std::vector<QStringList> m_lines;
    mutable QString m_unparsed;
    mutable bool m_parsePending = false;
    QStringList m_parts;
    uint8_t m_expectedParts = 0;
};
