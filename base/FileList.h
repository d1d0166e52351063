#pragma once
// The list type that folder scans and file-operation jobs take and fill: the ordered file list.
#include "base/CFiles.h"

using FileList = CFiles;
