#pragma once
// A recorder serial number: 18 characters (digits with a GS1 mod-10 check digit at the end), then
// optionally the marker "-i" and a suffix of up to 6 characters. Characters 2 to 6 of the id are the
// article number of the model.
#include <QString>

class SuffixedIdString
{
public:
    enum Flags : int {
        PRESENT = 1, // every position holds a character
        DIGITS = 2, // every character is a decimal digit
        CHECK_DIGIT = 4, // the last id character is the check digit
        SUFFIX = 8, // the suffix is checked with PRESENT and DIGITS too
    };
    static constexpr int ID_LENGTH = 18;
    static constexpr int SUFFIX_LENGTH = 6;

    SuffixedIdString() = default;
    explicit SuffixedIdString(const QString& text); // a null text gives the empty value
    virtual ~SuffixedIdString() = default;

    void Reset();
    bool CheckDigits(int flags) const;
    bool IsValid(int flags) const;
    QString Format() const;
    QString GetId() const { return m_id; }
    QString GetArticleNumber() const { return m_id.mid(2, 5); }
    bool HasMarker() const { return m_marker; }
    QString GetSuffix() const { return m_suffix; }

private:
    QString m_id; // at most 18 characters; missing positions count as zero characters
    bool m_marker = false;
    QString m_suffix; // at most 6 characters
};
