#pragma once
// The front door to the dictation cipher's own calls for the libraries above that keep the user's
// passwords: encrypting and decrypting in place with a password given or asked for, and the state of a
// list of files. Plain encryption of one dictation: DictationCrypt.h.
#include "crypt/DssCrypt.h"
