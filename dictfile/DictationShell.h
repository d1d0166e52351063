#pragma once
// The front door to what the desktop sees of dictations: the description of a dictation (CDssContainer),
// its XML export, the outside converter plug-ins and folder lists filtered by header fields.
#include "shell/CDssContainer.h"
#include "shell/CDssPropFileLst.h"
#include "shell/CDssXMLExport.h"
#include "shell/ConverterPlugins.h"
