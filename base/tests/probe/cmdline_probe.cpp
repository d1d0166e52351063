// Runs as one of the suite's programs would: prints the parsed command line and exits with the result
// of InitInstance.
#include "base/CScrivoCommandParserApp.h"

#include <cstdio>

namespace {
class ProbeApp : public CScrivoCommandParserApp
{
public:
    ProbeApp(int& argc, char** argv)
        : CScrivoCommandParserApp(argc, argv)
    { }
};
} // namespace

int main(int argc, char** argv)
{
    ProbeApp app(argc, argv);
    const int result = app.InitInstance(true);
    std::printf("app=%s\n", AfxGetScrivoCommandParserAppPtr() == &app ? "yes" : "no");
    std::printf("language=%u textapp=%d file=%s\n", unsigned(app.Language()), int(app.TextApp()),
        app.FileName().toLocal8Bit().constData());
    for (const auto& [name, value] : app.Params())
        std::printf("%s=%s\n", name.toLocal8Bit().constData(), value.toLocal8Bit().constData());
    return result;
}
