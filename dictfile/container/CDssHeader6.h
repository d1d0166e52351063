/*
 * Gives the text fields of the tagged block that may be written at block number 6 or later. Each
 * getter and setter pair passes one offset and one fixed width to the inherited GetText and
 * SetText, so the bytes in the block are the only state. Reset and the tag test come from the
 * shared tagged-block code.
 */
#pragma once
// Header block 6: category and the protest notes.
#include "CDssTaggedBlock.h"

class CDssHeader6 : public CDssTaggedBlock
{
public:
    static constexpr const char* TAG = "HL___1008_000000";
    // The fields lie back to back, so an offset is the previous one plus its width: 48 + 32 = 80,
    // 80 + 16 = 96, 96 + 8 = 104. The last one ends at byte 139. Widening a field would move all
    // that follow it.
    enum Offset {
        OFS_CATEGORY_HEADER = 16,
        OFS_CATEGORY = 48,
        OFS_AUTHOR_PROTEST_USER = 80,
        OFS_AUTHOR_PROTEST_DATE = 96,
        OFS_AUTHOR_PROTEST_TIME = 104,
        OFS_TYPIST_PROTEST_USER = 110,
        OFS_TYPIST_PROTEST_DATE = 126,
        OFS_TYPIST_PROTEST_TIME = 134
    };

    CDssHeader6();
    CDssHeader6(const CDssHeader6&) = default;
    CDssHeader6& operator=(const CDssHeader6&) = default;
    // Declaring this overload hides the inherited CheckTag without arguments, which the using line
    // brings back.
    static bool CheckTag(const uint8_t* bytes) { return MatchesTag(bytes, TAG); }
    using CDssTaggedBlock::CheckTag;
    void Reset() override;

    QString GetCategoryHeader() const { return GetText(OFS_CATEGORY_HEADER, 32); }
    QString SetCategoryHeader(const QString& s) { return SetText(OFS_CATEGORY_HEADER, 32, s); }
    QString GetCategory() const { return GetText(OFS_CATEGORY, 32); }
    QString SetCategory(const QString& s) { return SetText(OFS_CATEGORY, 32, s); }
    QString GetAuthorProtestUser() const { return GetText(OFS_AUTHOR_PROTEST_USER, 16); }
    QString SetAuthorProtestUser(const QString& s) { return SetText(OFS_AUTHOR_PROTEST_USER, 16, s); }
    QString GetAuthorProtestDate() const { return GetText(OFS_AUTHOR_PROTEST_DATE, 8); }
    QString SetAuthorProtestDate(const QString& s) { return SetText(OFS_AUTHOR_PROTEST_DATE, 8, s); }
    QString GetAuthorProtestTime() const { return GetText(OFS_AUTHOR_PROTEST_TIME, 6); }
    QString SetAuthorProtestTime(const QString& s) { return SetText(OFS_AUTHOR_PROTEST_TIME, 6, s); }
    QString GetTypistProtestUser() const { return GetText(OFS_TYPIST_PROTEST_USER, 16); }
    QString SetTypistProtestUser(const QString& s) { return SetText(OFS_TYPIST_PROTEST_USER, 16, s); }
    QString GetTypistProtestDate() const { return GetText(OFS_TYPIST_PROTEST_DATE, 8); }
    QString SetTypistProtestDate(const QString& s) { return SetText(OFS_TYPIST_PROTEST_DATE, 8, s); }
    QString GetTypistProtestTime() const { return GetText(OFS_TYPIST_PROTEST_TIME, 6); }
    QString SetTypistProtestTime(const QString& s) { return SetText(OFS_TYPIST_PROTEST_TIME, 6, s); }
};
