#pragma once
// The XML description of one dictation: general data, instruction marks and the accompanying note, in
// a fixed line layout (tab indentation, CR LF line ends), UTF-8 with every value escaped.
#include <QString>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

class CDssFileHeader;
namespace Utils {
class ReplaceBatch;
}

class CDssXMLExport
{
public:
    CDssXMLExport() = default;
    virtual ~CDssXMLExport() = default;

    // False for bad arguments, a dictation that cannot be opened or has no valid type mark, and an XML
    // file that cannot be written (then nothing half written is left). With batch, the file is written
    // beside its place and lands there at the batch's commit, flushed with the others.
    static bool DssFileXMLExport(const QString& dictation, const QString& xmlPath, const QString& password,
        Utils::ReplaceBatch* batch = nullptr);

    // The instruction marks of an open dictation as frame ranges (first, last), sorted and not
    // overlapping. The audio's frame index installs the real one; the stand-in takes the frame numbers
    // that the header's mark slots carry.
    using MarkRanges = std::vector<std::pair<uint32_t, uint32_t>>;
    using MarkReader = std::function<MarkRanges(CDssFileHeader& file)>;
    static void SetMarkReader(MarkReader reader);
    static MarkRanges MarksFromHeaderSlots(CDssFileHeader& file);
    // Frame duration in milliseconds of an audio type; 0 for types without one.
    static int FrameDurationMs(int audioType);
    // The text without the characters that XML 1.0 does not allow (control characters become blanks).
    static QString XmlSafe(const QString& text);
};
