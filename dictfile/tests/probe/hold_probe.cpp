// Holds a dictation open for writing, as a workstation editing it does, until a line arrives on its
// input; then writes an author into it and closes it.
// Usage: dictfile_hold_probe <dictation> <author>
#include "dictfile/container/CDssFileHeader.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) return 2;
    CDssFileHeader holder;
    if (holder.Open(args[1], true) != 0) return 3;
    std::printf("held\n");
    std::fflush(stdout);
    char line[16];
    if (!std::fgets(line, sizeof line, stdin)) return 4;
    holder.GetHeader().SetAuthor(args[2]);
    return holder.Close(true) == 0 ? 0 : 1;
}
