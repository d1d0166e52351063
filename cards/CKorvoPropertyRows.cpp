// The rows of the device property table, in their lookup order: the first row that matches wins,
// and the rows of one key stand together. Everything here is constant data, built at compile time.
#include "cards/CKorvoProperties.h"

#include <iterator>

namespace {

using namespace KorvoProperty;

constexpr KorvoDefault B(bool value)
{
    return KorvoDefault::Boolean(value);
}
// The default is stored as given and is not checked against the size beside it. VOLUME, for
// example, has a default of 7 and a size of 10, FOLLOW_DICT has 300 and 5940. A size of 0 also
// stands beside larger defaults, such as 100 for FASTPLAY, so it must not be taken for a maximum
// of 0. When UnpackNumeric falls back on the default it returns this number whole, without
// applying the row's mask, so the default of a masked row must be given already moved down to bit
// 0.
constexpr KorvoDefault I(qint32 value)
{
    return KorvoDefault::Integer(value);
}
// Pass a string literal: the table is constinit, so each pointer must be a constant that stays
// valid for the whole run. The bytes are Windows-1252. The one character outside ASCII, in
// NR_CHARSET, is written as an escape and so does not depend on the encoding of the source. The
// literal is split right after it because a hex escape takes in every hex digit that follows;
// without the split, a later edit that puts a digit or a letter from A to F there would alter or
// break the escape.
constexpr KorvoDefault T(const char* text)
{
    return KorvoDefault::Text(text);
}
// Rows without a default value share this constant. It is not the same as T(""), which is a text
// that happens to be empty. The type 15 rows use it, and these are the same five properties that
// s_Requirements lists as needing another one: PWD_DEFAULT1, SIM_PIN1, SIM_PUK1, GPRS_PWD1 and
// SMTP_PWD1. CODECS, F_COUNTRIES, F_DEV_MODE and F_CODECS use it as well. Reading a number for
// such a row from text without digits goes through the conversion of this default, and
// UnpackNumeric throws if that conversion reports an error.
constexpr KorvoDefault None = KorvoDefault::None();

// id, section, key, field, type, default, size (-1 read-only), user-specific, display name, presentation.
constexpr CKorvoProperty Row(quint32 id, const char* section, const char* key, qint32 field, qint32 type,
    KorvoDefault value, qint32 size, int user, quint32 uiName, qint32 valueType)
{
    // Field and type arrive as plain integers and become enums only here, so two swapped columns
    // would still compile. The size decides about writing: -1 gives Write() false and Size() 0,
    // while 0 leaves the row writable. APOFF with -1 is thus read-only, STANDBY with 0 is not.
    // Bits 24 to 31 of an id hold the user index: 0x01040032 is id 0x40032 for user 1, which Get
    // finds with user 1, while without a user it finds NRSEL. Key lookups ignore the section, so a
    // key and field pair must be unique across sections.
    return CKorvoProperty(KorvoPropertyEnum(qint32(id)), section, key, IniValueFields(field), KorvoPropertyType(type),
        value, true, size, user != 0, uiName, KorvoValueType(valueType));
}

// An access flag of section "SILENT": sub-field 1 is the low nibble, sub-field 2 the high one.
constexpr CKorvoProperty Access(
    const char* key, quint32 base, int subField, bool value, int user, quint32 uiName, qint32 valueType)
{
    // The sub-field goes into the id from bit 20 up: base 0x7f gives 0x10007f for the low nibble
    // and 0x20007f for the high one, the ids that s_Substitutions names. Both rows share one
    // stored number, so a flag has to be written through PackNumeric, which keeps the other
    // nibble. With 1 stored, setting the high flag to 1 gives 0x11, or 17. A sub-field other than
    // 1 gets the high mask. Where a pair has a display-name id other than 0, a lookup by section
    // and that id returns the low row, which comes first.
    return Row(base + quint32(subField) * 0x100000u, "SILENT", key, subField == 1 ? LowNibble : HighNibble, TypeOnOff,
        B(value), 0, user, uiName, valueType);
}

// A capability of section "FEATURE": whole value, read-only.
constexpr CKorvoProperty Feature(quint32 id, const char* key, qint32 type, KorvoDefault value, quint32 uiName)
{
    // Unlike Access, this does not build the id: the caller must write it with 0x10000 already
    // set, as in 0x10067 for F_BACKUP beside 0x67 for the setting BACKUP. Without that bit the id
    // could equal that of a setting, and because the first match wins, the later row here would
    // never be found by id. Many capabilities have display-name id 0, so a lookup by "FEATURE" and
    // 0 returns just the first of them, F_VERSION; the others have to be looked up by key or id.
    return Row(id, "FEATURE", key, WholeValue, type, value, -1, 0, uiName, 0);
}

// Such a row can be found by id but not by key or section, since those lookups turn an empty text
// away at once; IsSpecial() is true for it. s_Substitutions names the keyed row that stands in for
// it: 0x16 goes to EXTMEMORY, 0x26 to LIGHT, 0x46 to ID_DISPLAY, and 0x100046 and 0x200046 to the
// two nibbles of A_ID_DISPLAY. 0x4002e has no entry there. A new row of this kind needs its own
// substitution if its value is to be kept in the configuration file.
constexpr CKorvoProperty Unkeyed(
    quint32 id, qint32 field, qint32 type, KorvoDefault value, qint32 size, int user, quint32 uiName, qint32 valueType)
{
    // Section and key are empty strings, not null pointers, because the scans hand each row's text
    // to equalsIgnoringCase, which reads it without a null check. A null here would break the
    // lookup of quite different keys as soon as a scan compared this row. The field still counts:
    // with 15 or 240 the row covers the same nibble as its substitute. The mask 240 has four
    // trailing zero bits, so UnpackNumeric moves a stored 16 down to 1, while a stored 15 gives 0.
    return Row(id, "", "", field, type, value, size, user, uiName, valueType);
}

} // namespace

