#pragma once
// The front door to what the desktop sees of dictations: the description of a dictation (CDssContainer),
// its XML export and the outside converter plug-ins.
#include "dictfile/shell/CDssContainer.h"
#include "dictfile/shell/CDssXMLExport.h"
#include "dictfile/shell/ConverterPlugins.h"
