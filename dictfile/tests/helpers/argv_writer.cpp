// Writes its arguments, one a line, into the file named by its first argument.
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2) return 2;
    const char* tmp = argv[1];
    char path[4096];
    std::snprintf(path, sizeof path, "%s.part", tmp);
    FILE* f = std::fopen(path, "w");
    if (!f) return 1;
    for (int i = 2; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
    std::fclose(f);
    return std::rename(path, tmp) == 0 ? 0 : 1;
}