// One line per access key: both nibbles, or the high nibble alone.
#define KORVO_ACCESS_PAIR(key, base, low, high, user, ui, vt)                                                          \
    Access(key, base, 1, low, user, ui, vt), Access(key, base, 2, high, user, ui, vt)
// These are macros because one pair line has to yield two array elements separated by a comma,
// which a function returning one row cannot do. In this form no row describes the low nibble, so
// Get with the key and the low field returns the terminator, while GetNext with field 0 starts at
// the high row. PackNumeric leaves the low bits of the stored number as they were. The rows built
// this way all pass 0 for user. Changing a key from one form to the other changes s_NumProperties
// by one.
#define KORVO_ACCESS_HIGH(key, base, high, user, ui, vt) Access(key, base, 2, high, user, ui, vt)

// clang-format off
constinit const CKorvoProperty CKorvoProperties::s_Properties[] = {
    // Settings.
    Row(0x1, "DEVICE", "VERSION", -1, 10, T(""), -1, 0, 0, 0),
    Row(0x100001, "DEVICE", "VERSION", 1, 10, T(""), -1, 0, 0, 0),
    Row(0x200001, "DEVICE", "VERSION", 2, 10, T(""), -1, 0, 0, 0),
    Row(0x300001, "DEVICE", "VERSION", 3, 10, T(""), -1, 0, 0, 0),
    Row(0x400001, "DEVICE", "VERSION", 4, 10, T(""), -1, 0, 0, 0),
    Row(0x500001, "DEVICE", "VERSION", 5, 10, T(""), -1, 0, 0, 0),
    Row(0x2, "DEVICE", "SERIALBARCODE", -1, 3, T(""), -1, 0, 0, 0),
    Row(0x3, "DEVICE", "SERIALPCB", -1, 3, T(""), -1, 0, 0, 0),
    Row(0x4, "DEVICE", "PIN_PUK", -1, 1, B(false), 0, 0, 14188, 3),
    Row(0x8, "DEVICE", "USBCONNECT", -1, 1, B(false), 0, 1, 14116, 0),
    Row(0xb, "DEVICE", "AUTHORVIEW", -1, 2, I(1), 0, 1, 14194, 3),
    Row(0xc, "DEVICE", "LOGOVIEW", -1, 2, I(1), 0, 1, 14196, 3),
    Row(0xd, "DEVICE", "APOFF", -1, 2, I(30), -1, 0, 14108, 0),
    Row(0xe, "DEVICE", "STANDBY", -1, 2, I(5), 0, 1, 14110, 0),
    Row(0xf, "DEVICE", "ACCUSTATE", -1, 2, I(0), -1, 0, 14174, 0),
    Row(0x10, "DEVICE", "CLOCKVIEW", -1, 1, B(true), 0, 1, 14190, 3),
    Row(0x12, "DEVICE", "CLOCKSYNC", -1, 1, B(false), 0, 0, 0, 0),
    Row(0x13, "DEVICE", "COUNTRY", -1, 8, I(9), 0, 1, 14124, 3),
    Row(0x14, "DEVICE", "FOLDER", -1, 11, I(0), 0, 1, 14152, 3),
    Row(0x15, "DEVICE", "DICTNUMBERVIEW", -1, 1, B(true), 0, 1, 14192, 3),
    Row(0x17, "SILENT", "EDITSTART", -1, 1, B(false), 0, 0, 14214, 0),
    Row(0x18, "DEVICE", "FASTPLAY", -1, 2, I(100), 0, 1, 14164, 0),
    Row(0x19, "DEVICE", "INDEXPLAY", -1, 1, B(false), 0, 1, 14166, 0),
    Row(0x1a, "DEVICE", "RESETCOUNTER", -1, 2, I(0), 0, 0, 14170, 3),
    Row(0x1c, "DEVICE", "ASKFORMAT", -1, 2, I(50), 0, 0, 14202, 0),
    Row(0x1e, "DEVICE", "CONFERENCE", -1, 6, I(0), 0, 1, 14104, 0),
    Row(0x1f, "DEVICE", "CONFERENCEUSBAUDIO", -1, 6, I(0), 0, 1, 14106, 0),
    Row(0x20, "DEVICE", "VOLUME", -1, 2, I(7), 10, 1, 14126, 0),
    Row(0x21, "DEVICE", "MICVOLUME", -1, 2, I(100), 255, 0, 0, 0),
    Row(0x22, "DEVICE", "MIXER", -1, 2, I(0), 0, 1, 14176, 0),
    Row(0x23, "SILENT", "DSCONNECT", -1, 1, B(false), 0, 0, 14212, 0),
    Row(0x24, "DEVICE", "SPEAKER", -1, 1, B(true), 0, 1, 14172, 0),
    Row(0x25, "DEVICE", "TRANSCRIPTION", -1, 1, B(false), 0, 1, 14168, 3),
    Row(0x27, "DEVICE", "LIGHT_TIME", -1, 2, I(15), 0, 1, 14150, 0),
    Row(0x28, "DEVICE", "LIGHT_DIM", -1, 7, I(1), 0, 1, 14183, 3),
    Row(0x29, "DEVICE", "ACKBEEP", -1, 1, B(true), 0, 1, 14162, 1),
    Row(0x2a, "DEVICE", "WARNBEEP", -1, 1, B(true), 0, 1, 14160, 3),
    Row(0x2b, "DEVICE", "FFWFRSOUND", -1, 1, B(true), 0, 0, 14198, 0),
    Row(0x2c, "SILENT", "MICMUTE", -1, 1, B(false), 0, 1, 14216, 4),
    Row(0x2e, "DEVICE", "AUMODE", -1, 4, I(2), -1, 0, 14128, 0),
    Row(0x2002e, "SILENT", "HEAD_AUMODE", -1, 3, T(""), 16, 1, 14218, 4),
    Row(0x2f, "DEVICE", "TPMODE", -1, 4, I(2), 0, 1, 14130, 3),
    Row(0x2002f, "SILENT", "HEAD_TPMODE", -1, 3, T(""), 16, 1, 14220, 4),
    Row(0x30, "DEVICE", "WTMODE", -1, 4, I(2), 0, 1, 14132, 3),
    Row(0x20030, "SILENT", "HEAD_WTMODE", -1, 3, T(""), 16, 1, 14222, 4),
    Row(0x31, "DEVICE", "GRMODE", -1, 4, I(2), 0, 1, 14134, 3),
    Row(0x20031, "SILENT", "HEAD_GRMODE", -1, 3, T(""), 16, 1, 14224, 4),
    Row(0x32, "DEVICE", "NRMODE", -1, 4, I(2), 0, 1, 14136, 0),
    Row(0x34, "DEVICE", "DSS", -1, 12, I(1), 0, 1, 14184, 3),
    Row(0x35, "DEVICE", "CODER", -1, 13, I(12), 0, 1, 14180, 0),
    Row(0x36, "DEVICE", "REC_CRYPT", -1, 5, I(0), 0, 1, 14182, 3),
    Row(0x37, "DEVICE", "PWD_DEFAULT1", -1, 15, None, 0, 1, 0, 0),
    Row(0x39, "DEVICE", "PRIO", -1, 2, I(16), 16, 1, 0, 0),
    Row(0x3a, "DEVICE", "PRMODE", -1, 1, B(true), 0, 1, 14146, 3),
    Row(0x3b, "DEVICE", "VA", -1, 1, B(false), 0, 1, 14100, 3),
    Row(0x3c, "DEVICE", "SC", -1, 1, B(false), -1, 0, 0, 0),
    Row(0x3d, "DEVICE", "DATALIST", -1, 1, B(true), 0, 1, 14154, 3),
    Row(0x3e, "DEVICE", "DICTDATA", -1, 1, B(true), 0, 1, 14156, 0),
    Row(0x40, "SILENT", "INSERT", -1, 1, B(true), 0, 1, 0, 0),
    Row(0x41, "SILENT", "OVERWRITE", -1, 1, B(false), 0, 1, 0, 0),
    Row(0x42, "SILENT", "APPEND", -1, 1, B(true), 0, 1, 0, 0),
    Row(0x44, "DEVICE", "FOLLOW_DICT", -1, 2, I(300), 5940, 1, 14186, 3),
    Row(0x45, "DEVICE", "IDREADER", -1, 1, B(true), 0, 1, 14158, 0),
    Row(0x48, "DEVICE", "ACCU", -1, 5, I(2), 0, 0, 14193, 3),
    Row(0x49, "DEVICE", "SUBFOLDER", -1, 2, I(0), 0, 0, 14153, 0),
    Row(0x4a, "DEVICE", "EXTMEMORY", -1, 5, I(2), 0, 0, 14200, 0),
    Row(0x4b, "DEVICE", "SHORTRWD", -1, 2, I(0), 0, 1, 0, 0),
    Row(0x4c, "DEVICE", "WIND", -1, 2, I(100), 0, 1, 0, 0),
    Row(0x2004d, "SILENT", "HEAD_RCMODE", -1, 3, T(""), 16, 1, 0, 0),
    Row(0x4e, "TRANSFER", "SIM_PIN1", -1, 15, None, 8, 1, 0, 0),
    Row(0x4f, "TRANSFER", "SIM_PUK1", -1, 15, None, 8, 1, 0, 0),
    Row(0x50, "TRANSFER", "APN", -1, 3, T(""), 255, 1, 0, 0),
    Row(0x51, "TRANSFER", "GPRS_USERID", -1, 3, T(""), 30, 1, 0, 0),
    Row(0x52, "TRANSFER", "GPRS_PWD1", -1, 15, None, 30, 1, 0, 0),
    Row(0x53, "TRANSFER", "SMTP_HOST", -1, 3, T(""), 255, 1, 0, 0),
    Row(0x54, "TRANSFER", "SMTP_PORT", -1, 2, I(0), 65535, 1, 0, 0),
    Row(0x55, "TRANSFER", "SMTP_DOMAIN", -1, 3, T(""), 30, 1, 0, 0),
    Row(0x56, "TRANSFER", "SMTP_USER", -1, 3, T(""), 30, 1, 0, 0),
    Row(0x57, "TRANSFER", "SMTP_PWD1", -1, 15, None, 30, 1, 0, 0),
    Row(0x58, "TRANSFER", "SMTP_ADDR", -1, 3, T(""), 320, 1, 0, 0),
    Row(0x59, "TRANSFER", "SMTP_NAME", -1, 3, T(""), 64, 1, 0, 0),
    Row(0x5a, "TRANSFER", "SMTP_SUBJECT", -1, 3, T(""), 64, 1, 0, 0),
    Row(0x5b, "TRANSFER", "SMTP_BODY", -1, 3, T(""), 1024, 1, 0, 0),
    Row(0x5c, "TRANSFER", "SMTP_SIGNATUR", -1, 3, T(""), 255, 1, 0, 0),
    Row(0x5d, "DEVICE", "DEV_MODE", -1, 17, I(0), 0, 0, 0, 0),
    Row(0x5f, "DEVICE", "BT", -1, 1, B(false), 0, 1, 0, 0),
    Row(0x62, "DEVICE", "SLIDERICONVIEW", -1, 1, B(true), 0, 1, 0, 0),
    Row(0x63, "DEVICE", "STATUSVIEW", -1, 1, B(false), 0, 1, 0, 0),
    Row(0x64, "DEVICE", "PEEKVIEW", -1, 16, I(1), 0, 1, 0, 0),
    Row(0x65, "DEVICE", "DATE_TIME", -1, 19, I(0), 0, 1, 0, 0),
    Row(0x67, "DEVICE", "BACKUP", -1, 1, B(false), 0, 0, 0, 0),
    Row(0x68, "SILENT", "EDITSTARTPAGE", -1, 20, I(0), 0, 1, 0, 0),
    Row(0x6a, "DEVICE", "LIGHT", -1, 5, I(2), 0, 1, 0, 0),
    Row(0x6b, "DEVICE", "BUTTONBEEP", -1, 1, B(true), 0, 1, 0, 0),
    Row(0x6c, "DEVICE", "NOSENDBEEP", -1, 2, I(720), 5940, 1, 0, 0),
    Row(0x6d, "DEVICE", "MESSAGEBEEP", -1, 1, B(true), 0, 1, 0, 0),
    Row(0x6e, "DEVICE", "EVENTBEEP", -1, 1, B(true), 0, 1, 0, 0),
    Row(0x6f, "DEVICE", "REPEATBEEPTIME", -1, 2, I(15), 1440, 1, 0, 0),
    Row(0x70, "DEVICE", "CTMODE", -1, 4, I(2), 0, 1, 0, 0),
    Row(0x20070, "SILENT", "HEAD_CTMODE", -1, 3, T(""), 16, 1, 0, 0),
    Row(0x71, "DEVICE", "NR_PREFIX_USE", -1, 1, B(true), 0, 1, 0, 0),
    Row(0x72, "SILENT", "NR_PREFIX", -1, 3, T(""), 8, 1, 0, 0),
    Row(0x73, "SILENT", "NR_CHARSET", -1, 3, T("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz123()!?456*-+:789/#\xA7" "&_0 .,"), 0, 1, 0, 0),
    Row(0x74, "DEVICE", "CODECS", -1, 22, None, 0, 1, 0, 0),
    Row(0x40074, "DEVICE", "CODEC", -1, 21, I(1), 0, 1, 0, 0),
    Row(0x75, "DEVICE", "WAV_CODER", -1, 23, I(12), 0, 1, 0, 0),
    Row(0x76, "DEVICE", "MP3_CODER", -1, 24, I(12), 0, 1, 0, 0),
    Row(0x77, "DEVICE", "CHANNELS", -1, 2, I(1), 0, 1, 0, 0),
    Row(0x78, "DEVICE", "WAV_CHANNELS", -1, 2, I(1), 0, 1, 0, 0),
    Row(0x79, "DEVICE", "MP3_CHANNELS", -1, 2, I(1), 0, 1, 0, 0),
    Row(0x7a, "DEVICE", "ENCRYPTION", -1, 2, I(1), 0, 1, 0, 0),
    Row(0x7b, "DEVICE", "EOL", -1, 5, I(0), 0, 1, 0, 0),
    Row(0x7d, "DEVICE", "RECOGNITION", -1, 1, B(true), 0, 1, 0, 0),
    Row(0x7e, "DEVICE", "OVERLAP", -1, 2, I(0), 120, 1, 0, 0),
    Row(0x7f, "DEVICE", "ID_DISPLAY", -1, 2, I(0), 128, 1, 0, 0),
    Row(0x80, "DEVICE", "FINDGAP", -1, 1, B(false), 0, 0, 0, 0),
    Row(0x81, "TRANSFER", "MAX_EMAIL", -1, 2, I(15), 2048, 1, 0, 0),
    Row(0x86, "DEVICE", "BT_ID", -1, 3, T(""), 32, 1, 0, 0),
    Row(0x87, "DEVICE", "MSGMODE", -1, 5, I(0), 0, 1, 0, 0),
    Row(0x88, "DEVICE", "MESSAGING", -1, 2, I(4), 0, 1, 0, 0),
    Row(0x89, "DEVICE", "OKBUTTON", -1, 1, B(false), 0, 1, 0, 0),
    Row(0x8c, "DEVICE", "USB_SPEED", -1, 2, I(1), 0, 1, 0, 0),
    Row(0x8d, "DEVICE", "DISPLAY_ROTATION", -1, 1, B(false), 0, 1, 0, 0),
    Row(0x8e, "DEVICE", "ID_DISPLAY_ON", -1, 1, B(false), 0, 1, 0, 0),
    Row(0x8f, "DEVICE", "NOTICEBEEP", -1, 1, B(true), 0, 1, 0, 0),
    Row(0x90, "DEVICE", "PLAYBACKENDBEEP", -1, 1, B(true), 0, 1, 0, 0),
    Row(0x91, "DEVICE", "MP3_DATARATE", -1, 25, I(64), 0, 1, 0, 0),

    // Access flags: the low nibble (sub-field 1) and the high nibble (sub-field 2) of one value.
    KORVO_ACCESS_HIGH("A_PIN_PUK", 0x4, true, 0, 14188, 3),
    KORVO_ACCESS_PAIR("A_PIN_CHANGE", 0x5, false, true, 1, 14258, 2),
    KORVO_ACCESS_PAIR("A_USBCONNECT", 0x8, true, true, 0, 0, 0),
    KORVO_ACCESS_HIGH("A_AUTHORVIEW", 0xb, true, 0, 14194, 3),
    KORVO_ACCESS_HIGH("A_LOGOVIEW", 0xc, true, 0, 14196, 3),
    KORVO_ACCESS_PAIR("A_STANDBY", 0xe, true, true, 0, 0, 0),
    KORVO_ACCESS_PAIR("A_CLOCKVIEW", 0x10, true, true, 1, 14190, 3),
    KORVO_ACCESS_PAIR("A_CLOCKSET", 0x11, true, true, 0, 0, 0),
    KORVO_ACCESS_PAIR("A_COUNTRY", 0x13, true, true, 1, 14124, 3),
    KORVO_ACCESS_PAIR("A_FOLDER", 0x14, true, true, 1, 14152, 3),
    KORVO_ACCESS_PAIR("A_DICTNUMBERVIEW", 0x15, true, true, 1, 14192, 3),
    KORVO_ACCESS_PAIR("A_INDEX", 0x19, true, true, 1, 14246, 2),
    KORVO_ACCESS_PAIR("A_RESETCOUNT", 0x1a, true, true, 0, 14170, 3),
    KORVO_ACCESS_PAIR("A_FORMATTING", 0x1b, true, true, 1, 14286, 2),
    KORVO_ACCESS_PAIR("A_RESET_ALL", 0x1d, true, true, 1, 14262, 2),
    KORVO_ACCESS_PAIR("A_CONFERENCE", 0x1e, true, true, 0, 0, 0),
    KORVO_ACCESS_PAIR("A_SPEAKER", 0x24, true, true, 0, 0, 0),
    KORVO_ACCESS_PAIR("A_TRANSCRIBE", 0x25, true, true, 1, 14168, 3),
    KORVO_ACCESS_PAIR("A_LIGHT_DIM", 0x28, true, true, 1, 0, 0),
    KORVO_ACCESS_PAIR("A_BEEP", 0x29, true, true, 1, 0, 0),
    KORVO_ACCESS_PAIR("A_WARNBEEP", 0x2a, true, true, 1, 0, 0),
    KORVO_ACCESS_PAIR("A_FFWFRSOUND", 0x2b, true, true, 0, 0, 0),
    KORVO_ACCESS_HIGH("A_MICMUTE", 0x2c, true, 0, 14217, 4),
    KORVO_ACCESS_PAIR("A_WORKFLOW", 0x2d, true, true, 1, 14230, 2),
    KORVO_ACCESS_HIGH("A_HEAD_AUMODE", 0x2002e, true, 0, 14219, 4),
    KORVO_ACCESS_PAIR("A_TPMODE", 0x2f, true, true, 1, 14130, 3),
    KORVO_ACCESS_HIGH("A_HEAD_TPMODE", 0x2002f, true, 0, 14221, 4),
    KORVO_ACCESS_PAIR("A_WTMODE", 0x30, true, true, 1, 14132, 3),
    KORVO_ACCESS_HIGH("A_HEAD_WTMODE", 0x20030, true, 0, 14223, 4),
    KORVO_ACCESS_PAIR("A_GRMODE", 0x31, true, true, 1, 14134, 3),
    KORVO_ACCESS_HIGH("A_HEAD_GRMODE", 0x20031, true, 0, 14225, 4),
    KORVO_ACCESS_PAIR("A_NRMODE", 0x32, true, true, 1, 0, 0),
    KORVO_ACCESS_PAIR("A_INFO", 0x33, true, true, 1, 14248, 2),
    KORVO_ACCESS_PAIR("A_DSS", 0x34, true, true, 1, 14184, 3),
    KORVO_ACCESS_PAIR("A_CODER", 0x35, true, true, 0, 0, 0),
    KORVO_ACCESS_PAIR("A_REC_CRYPT", 0x36, true, true, 1, 14182, 3),
    KORVO_ACCESS_PAIR("A_POSTPONED", 0x38, false, false, 1, 14324, 2),
    KORVO_ACCESS_PAIR("A_PRMODE", 0x3a, true, true, 1, 14146, 3),
    KORVO_ACCESS_PAIR("A_VAMODE", 0x3b, true, true, 1, 14100, 3),
    KORVO_ACCESS_PAIR("A_DATALIST", 0x3d, true, true, 1, 14154, 3),
    KORVO_ACCESS_PAIR("A_DELETE", 0x3f, true, true, 1, 14284, 2),
    KORVO_ACCESS_PAIR("A_INSERT", 0x40, true, true, 1, 0, 0),
    KORVO_ACCESS_PAIR("A_OVERWRITE", 0x41, true, false, 1, 0, 0),
    KORVO_ACCESS_PAIR("A_APPEND", 0x42, true, true, 1, 0, 0),
    KORVO_ACCESS_PAIR("A_FOLLOW_DICT", 0x44, true, true, 1, 14186, 3),
    KORVO_ACCESS_PAIR("A_IDREADER", 0x45, true, true, 0, 0, 0),
    KORVO_ACCESS_PAIR("A_ACCU", 0x48, true, true, 0, 14193, 3),
    KORVO_ACCESS_PAIR("A_SUBFOLDER", 0x49, true, true, 0, 0, 0),
    KORVO_ACCESS_HIGH("A_EXTMEMORY", 0x4a, true, 0, 0, 0),
    KORVO_ACCESS_PAIR("A_SHORTRWD", 0x4b, true, true, 0, 0, 0),
    KORVO_ACCESS_PAIR("A_WIND", 0x4c, true, true, 0, 0, 0),
    KORVO_ACCESS_HIGH("A_HEAD_RCMODE", 0x2004d, true, 0, 0, 0),
    KORVO_ACCESS_PAIR("A_DEV_MODE", 0x5d, true, true, 0, 0, 0),
    KORVO_ACCESS_PAIR("A_USB", 0x5e, true, true, 0, 0, 0),
    KORVO_ACCESS_PAIR("A_BT", 0x5f, true, true, 1, 0, 0),
    KORVO_ACCESS_PAIR("A_DETAILS", 0x60, true, true, 1, 0, 0),
    KORVO_ACCESS_PAIR("A_SLIDERSETTINGS", 0x61, true, true, 0, 0, 0),
    KORVO_ACCESS_PAIR("A_SLIDERICONVIEW", 0x62, true, true, 1, 0, 0),
    KORVO_ACCESS_PAIR("A_STATUSVIEW", 0x63, true, true, 1, 0, 0),
    KORVO_ACCESS_PAIR("A_PEEKVIEW", 0x64, true, true, 1, 0, 0),
    KORVO_ACCESS_HIGH("A_BACKUP", 0x67, true, 0, 0, 0),
    KORVO_ACCESS_PAIR("A_RESET", 0x69, true, true, 0, 0, 0),
    KORVO_ACCESS_PAIR("A_LIGHT", 0x6a, true, true, 0, 0, 0),
    KORVO_ACCESS_PAIR("A_BUTTONBEEP", 0x6b, true, true, 1, 0, 0),
    KORVO_ACCESS_PAIR("A_NOSENDBEEP", 0x6c, true, true, 1, 0, 0),
    KORVO_ACCESS_PAIR("A_MESSAGEBEEP", 0x6d, true, true, 1, 0, 0),
    KORVO_ACCESS_PAIR("A_EVENTBEEP", 0x6e, true, true, 1, 0, 0),
    KORVO_ACCESS_PAIR("A_CTMODE", 0x70, true, true, 1, 0, 0),
    KORVO_ACCESS_HIGH("A_HEAD_CTMODE", 0x20070, true, 0, 0, 0),
    KORVO_ACCESS_PAIR("A_NR_PREFIX_USE", 0x71, true, true, 1, 0, 0),
    KORVO_ACCESS_PAIR("A_CODECS", 0x74, true, true, 1, 0, 0),
    KORVO_ACCESS_PAIR("A_WAV_CODER", 0x75, true, true, 0, 0, 0),
    KORVO_ACCESS_PAIR("A_MP3_CODER", 0x76, true, true, 0, 0, 0),
    KORVO_ACCESS_PAIR("A_WAV_CHANNELS", 0x78, true, true, 0, 0, 0),
    KORVO_ACCESS_PAIR("A_MP3_CHANNELS", 0x79, true, true, 0, 0, 0),
    KORVO_ACCESS_PAIR("A_ENCRYPTION", 0x7a, true, true, 1, 0, 0),
    KORVO_ACCESS_HIGH("A_EOL", 0x7b, true, 0, 0, 0),
    KORVO_ACCESS_PAIR("A_PRIORITY", 0x7c, true, true, 1, 0, 0),
    KORVO_ACCESS_PAIR("A_RECOGNITION", 0x7d, true, true, 1, 0, 0),
    KORVO_ACCESS_PAIR("A_OVERLAP", 0x7e, true, true, 1, 0, 0),
    KORVO_ACCESS_PAIR("A_ID_DISPLAY", 0x7f, true, true, 1, 0, 0),
    KORVO_ACCESS_PAIR("A_FINDGAP", 0x80, true, true, 0, 0, 0),
    KORVO_ACCESS_PAIR("A_PROFILES", 0x82, true, true, 0, 0, 0),
    KORVO_ACCESS_PAIR("A_VERSION", 0x83, true, true, 0, 0, 0),
    KORVO_ACCESS_PAIR("A_MEMORYSTATUS", 0x84, true, true, 0, 0, 0),
    KORVO_ACCESS_PAIR("A_INSERTMODE", 0x85, true, true, 0, 0, 0),
    KORVO_ACCESS_PAIR("A_BT_ID", 0x86, true, true, 1, 0, 0),
    KORVO_ACCESS_PAIR("A_MSGMODE", 0x87, false, false, 1, 0, 0),
    KORVO_ACCESS_PAIR("A_MESSAGING", 0x88, true, true, 1, 0, 0),
    KORVO_ACCESS_PAIR("A_OKBUTTON", 0x89, false, false, 1, 0, 0),
    KORVO_ACCESS_PAIR("A_DICT_LOCK", 0x8b, true, true, 1, 0, 0),
    KORVO_ACCESS_PAIR("A_USB_SPEED", 0x8c, true, true, 1, 0, 0),
    KORVO_ACCESS_PAIR("A_DISPLAY_ROTATION", 0x8d, true, true, 1, 0, 0),
    KORVO_ACCESS_PAIR("A_NOTICEBEEP", 0x8f, true, true, 1, 0, 0),
    KORVO_ACCESS_PAIR("A_PLAYBACKENDBEEP", 0x90, true, true, 1, 0, 0),
    KORVO_ACCESS_PAIR("A_MP3_DATARATE", 0x91, true, true, 1, 0, 0),

    // Capabilities of the recorder, read-only.
    Feature(0x10001, "F_VERSION", 1, B(true), 0),
    Feature(0x10004, "F_PIN", 1, B(false), 14307),
    Feature(0x10009, "F_USBAUTO", 1, B(true), 0),
    Feature(0x1000a, "F_MIC_PC", 1, B(true), 0),
    Feature(0x1000d, "F_APOFF", 1, B(true), 0),
    Feature(0x10010, "F_CLOCK", 1, B(true), 0),
    Feature(0x10013, "F_COUNTRIES", 9, None, 14317),
    Feature(0x10014, "F_SUBFOLDER", 2, I(0), 14301),
    Feature(0x10016, "F_MEMSELECT", 1, B(false), 0),
    Feature(0x10017, "F_NO_REF_EDIT", 1, B(false), 0),
    Feature(0x10018, "F_FASTPLAY", 1, B(true), 0),
    Feature(0x10019, "F_INDEX", 1, B(false), 14314),
    Feature(0x1001a, "F_RESETCOUNTER", 1, B(true), 14304),
    Feature(0x1001b, "F_FORMATTING", 1, B(true), 14319),
    Feature(0x1001c, "F_ASKFORMAT", 1, B(true), 0),
    Feature(0x1001d, "F_RESET_ALL", 1, B(true), 14308),
    Feature(0x1001e, "F_MIC_SENS", 1, B(true), 0),
    Feature(0x10025, "F_TRANSCRIPTION", 1, B(false), 14303),
    Feature(0x10026, "F_LIGHT", 1, B(true), 0),
    Feature(0x10029, "F_BEEP", 1, B(true), 0),
    Feature(0x1002b, "F_FFWFRSOUND", 1, B(false), 0),
    Feature(0x1002e, "F_AUTHOR", 2, I(1), 14300),
    Feature(0x1002f, "F_TYPIST", 2, I(1), 14309),
    Feature(0x10030, "F_WORKTYPE", 2, I(10), 14310),
    Feature(0x10031, "F_GROUP", 2, I(10), 14311),
    Feature(0x10032, "F_NO_REF", 1, B(true), 0),
    Feature(0x10033, "F_INFO", 1, B(false), 14305),
    Feature(0x10034, "F_DSS", 12, I(1), 0),
    Feature(0x10038, "F_POSTPONED", 1, B(false), 14313),
    Feature(0x1003a, "F_PRIORITY", 1, B(false), 14312),
    Feature(0x1003b, "F_VA", 1, B(true), 0),
    Feature(0x1003d, "F_DATALIST", 1, B(false), 14306),
    Feature(0x1003f, "F_DELETE", 1, B(true), 14318),
    Feature(0x10040, "F_INSERT", 1, B(true), 14320),
    Feature(0x10041, "F_OVERWRITE", 1, B(true), 14321),
    Feature(0x10042, "F_APPEND", 1, B(true), 14322),
    Feature(0x10043, "F_AUTONEWFILE", 1, B(false), 0),
    Feature(0x10044, "F_FOLLOW_DICT", 1, B(true), 0),
    Feature(0x10045, "F_EXTREADER", 14, I(0), 14315),
    Feature(0x10049, "F_SUBFOLDERNAME", 1, B(false), 0),
    Feature(0x1004d, "F_RECIPIENT", 2, I(0), 0),
    Feature(0x1005d, "F_DEV_MODE", 18, None, 0),
    Feature(0x1005f, "F_BLUETOOTH", 1, B(false), 0),
    Feature(0x10066, "F_WORM_SD_CARD", 1, B(false), 0),
    Feature(0x10067, "F_BACKUP", 1, B(false), 0),
    Feature(0x10070, "F_CATEGORY", 2, I(0), 0),
    Feature(0x10074, "F_CODECS", 22, None, 0),
    Feature(0x10077, "F_CHANNELS", 2, I(1), 0),
    Feature(0x1007b, "F_EOL", 1, B(false), 0),
    Feature(0x1007d, "F_RECOGNITION", 1, B(false), 0),
    Feature(0x10080, "F_FINDGAP", 1, B(false), 0),
    Feature(0x10082, "F_PROFILES", 2, I(0), 0),
    Feature(0x10088, "F_MESSAGING", 1, B(false), 0),
    Feature(0x10089, "F_OKBUTTON", 1, B(false), 0),
    Feature(0x1008a, "F_EVENT", 1, B(false), 0),
    Feature(0x1008b, "F_DICT_LOCK", 1, B(false), 0),
    Feature(0x1008d, "F_DISPLAY_ROTATION", 1, B(false), 0),

    // Per-user rows; "NAME1" carries user index 1.
    Row(0x4002f, "USER%i", "TPSEL", -1, 3, T(""), 16, 1, 14330, 0),
    Row(0x40030, "USER%i", "WTSEL", -1, 3, T(""), 32, 1, 14332, 0),
    Row(0x40031, "USER%i", "GRSEL", -1, 3, T(""), 32, 1, 14334, 0),
    Row(0x40032, "USER%i", "NRSEL", -1, 3, T(""), 16, 1, 14336, 0),
    Row(0x01040032, "NO_REF", "NAME1", -1, 3, T(""), 16, 1, 0, 0),
    Row(0x4004d, "USER%i", "RCSEL", -1, 3, T(""), 16, 1, 0, 0),
    Row(0x40070, "USER%i", "CTSEL", -1, 3, T(""), 32, 1, 0, 0),

    // Rows without a key, stored through substitutions or not at all.
    Unkeyed(0x4002e, -1, 3, T("DICT"), 16, 0, 0, 0),
    Unkeyed(0x16, -1, 1, B(false), 0, 0, 0, 0),
    Unkeyed(0x26, -1, 1, B(true), 0, 1, 0, 0),
    Unkeyed(0x46, -1, 1, B(false), 0, 1, 0, 0),
    Unkeyed(0x100046, 15, 1, B(true), 0, 1, 0, 0),
    Unkeyed(0x200046, 240, 1, B(true), 0, 1, 0, 0),

    CKorvoProperty(),
};
// clang-format on

#undef KORVO_ACCESS_PAIR
#undef KORVO_ACCESS_HIGH

// The header declares the table without a length, so its size is known only here, after the
// definition. Terminator() reads index s_NumProperties, and the scans stop before it. With a count
// too small, the last rows would never be found and Terminator() would return a real row; with one
// too large it would read past the array. A pair line adds two to the count, any other row line
// one. A repeated id or key is not noticed here: the first match wins and hides the later row.
static_assert(std::size(CKorvoProperties::s_Properties) == CKorvoProperties::s_NumProperties + 1);
