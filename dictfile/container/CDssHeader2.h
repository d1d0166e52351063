/*
 * Gives named access to the fields of header block 2, nearly all of them fixed-width text. The
 * accessors pair an offset with a width and leave the reading and writing to the base class's text
 * helpers. An offset and the width used with it have to be changed together, because neighbouring
 * fields mostly touch. Some fields have an offset but no accessor here, among them the access
 * level, the mark lengths and the password.
 */
#pragma once
// Header block 2: device, subject, routing, dates, access level, first half of the document name and
// the dictation password field. Always block number 1.
#include "CDssTaggedBlock.h"

class CDssHeader2 : public CDssTaggedBlock
{
public:
    // Sixteen characters, the length of tag that precedes the data of a tagged block; the first
    // field with an offset here begins at 20.
    static constexpr const char* TAG = "HL/PH9607_000000";
    enum Offset {
        OFS_VERSION_ID = 20,
        OFS_BUILD_ID = 24,
        OFS_SERIAL = 28,
        OFS_DEVICE_ID = 40,
        OFS_THEME = 52,
        OFS_WORKTYPE = 84,
        OFS_GROUP = 116,
        // The field spans 18 bytes up to 166, but its accessors use 16, so bytes 164 and 165 stay
        // outside them.
        OFS_NOREF = 148,
        OFS_TERMIN_DATE = 166,
        OFS_TERMIN_TIME = 172,
        OFS_TRANSCRIBED_DATE = 178,
        OFS_TRANSCRIBED_TIME = 184,
        OFS_DEPARTMENT = 190,
        OFS_ACCESS_LEVEL = 222,
        OFS_MAX_PRIORITY = 224,
        OFS_MARK_LENGTHS = 226,
        OFS_DOCNAME = 290,
        OFS_CARRIED_WORD = 418,
        OFS_RECEIVED_DATE = 420,
        OFS_RECEIVED_TIME = 426,
        OFS_PWD_MARKER = 432,
        OFS_PWD_LENGTH = 433,
        OFS_PWD_DATA = 434
    };
    // 290 + 128 = 418, exactly where the carried word begins, so the name has no spare byte after
    // it.
    static constexpr int DOCNAME_WIDTH = 128;
    // Version text of the library that stamps new headers.
    static constexpr const char* LIBRARY_VERSION = "4.8.2011.1027";

    CDssHeader2();
    CDssHeader2(const CDssHeader2&) = default;
    CDssHeader2& operator=(const CDssHeader2&) = default;
    // Tests raw bytes before any object exists. Declaring this overload hides the inherited
    // CheckTag, which the using-declaration below makes visible again.
    static bool CheckTag(const uint8_t* bytes) { return MatchesTag(bytes, TAG); }
    using CDssTaggedBlock::CheckTag;
    void Reset() override;

private:
    // Private and explicit, so only the class itself can pick it and no int turns into a header by
    // conversion.
    explicit CDssHeader2(int); // builds the defaults field by field

public:
    QString GetVersionId() const { return GetText(OFS_VERSION_ID, 4); }
    QString SetVersionId(const QString& s) { return SetText(OFS_VERSION_ID, 4, s); }
    QString GetBuildId() const { return GetText(OFS_BUILD_ID, 4); }
    QString SetBuildId(const QString& s) { return SetText(OFS_BUILD_ID, 4, s); }
    QString GetDeviceSerialNumber() const { return GetText(OFS_SERIAL, 12); }
    QString SetDeviceSerialNumber(const QString& s) { return SetText(OFS_SERIAL, 12, s); }
    QString GetDeviceId() const { return GetText(OFS_DEVICE_ID, 12); }
    QString SetDeviceId(const QString& s) { return SetText(OFS_DEVICE_ID, 12, s); }
    QString GetTheme() const { return GetText(OFS_THEME, 32); }
    QString SetTheme(const QString& s) { return SetText(OFS_THEME, 32, s); }
    QString GetWorkType() const { return GetText(OFS_WORKTYPE, 32); }
    QString SetWorkType(const QString& s) { return SetText(OFS_WORKTYPE, 32, s); }
    QString GetGroup() const { return GetText(OFS_GROUP, 32); }
    QString SetGroup(const QString& s) { return SetText(OFS_GROUP, 32, s); }
    QString GetNoRef() const { return GetText(OFS_NOREF, 16); }
    QString SetNoRef(const QString& s) { return SetText(OFS_NOREF, 16, s); }
    // The due and transcription dates can only be read here; CDssHeader takes a due time through
    // SetTerminTime.
    QString GetTerminDateText() const { return GetText(OFS_TERMIN_DATE, 6); }
    QString GetTerminTimeText() const { return GetText(OFS_TERMIN_TIME, 6); }
    QString GetTranscriptionFinishedDateText() const { return GetText(OFS_TRANSCRIBED_DATE, 6); }
    QString GetTranscriptionFinishedTimeText() const { return GetText(OFS_TRANSCRIBED_TIME, 6); }
    QString GetReceivedDate() const { return GetText(OFS_RECEIVED_DATE, 6); }
    QString SetReceivedDate(const QString& s) { return SetText(OFS_RECEIVED_DATE, 6, s); }
    QString GetReceivedTime() const { return GetText(OFS_RECEIVED_TIME, 6); }
    QString SetReceivedTime(const QString& s) { return SetText(OFS_RECEIVED_TIME, 6, s); }
    QString GetDepartment() const { return GetText(OFS_DEPARTMENT, 32); }
    QString SetDepartment(const QString& s) { return SetText(OFS_DEPARTMENT, 32, s); }
};
