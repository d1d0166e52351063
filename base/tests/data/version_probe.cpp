// A module whose version data differ from the project's: a German translation and a product version
// written with commas, as older modules carry it.
#include "base/VersionInfoReader.h"

__attribute__((used, retain, section(".zuruzi_version"))) static const char probeBlock[]
    = "ZURUZI-VERSION-BLOCK\n"
      "Module=0\n"
      "Translation=0407 04e4\n"
      "CompanyName=Probe Company\n"
      "LegalCopyright=(C) Probe 100%\n"
      "ProductName=Probe\n"
      "ProductVersion=2, 1, 0, 5\n"
      "FileVersion=2, 1, 0, 5\n"
      "Version=2.1.0.5\n";

ZURUZI_MODULE_VERSION("ProbeModule", "Probe description");

extern "C" int zuruzi_version_probe()
{
    return 1;
}
