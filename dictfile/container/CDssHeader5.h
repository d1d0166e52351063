#pragma once
// Header block 5: audio type, marks 16..31, source licensee, sender e-mail address, second half of the
// document name and the messaging flags.
#include "CDssTaggedBlock.h"

class CDssHeader5 : public CDssTaggedBlock
{
public:
    static constexpr const char* TAG = "HL___0607_000000";
    enum Offset {
        OFS_AUDIO_TYPE = 16,
        OFS_MARKS_EXT = 18,
        OFS_SOURCE_LICENSEE = 226,
        OFS_EMAIL_FROM = 230,
        OFS_DOCNAME = 340,
        OFS_MSG_FLAGS = 472,
        OFS_MSG_CONFIRM_FLAGS = 476
    };
    static constexpr int DOCNAME_WIDTH = 132;

    CDssHeader5();
    CDssHeader5(const CDssHeader5&) = default;
    CDssHeader5& operator=(const CDssHeader5&) = default;
    // Copies another block's data and number instead of resetting.
    explicit CDssHeader5(const CDssBlockBase& other);
    static bool CheckTag(const uint8_t* bytes) { return MatchesTag(bytes, TAG); }
    using CDssTaggedBlock::CheckTag;
    void Reset() override;

    QString GetEmailAddressFrom() const { return GetText(OFS_EMAIL_FROM, 110); }
    QString SetEmailAddressFrom(const QString& s) { return SetText(OFS_EMAIL_FROM, 110, s); }
};
