/*
 * Runs CHttpRequester against a real web server, a Python child process that serves the www folder
 * of a temporary directory. Each network test first writes the files to be served, then starts
 * WebServer and checks that its port is above 0 before loading anything. The tests cover page
 * text, status codes, the size limit, refused connections and unusable addresses. The last test
 * needs no server and checks the helpers that work on text and on parsed HTML.
 */
#include "base/HttpRequester.h"
#include "testsupport/TestSupport.h"
#include "base/tests/QtPrinters.h"

#include <libxml/tree.h>

#include <QDir>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

// A Python web server on 127.0.0.1 serving a folder, on a port it picks itself; with a certificate and
// key it speaks HTTPS.
const char kServer[] = R"(import http.server, ssl, sys
root = sys.argv[1]
class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *a, **k):
        super().__init__(*a, directory=root, **k)
    def log_message(self, *a):
        pass
srv = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
if len(sys.argv) > 3:
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(sys.argv[2], sys.argv[3])
    srv.socket = ctx.wrap_socket(srv.socket, server_side=True)
print(srv.server_address[1], flush=True)
srv.serve_forever()
)";

class WebServer
{
public:
    // Any failure here returns early and leaves the port at 0, which callers must check, since a
    // constructor has no result. The script prints its port only after the listening socket
    // exists, so once the line is read a client can connect.
    WebServer(const testsupport::TempDir& dir, const QStringList& tls = {})
    {
        // The test server is local; a proxy of the environment must not stand between.
        qputenv("no_proxy", "127.0.0.1");
        qputenv("NO_PROXY", "127.0.0.1");
        const QString python = QStandardPaths::findExecutable("python3");
        if (python.isEmpty() || !testsupport::writeFile(dir.file("server.py"), kServer)) return;
        m_proc.start(python, QStringList {dir.file("server.py"), dir.file("www")} + tls);
        // The wait ends with the first output; the five minutes are only an upper bound for a slow
        // machine.
        if (!m_proc.waitForReadyRead(300000)) return;
        m_port = m_proc.readLine().trimmed().toInt();
    }
    // The script serves forever, so it has to be killed; the wait then lets the process end before
    // its QProcess is destroyed.
    ~WebServer()
    {
        m_proc.kill();
        m_proc.waitForFinished(5000);
    }
    int port() const { return m_port; }

private:
    QProcess m_proc;
    int m_port = 0;
};

// The rows cover a repeated key (Alpha), a value cell marked by id instead of name and holding
// markup (Beta), and a key without a value (Gamma).
const char kPage[] = "<html><body><table>"
                     "<tr><td name='key'>Alpha</td><td name='val'>1</td></tr>"
                     "<tr><td name='key'>Beta</td><td id='val'>2 <b>bold</b></td></tr>"
                     "<tr><td name='key'>Alpha</td><td name='val'>3</td></tr>"
                     "<tr><td name='key'>Gamma</td></tr>"
                     "</table><script>document.write('x')</script></body></html>";

} // namespace

TEST(HttpRequester, ReadsPagesAndKeepsTheStatus)
{
    testsupport::TempDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.file("www")));
    ASSERT_TRUE(testsupport::writeFile(dir.file("www/page.html"), kPage));
    QByteArray big(300000, 'a');
    // The marker lies beyond the size limit, so finding it in the result would show that too much
    // was kept.
    big[250000] = 'Z';
    ASSERT_TRUE(testsupport::writeFile(dir.file("www/big.txt"), big));
    // The length is given because the text holds a null: 6 + 1 + 5 = 12 bytes. Without it the
    // array would end after "before".
    ASSERT_TRUE(testsupport::writeFile(dir.file("www/zero.txt"), QByteArray("before\0after", 12)));
    WebServer server(dir);
    ASSERT_GT(server.port(), 0);
    const QString base = QString("http://127.0.0.1:%1/").arg(server.port());

    CHttpRequester web;
    const QString page = web.LoadURL(base + "page.html?x=1");
    EXPECT_TRUE(web.IsStatusOK());
    EXPECT_EQ(page, QString(kPage));
    QMap<QString, QString> pairs;
    // Two pairs come from four rows: the later Alpha replaces the earlier one, so its value is 3,
    // and Gamma has no value to pair with.
    EXPECT_EQ(CHttpRequester::FindKeyValues(page, pairs, "key", "val"), 2u);
    EXPECT_EQ(pairs.value("Alpha"), QString("3"));
    EXPECT_EQ(pairs.value("Beta"), QString("2 <b>bold</b>"));
    // An empty value name finds nothing, and the map is still cleared of the earlier pairs.
    EXPECT_EQ(CHttpRequester::FindKeyValues(page, pairs, "key", ""), 0u);
    EXPECT_TRUE(pairs.isEmpty());

    EXPECT_TRUE(web.LoadURL(base + "missing.html").isEmpty());
    // The server's error page is dropped, but its status code stays readable.
    EXPECT_EQ(web.GetStatus(), 404u);
    EXPECT_FALSE(web.IsStatusOK());

    // The whole body is read up to the limit, however the server sends it.
    const QString text = web.LoadURL(base + "big.txt");
    EXPECT_EQ(web.GetStatus(), 200u);
    EXPECT_EQ(text.size(), CHttpRequester::MaxBodySize);
    EXPECT_FALSE(text.contains('Z'));
    EXPECT_EQ(web.LoadURL(base + "zero.txt"), QString("before"));

    // Copies share one session, and it stays usable after a copy goes.
    {
        CHttpRequester copy(web);
        EXPECT_FALSE(copy.LoadURL(base + "page.html").isEmpty());
        CHttpRequester assigned(false);
        assigned = copy;
    }
    EXPECT_FALSE(web.LoadURL(base + "page.html").isEmpty());
}

