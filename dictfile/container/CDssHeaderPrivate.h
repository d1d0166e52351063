#pragma once
// What a CDssHeader holds beyond block 1 (its d-pointer): the tagged blocks 2, 3, 5 and 6, the data rows,
// the two message texts and kept copies of blocks it does not interpret. Only the header's own sources
// include it.
#include "CDssHeader.h"
#include "CDssHeader2.h"
#include "CDssHeader3.h"
#include "CDssHeader4.h"
#include "CDssHeader5.h"
#include "CDssHeader6.h"

#include <map>

struct CDssHeader::Private
{
    CDssHeader2 h2;
    QString msgAuthor;
    QString msgTypist;
    CDssHeader3 h3;
    CDssHeader4 h4;
    CDssHeader5 h5;
    CDssHeader6 h6;
    int extent = 0;
    std::map<int, CDssBlockBase> extra;
    bool hasBlock3 = false;
    bool areaFlag = false;
    uint8_t area[CDssHeader1::AREA_SIZE];
    std::map<int, CDssBlockBase> rawMessages;
    std::map<int, CDssBlockBase> rawDataRows;
    bool extendedMarks = false;
};
