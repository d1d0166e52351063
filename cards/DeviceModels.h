#pragma once
// The model tables of the maker's recorders, and where a recorder keeps its configuration file.
#include <QString>

#include <cstdint>

namespace DeviceModels {

struct FirmwareFileRow
{
    uint32_t number;
    const char* folder;
    const char* file;
};
struct ModelNameRow
{
    uint32_t number;
    const char* name;
};
struct ArticleRow
{
    uint32_t number;
    const char* article;
};

// Each ends with a row of number 0 and empty texts.
extern const FirmwareFileRow s_FirmwareFiles[];
extern const ModelNameRow s_ModelNames[];
extern const ArticleRow s_Articles[];

// The first row with exactly this number (flag included), else the terminator.
const FirmwareFileRow& FindFirmwareFile(uint32_t number);
const ModelNameRow& FindModelName(uint32_t number);
// The number of the article (5 characters, or a serial number holding one), 0 when unknown.
uint32_t NumberOfArticle(const QString& text);

// The configuration file of the recorder at a drive root ("<root>/SYSTEM/HvConf.ini"); empty for no root.
QString InfoFilePath(const QString& root);
// The configuration file exists (through the card-access module on the client drive).
bool InfoFileExists(const QString& root);

} // namespace DeviceModels
