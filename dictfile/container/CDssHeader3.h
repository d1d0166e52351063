/*
 * Gives access to header block 3 and ties the dictation UUID to reading and writing. Text fields
 * go through the base class's helpers at fixed offsets. The UUID can be made when asked for, after
 * a read if the caller wants it, and through the hook that precedes a write.
 */
#pragma once
// Header block 3: the dictation UUID, speech recognition, player positions, e-mail address, alarm and
// the long form of instruction marks 0..15.
#include "CDssTaggedBlock.h"

class CDssHeader3 : public CDssTaggedBlock
{
public:
    static constexpr const char* TAG = "HL___9607_000000";
    enum Offset {
        // The 36 characters of a UUID in its usual hyphenated form fill the field completely: 16 +
        // 36 = 52, the next offset.
        OFS_UUID = 16,
        OFS_EXT_SPEECH = 52,
        OFS_SPEECH_ID = 68,
        OFS_LAST_POSITION = 84,
        OFS_SEL_START = 88,
        OFS_SEL_END = 92,
        OFS_EMAIL = 96,
        // Eight characters, unlike the six-character dates of blocks 1 and 2, so the texts are not
        // interchangeable.
        OFS_ALARM_DATE = 206,
        OFS_ALARM_TIME = 214,
        OFS_FRAME_COUNT = 220,
        OFS_MARKS_LONG = 224
    };

    CDssHeader3();
    CDssHeader3(const CDssHeader3&) = default;
    CDssHeader3& operator=(const CDssHeader3&) = default;
    static bool CheckTag(const uint8_t* bytes) { return MatchesTag(bytes, TAG); }
    using CDssTaggedBlock::CheckTag;
    void Reset() override;
    // flag true: a UUID is made after the read when the field is empty.
    int ReadAndCheck(CBlockFile& file, int& blockNo, bool flag = false) override;

    QString GetUuid() const { return GetText(OFS_UUID, 36); }
    QString SetUuid(const QString& s) { return SetText(OFS_UUID, 36, s); }
    void MakeUuid(bool force);
    void EnsureUuid() { MakeUuid(false); }
    void RenewUuid() { MakeUuid(true); }

    QString GetExternalSpeechRecognition() const { return GetText(OFS_EXT_SPEECH, 16); }
    QString SetExternalSpeechRecognition(const QString& s) { return SetText(OFS_EXT_SPEECH, 16, s); }
    QString GetSpeechRecognitionId() const { return GetText(OFS_SPEECH_ID, 16); }
    QString SetSpeechRecognitionId(const QString& s) { return SetText(OFS_SPEECH_ID, 16, s); }
    QString GetEmailAddress() const { return GetText(OFS_EMAIL, 110); }
    QString SetEmailAddress(const QString& s) { return SetText(OFS_EMAIL, 110, s); }
    QString GetAlarmDateText() const { return GetText(OFS_ALARM_DATE, 8); }
    QString SetAlarmDateText(const QString& s) { return SetText(OFS_ALARM_DATE, 8, s); }
    QString GetAlarmTimeText() const { return GetText(OFS_ALARM_TIME, 6); }
    QString SetAlarmTimeText(const QString& s) { return SetText(OFS_ALARM_TIME, 6, s); }

protected:
    // Uses the unforced form, so that storing a dictation does not ask for a new identity as
    // RenewUuid does.
    void BeforeWrite() override { EnsureUuid(); }
};
