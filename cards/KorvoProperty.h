#pragma once
// The value types of a recorder's configuration schema.
#include <QtGlobal>

namespace KorvoProperty {

// A property id: base id in bits 0-15, the capability (0x10000), heading (0x20000) and per-user
// (0x40000) flags, the sub-field index in bits 20-23 and the user index in bits 24-31.
enum KorvoPropertyEnum : qint32 {
    NoProperty = -1,
    BaseIdMask = 0x0000FFFF,
    FeatureFlag = 0x00010000,
    HeadingFlag = 0x00020000,
    PerUserFlag = 0x00040000,
    SubFieldMask = 0x00F00000,
    UserIndexMask = qint32(0xFF000000u),
};

// Which part of an INI value holds a property: -1 the whole value; for a number a bit mask, for a
// text the 1-based index of a segment.
enum IniValueFields : qint32 {
    WholeValue = -1,
    FirstRowOfKey = 0, // only as the field of CKorvoProperties::GetNext
    LowNibble = 0x0F,
    HighNibble = 0xF0,
};

// The kind of value. The types not named here are choices from value lists of the dialogs.
enum KorvoPropertyType : qint32 {
    NoType = -1,
    TypeOnOff = 1,
    TypeNumber = 2,
    TypeText = 3,
    TypeListMode = 4,
    TypeVersion = 10,
    TypeSecret = 15,
};

// A presentation code that only the configuration dialogs interpret.
enum KorvoValueType : qint32 {
    NoValueType = -1,
};

} // namespace KorvoProperty
