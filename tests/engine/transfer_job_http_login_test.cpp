// SPDX-License-Identifier: MIT
// HTTP logins end to end: Digest and Basic answers to a scripted server's 401, a refused login tried
// once, the login kept on a redirect to the same server only, and nginx's Basic with logins from the
// URL and from a .netrc (which FTP uses too).
#include <filesystem>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>
#include <unistd.h>

#include "engine_fixture.h"
#include "net/http_auth.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"
#include "support/test_servers.h"

namespace bw::test {
namespace {

using Step = ScriptedServer::Step;

// Made before the engine, which takes the .netrc's path.
struct NetrcFolder
{
    TempDir netrcDir;
};

class HttpLoginJobTest : protected NetrcFolder, public EngineTest
{
protected:
    HttpLoginJobTest()
        : EngineTest(withNetrc((netrcDir / "netrc").string()))
    {}

    static engine::EngineOptions withNetrc(const std::string &path)
    {
        engine::EngineOptions options = fastOptions();
        options.jobTiming.netrcPath = path;
        return options;
    }

    void writeNetrc(const std::string &text)
    {
        writeFile(netrcDir / "netrc", text);
        std::filesystem::permissions(netrcDir / "netrc", std::filesystem::perms::owner_read);
    }

    // The Authorization value of a request header; empty when it has none.
    static std::string authorizationOf(const std::string &request)
    {
        std::smatch match;
        return std::regex_search(request, match, std::regex("\r\nAuthorization: ([^\r]*)\r\n"))
            ? match[1].str()
            : std::string();
    }

