#pragma once
// The schema of a recorder's configuration file: every property row, the requirements between
// properties and the substitutions of properties without a key of their own. The tables are constant
// data; every lookup answers the first match in table order, or the table's terminator (id -1).
#include "cards/CKorvoProperty.h"
#include "cards/CKorvoPropertyRequirement.h"
#include "cards/CKorvoPropertySubstitution.h"

#include <QString>

class CKorvoProperties
{
public:
    using KorvoPropertyEnum = KorvoProperty::KorvoPropertyEnum;
    using IniValueFields = KorvoProperty::IniValueFields;

    static constexpr int s_NumProperties = 376;
    static constexpr int s_NumRequirements = 5;
    static constexpr int s_NumSubstitutions = 5;
    // Each followed by its terminator.
    static const CKorvoProperty s_Properties[];
    static const CKorvoPropertyRequirement s_Requirements[];
    static const CKorvoPropertySubstitution s_Substitutions[];

    static const CKorvoProperty& Terminator() { return s_Properties[s_NumProperties]; }

    // The row of the id; the user byte of the argument is dropped.
    static const CKorvoProperty& Get(KorvoPropertyEnum property);
    // The row of the id with the user index in its user byte.
    static const CKorvoProperty& Get(KorvoPropertyEnum property, int user);
    // The row of the key (ignoring case) and field.
    static const CKorvoProperty& Get(const char* key, IniValueFields field);
    static const CKorvoProperty& Get(const QString& key, IniValueFields field);
    // The row of the section (ignoring case) and display-name id.
    static const CKorvoProperty& Get(const char* section, unsigned uiName);
    static const CKorvoProperty& Get(const QString& section, unsigned uiName);
    // The next row of the key after the row (key, field); with field 0 the key's first row.
    static const CKorvoProperty& GetNext(const char* key, IniValueFields field);
    static const CKorvoProperty& GetNext(const QString& key, IniValueFields field);

    // The index of a row of the table, -1 for any other (the terminator included).
    static int GetID(const CKorvoPropertyRequirement& requirement);
    static int GetID(const CKorvoPropertySubstitution& substitution);
    static const CKorvoPropertyRequirement& GetRequirement(int index);
    static const CKorvoPropertySubstitution& GetSubstitution(int index);
    static const CKorvoPropertyRequirement& GetNext(const CKorvoPropertyRequirement& requirement);
    static const CKorvoPropertySubstitution& GetNext(const CKorvoPropertySubstitution& substitution);

    // Walks; previous is -1 to start.
    // The next requirement of the property, after the one that named previous as required.
    static const CKorvoPropertyRequirement& GetNextRequired(KorvoPropertyEnum property, KorvoPropertyEnum previous);
    // The next requirement that needs the property, after the one of the previous dependent.
    static const CKorvoPropertyRequirement& GetNextDependent(KorvoPropertyEnum required, KorvoPropertyEnum previous);
    // The next substitution of the property, after the one by the previous substitute.
    static const CKorvoPropertySubstitution& GetNextReplacement(KorvoPropertyEnum property, KorvoPropertyEnum previous);
    // The next substitution by the substitute, after the one of the previous property.
    static const CKorvoPropertySubstitution& GetNextOriginal(KorvoPropertyEnum substitute, KorvoPropertyEnum previous);
};
