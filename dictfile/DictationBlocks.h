#pragma once
// The front door to the blocks of a dictation's header beyond block 1 (CDssHeader's Block2(), Block3(),
// DataRows(), Block5(), Block6()), for the callers that read or write their fields; DictationHeader.h
// leaves them out.
#include "container/CDssHeader2.h"
#include "container/CDssHeader3.h"
#include "container/CDssHeader4.h"
#include "container/CDssHeader5.h"
#include "container/CDssHeader6.h"