TEST(HttpRequester, FailuresGiveNoPage)
{
    testsupport::TempDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.file("www")));
    ASSERT_TRUE(testsupport::writeFile(dir.file("www/page.html"), kPage));
    const QString openssl = QStandardPaths::findExecutable("openssl");
    ASSERT_FALSE(openssl.isEmpty());
    ASSERT_EQ(testsupport::runProgram(openssl,
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
                      "subjectAltName=IP:127.0.0.1", "-keyout", dir.file("key.pem"), "-out", dir.file("cert.pem")}),
        0);
    WebServer server(dir, {dir.file("cert.pem"), dir.file("key.pem")});
    ASSERT_GT(server.port(), 0);

    CHttpRequester web;
    EXPECT_TRUE(web.LoadURL(QString("https://127.0.0.1:%1/page.html").arg(server.port())).isEmpty());
    EXPECT_FALSE(web.IsStatusOK());
    // The connection fails before an HTTP answer arrives, so there is no status code to report and
    // it stays 0.
    EXPECT_EQ(web.GetStatus(), 0u);

    for (const char* url : {"", "not a url", "file:///etc/hostname", "ftp://127.0.0.1/x"}) {
        EXPECT_TRUE(web.LoadURL(url).isEmpty()) << url;
        EXPECT_FALSE(web.IsStatusOK()) << url;
    }
}

TEST(HttpRequester, TextHelpers)
{
    // A carriage return and line feed next to each other, in either order, become one space, as
    // does either of them alone.
    EXPECT_EQ(CHttpRequester::UnCRString("one\r\ntwo\n\rthree\rfour\nfive"), QString("one two three four five"));
    // The cut is made at the first question mark, so a second one goes with the rest.
    EXPECT_EQ(CHttpRequester::URLRemoveCGI("http://h/p?a=1?b"), QString("http://h/p"));
    EXPECT_EQ(CHttpRequester::URLRemoveCGI("http://h/p"), QString("http://h/p"));
    EXPECT_FALSE(CHttpRequester::CreateDOM(""));

    // The document is held for the whole test because the nodes used below are part of its tree.
    auto doc = CHttpRequester::CreateDOM("<div id='a'><p>1</p><span><i>2</i></span></div><p name='a'/>");
    ASSERT_TRUE(doc);
    const auto all = CHttpRequester::AllElements(doc.get());
    const auto named = CHttpRequester::NodesByName(all, "a");
    // Both the div with id 'a' and the p with name 'a' match.
    ASSERT_EQ(named.size(), 2u);
    EXPECT_EQ(CHttpRequester::NodeByIndex(named, 2), nullptr);
    EXPECT_EQ(CHttpRequester::NodeByIndex(named, -1), nullptr);
    QStringList seen;
    // The walk visits the elements below the start node in document order, going down into span
    // before moving on. The div itself and the text nodes are not passed to the callback.
    CHttpRequester::DoForAllNodes(
        named[0],
        [&](CHttpRequester::HtmlElement e, void*) {
            seen << QString::fromUtf8(reinterpret_cast<const char*>(e->name));
        },
        nullptr);
    EXPECT_EQ(seen, QStringList({"p", "span", "i"}));
}
