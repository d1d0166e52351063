#pragma once
// The front door to a dictation's header classes for the libraries above that work on header fields the
// other doors do not name: the whole header (CDssHeader), the header of an open file with its commit
// (CDssFileHeader), the one-shot helpers on a file's header and the Dss error codes.
#include "container/CDssFileHeader.h"
#include "container/CDssHeader.h"
#include "container/DssErrors.h"
#include "container/DssHeaderFile.h"
#include "container/CBlockFile.h"