    TempDir local;
};

const char kUnauthorized[] = "HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n";

TEST_F(HttpLoginJobTest, AnswersTheStrongestDigestWithItsNonce)
{
    // RFC 7616 3.9.1's challenge, offered with MD5 and Basic beside it.
    const std::string params = "realm=\"http-auth@example.org\", qop=\"auth, auth-int\", "
                               "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", "
                               "opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\"";
    ScriptedServer server;
    server.add(Step::ExpectHeader)
        .sendRaw(std::string(kUnauthorized) + "WWW-Authenticate: Digest " + params
            + ", algorithm=MD5\r\nWWW-Authenticate: Digest " + params
            + ", algorithm=SHA-256\r\nWWW-Authenticate: Basic realm=\"x\"\r\n\r\n");
    server.add(Step::Accept)
        .add(Step::ExpectHeader)
        .sendRaw("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nbody");
    server.start();
    const auto id = queue.addItem(
        "http://Mufasa:Circle%20of%20Life@127.0.0.1:" + std::to_string(server.port()) + "/dir/index.html",
        (local / "index.html").string());
    start();
    ASSERT_TRUE(waitStatus(id, core::ItemStatus::StatusFinished));
    EXPECT_EQ(readFile(local / "index.html"), "body");
    const auto sent = server.received();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(authorizationOf(sent[0]), ""); // never offered unasked
    std::smatch cnonce;
    const std::string answer = authorizationOf(sent[1]);
    ASSERT_TRUE(std::regex_search(answer, cnonce, std::regex("cnonce=\"([0-9a-f]{32})\""))) << answer;
    const auto chosen = net::strongestChallenge({"Digest " + params + ", algorithm=SHA-256"});
    EXPECT_EQ(answer,
        net::digestAuthorization(
            chosen, "Mufasa", "Circle of Life", {"GET", "/dir/index.html", cnonce[1], 1}));
    EXPECT_TRUE(notifier.sawLine("Authorization: Digest ********"));
}

TEST_F(HttpLoginJobTest, AWrongPasswordEndsAfterOneTryAndBasicGoesAtOnceNextTime)
{
    const std::string basic = std::string(kUnauthorized) + "WWW-Authenticate: Basic realm=\"r\"\r\n\r\n";
    ScriptedServer server;
    server.add(Step::ExpectHeader).sendRaw(basic).add(Step::Accept).add(Step::ExpectHeader).sendRaw(basic);
    server.add(Step::Accept)
        .add(Step::ExpectHeader)
        .sendRaw("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    server.start();
    const std::string site = "127.0.0.1:" + std::to_string(server.port());
    // A long rest keeps the refused item from being tried again while the test looks.
    const auto refused = queue.addItem("http://bob:wrong@" + site + "/a", (local / "a").string(), 0, 3600);
    start();
    ASSERT_TRUE(waitStatus(refused, core::ItemStatus::StatusInvalidPassword));
    EXPECT_EQ(server.received().size(), 2u);
    EXPECT_TRUE(notifier.sawLine("Login incorrect (401 Unauthorized)"));
    queue.removeItem(refused); // or its site would rest

    const auto right = queue.addItem("http://bob:right@" + site + "/b", (local / "b").string());
    ASSERT_TRUE(waitStatus(right, core::ItemStatus::StatusFinished));
    const auto sent = server.received();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(authorizationOf(sent[1]), net::basicAuthorization("bob", "wrong"));
    EXPECT_EQ(authorizationOf(sent[2]), net::basicAuthorization("bob", "right"));
    EXPECT_FALSE(notifier.sawLine("Authorization: " + net::basicAuthorization("bob", "right")));
}

TEST_F(HttpLoginJobTest, ARedirectKeepsTheLoginOnlyOnTheSameServer)
{
    ScriptedServer other;
    other.add(Step::ExpectHeader).sendRaw("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ndata");
    other.start();
    ScriptedServer server;
    server.add(Step::ExpectHeader)
        .sendRaw(std::string(kUnauthorized) + "WWW-Authenticate: Basic realm=r\r\n\r\n");
    // The same server keeps the login; another host gets none.
    server.add(Step::Accept)
        .add(Step::ExpectHeader)
        .sendRaw("HTTP/1.1 302 Found\r\nLocation: /moved/f.bin\r\nContent-Length: 0\r\n\r\n");
    server.add(Step::Accept)
        .add(Step::ExpectHeader)
        .sendRaw("HTTP/1.1 302 Found\r\nLocation: http://localhost:" + std::to_string(other.port())
            + "/f.bin\r\nContent-Length: 0\r\n\r\n");
    server.start();
    queue.addItem(
        "http://bob:pw@127.0.0.1:" + std::to_string(server.port()) + "/f.bin", (local / "f.bin").string());
    start();
    ASSERT_TRUE(other.waitFinished());
    ASSERT_TRUE(waitAllSettled());
    EXPECT_EQ(readFile(local / "f.bin"), "data");
    ASSERT_EQ(server.received().size(), 3u);
    EXPECT_EQ(authorizationOf(server.received()[2]), net::basicAuthorization("bob", "pw"));
    ASSERT_EQ(other.received().size(), 1u);
    EXPECT_EQ(authorizationOf(other.received()[0]), "");
}

TEST_F(HttpLoginJobTest, NginxBasicAndNetrcLogins)
{
    const HttpServer http = httpServer();
    const FtpServer ftp = ftpServer();
    ASSERT_NE(http.port, 0) << "the nginx test server is needed";
    ASSERT_NE(ftp.port, 0) << "the vsftpd test server is needed";
    const std::string name = "login-" + std::to_string(::getpid()) + ".bin";
    const std::string body = patternBytes(30000, 7);
    writeFile(std::filesystem::path(http.root) / name, body);
    writeFile(std::filesystem::path(ftp.root) / name, body);
    writeNetrc("machine 127.0.0.1 login bellwick password secret\nmachine localhost login " + ftp.user
        + " password " + ftp.password + "\n");
    const std::string web = "127.0.0.1:" + std::to_string(http.port) + "/basic/" + name;

    const struct
    {
        std::string url;
        core::ItemStatus expected;
    } cases[] = {
        {"http://bellwick:secret@" + web, core::ItemStatus::StatusFinished},
        {"http://" + web, core::ItemStatus::StatusFinished}, // from the .netrc
        {"ftp://localhost:" + std::to_string(ftp.port) + "/" + name, core::ItemStatus::StatusFinished},
        {"http://bellwick:wrong@" + web + "?wrong", core::ItemStatus::StatusInvalidPassword},
    };

    start();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].url);
        const auto file = local / ("f" + std::to_string(i));
        const bool succeeds = cases[i].expected == core::ItemStatus::StatusFinished;
        // A failed item rests its site: long enough that it is not tried again while the test looks.
        const auto id = queue.addItem(cases[i].url, file.string(), 0, succeeds ? -1 : 3600);
        ASSERT_TRUE(waitStatus(id, cases[i].expected));
        EXPECT_EQ(succeeds ? readFile(file) : body, body);
    }
    // The refused login went to nginx once: with Basic at once, as nginx asked for it before.
    std::istringstream log(readFile(std::filesystem::path(http.root).parent_path() / "access.log"));
    int refusedRequests = 0;
    for (std::string line; std::getline(log, line);)
        refusedRequests += line.find(name + "?wrong") != std::string::npos ? 1 : 0;
    EXPECT_EQ(refusedRequests, 1);
}

} // namespace
} // namespace bw::test
