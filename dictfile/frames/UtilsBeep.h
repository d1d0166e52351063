#pragma once
// The short signal beep of the dictation programs.
namespace Utils {
// 0 when a terminal-server card-access module serves file operations (the beep would sound on the
// server, not at the user's desk), else 1 (also while an earlier beep is still sounding).
int BeepSignal(unsigned soundType);
// The sound type of the last beep asked for.
unsigned LastBeepType();
} // namespace Utils
