// Runs one file job as a program would, for tests that run it under a different C library rule.
// Usage: filejob_helper move|verify <source> <target folder> | delete <path> (verify: a move whose copy is
// read back)
// Prints the job's result code.
#include "base/CFileFnc.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) return 2;
    const bool verify = args[1] == QLatin1String("verify");
    const bool move = verify || args[1] == QLatin1String("move");
    if (move && args.size() < 4) return 2;
    CFileFnc job(move ? CFileFnc::OP_MOVE : CFileFnc::OP_DELETE, nullptr, QStringLiteral("T"));
    job.SetVerifyCopies(verify);
    job.AddFile(args[2], move ? args[3] : QString(), false, true, false);
    std::printf("%d\n", job.Operate(false, 0, nullptr, false, false, false, true));
    return 0;
}
