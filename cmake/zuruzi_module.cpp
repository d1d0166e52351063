// The shared library's own translation unit: its contents are the subsystem archives linked in whole.
extern "C" const char* zuruzi_version()
{
    return ZURUZI_VERSION_STRING;
}
