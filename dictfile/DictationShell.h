#pragma once
// The front door to what the desktop sees of dictations: the description of a dictation (CDssContainer),
// its XML export, the outside converter plug-ins and folder lists filtered by header fields.
#include "dictfile/shell/CDssContainer.h"
#include "dictfile/shell/CDssPropFileLst.h"
#include "dictfile/shell/CDssXMLExport.h"
#include "dictfile/shell/ConverterPlugins.h"
