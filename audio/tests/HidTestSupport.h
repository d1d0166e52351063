#pragma once
// The stand-in for the HID microphone's service: a program of the tests that listens under the service's
// class and answers, refuses, stays silent, hangs, answers late or dies, as the test sets in the receive
// block's private area (bytes 4 to 1011, which the client never reads).
#include <cstdint>

namespace hidtest {

enum Mode : int32_t {
    MODE_ACCEPT = 0, // answers an open with 1, then leaves a packet in buffer 0 and posts the data notice
    MODE_REFUSE = 1, // answers an open with 0
    MODE_SILENT = 2, // never answers
    MODE_HANG = 3, // never finishes handling a command
    MODE_LATE = 4, // answers an open with 1 well after the client's wait
    MODE_DIE = 5, // ends at the first command
};

// Offsets in the receive block.
constexpr unsigned kModeAt = 4; // int32, set by the test
constexpr unsigned kHandledAt = 8; // int32, commands handled
constexpr unsigned kAnsweredAt = 12; // int32, answers posted
constexpr unsigned kLastCodeAt = 16; // int32
constexpr unsigned kLastSenderAt = 20; // uint64, wParam of the last command

constexpr int kLateAnswerMs = 1500;

} // namespace hidtest
