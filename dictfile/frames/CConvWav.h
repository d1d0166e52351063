#pragma once
// A dictation as a 16-bit mono WAV file at one of six rates: decoded through CDssFileWave, resampled by a
// fixed integer ratio with cubic interpolation, optionally limited to its marks or to the gaps between
// them, decrypted first when it is encrypted. Every intermediate file lives in a private temporary folder
// that is removed on every path.
#include <QString>

class CConvWav
{
public:
    enum { RATE_COUNT = 6 };
    virtual ~CConvWav() = default;

    // 0 or an error code: 1 no or unreadable source; 3 it cannot be opened; 12 licensee other than 1;
    // 77 header block 1 missing, wrong password or failed decryption; 42 rate index above 5; 103 no
    // section dictation; 104 it cannot be read; 9/12 writing the PCM failed; 1-3 from Resample; 4, 43, 10
    // from WaveFileHeader::Fix. sectionsMode: 0 all audio, 1 only the gaps, other values only the marks.
    int ConvertToWave(const QString& source, const QString& target, int rateIndex, const QString& password, bool noGain,
        int sectionsMode, const QString& separator);

    static int MapTypeCode(int audioType);
    static int GetSourceRateCode(int audioType);
    static int NominalRate(int rateIndex);
    // The factors for a rate index and source rate code; false for an index outside 0..5. up = down = 0
    // means no resampling.
    static bool GetFactors(int rateIndex, int sourceCode, int& up, int& down);
    // 0; 1 no memory; 2 the input cannot be opened; 3 the output cannot be opened or written.
    static int Resample(const QString& input, const QString& output, int up, int down, bool append);
    static void DeleteTemporaryFiles(const QString& first, const QString& second);
};
