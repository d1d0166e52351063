// The quality module of the tests. It answers what the test wrote into the file named by
// SPEECH_TEST_DYNCHECK ("<rating> <quality>"), after checking that it was given a WAV file and a zeroed
// result, and writes the WAV path it was given into that file's name with ".seen".
#include "speech/QualityModules.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" __attribute__((visibility("default"))) int DynCheckGetWaveDetails(const char* wav, DynCheckResult* result)
{
    const char* answerPath = std::getenv("SPEECH_TEST_DYNCHECK");
    if (!answerPath || !wav || !result) return -1;
    const auto* bytes = reinterpret_cast<const unsigned char*>(result);
    for (size_t i = 0; i < sizeof(DynCheckResult); ++i)
        if (bytes[i] != 0) return -2;
    if (FILE* seen = std::fopen((std::string(answerPath) + ".seen").c_str(), "w")) {
        std::fputs(wav, seen);
        std::fclose(seen);
    }
    char head[4] = {};
    FILE* in = std::fopen(wav, "rb");
    if (!in) return -3;
    const size_t got = std::fread(head, 1, 4, in);
    std::fclose(in);
    if (got != 4 || std::memcmp(head, "RIFF", 4) != 0) return -4;
    FILE* answer = std::fopen(answerPath, "r");
    if (!answer) return -5;
    char rating[32] = {}, quality[64] = {};
    const int fields = std::fscanf(answer, "%31s %63s", rating, quality);
    std::fclose(answer);
    if (fields != 2) return -6;
    result->quality = std::strtof(quality, nullptr);
    return std::atoi(rating);
}
