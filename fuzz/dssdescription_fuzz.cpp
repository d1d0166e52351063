// Describes arbitrary bytes opened as a dictation in XML and checks that the description is
// well-formed; splits the same bytes as a desktop-entry command and checks that joining the arguments
// again gives the same arguments.
#include "dictfile/shell/CDssContainer.h"
#include "dictfile/shell/CDssXMLExport.h"

#include <QFile>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <libxml/parser.h>
#include <string>
#include <unistd.h>

namespace {
const std::string& scratchDir()
{
    static const std::string dir = [] {
        // A memory file system where there is one: the description is synced to disk when written.
        char tmpl[] = "/dev/shm/dssdescfuzz-XXXXXX";
        if (access("/dev/shm", W_OK) != 0) std::snprintf(tmpl, sizeof tmpl, "%s", "/tmp/dssdescfuzz-XXXXXX");
        const char* d = mkdtemp(tmpl);
        if (!d) return std::string("/tmp");
        static std::string made = d;
        std::atexit([] {
            for (const char* name : {"/input.dss", "/input.xml"}) unlink((made + name).c_str());
            rmdir(made.c_str());
        });
        return made;
    }();
    return dir;
}

void silent(void*, const char*, ...) { }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool init = [] {
        xmlSetGenericErrorFunc(nullptr, silent);
        return true;
    }();
    (void)init;
    const QString dss = QString::fromStdString(scratchDir() + "/input.dss");
    const QString xml = QString::fromStdString(scratchDir() + "/input.xml");
    {
        QFile f(dss);
        if (!f.open(QIODevice::WriteOnly)) return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    QFile::remove(xml);
    if (CDssXMLExport::DssFileXMLExport(dss, xml, QString())) {
        QFile f(xml);
        f.open(QIODevice::ReadOnly);
        const QByteArray text = f.readAll();
        xmlDocPtr doc = xmlReadMemory(text.constData(), int(text.size()), "input.xml", nullptr, XML_PARSE_NONET);
        if (!doc) std::abort();
        xmlFreeDoc(doc);
    }

    const QString command = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size < 256 ? size : 256));
    const QStringList args = CDssContainer::SplitCommand(command);
    if (CDssContainer::SplitCommand(CDssContainer::JoinCommand(args)) != args) std::abort();
    return 0;
}
