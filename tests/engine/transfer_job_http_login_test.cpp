// SPDX-License-Identifier: MIT
// HTTP logins end to end: a Digest answer to a scripted server's 401 and the login kept on a redirect
// to the same server only; nginx's Basic: a refused login tried once, logins from the URL and from a
// .netrc (which FTP uses too) sent at once to a server that asked before.
#include <filesystem>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "net/http_auth.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"
#include "support/test_servers.h"

namespace bw::test {
namespace {

using Step = ScriptedServer::Step;

class HttpLoginJobTest : public EngineTest
{
protected:
    HttpLoginJobTest()
        : EngineTest([] {
            engine::EngineOptions options = fastOptions();
            options.jobTiming.netrcPath = netrc().string();
            return options;
        }())
    {}

    // One .netrc for the run's engines, in a folder of its own.
    static std::filesystem::path netrc()
    {
        static const TempDir dir;
        return dir / "netrc";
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

TEST_F(HttpLoginJobTest, AnswersDigestAndKeepsTheLoginOnlyOnTheSameServer)
{
    ScriptedServer other;
    other.add(Step::ExpectHeader).sendRaw("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ndata");
    other.start();
    // RFC 7616 3.9.1's challenge, offered with MD5 and Basic beside it.
    const std::string params = "realm=\"http-auth@example.org\", qop=\"auth, auth-int\", "
                               "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", "
                               "opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\"";
    ScriptedServer server;
    server.add(Step::ExpectHeader)
        .sendRaw(std::string(kUnauthorized) + "WWW-Authenticate: Digest " + params
            + ", algorithm=MD5\r\nWWW-Authenticate: Digest " + params
            + ", algorithm=SHA-256\r\nWWW-Authenticate: Basic realm=\"x\"\r\n\r\n");
    for (const std::string &response :
        {std::string("HTTP/1.1 302 Found\r\nLocation: /moved/f.bin\r\nContent-Length: 0\r\n\r\n"),
            std::string(kUnauthorized) + "WWW-Authenticate: Basic realm=r\r\n\r\n",
            "HTTP/1.1 302 Found\r\nLocation: http://localhost:" + std::to_string(other.port())
                + "/f.bin\r\nContent-Length: 0\r\n\r\n"})
        server.add(Step::Accept).add(Step::ExpectHeader).sendRaw(response);
    server.start();
    queue.addItem(
        "http://Mufasa:Circle%20of%20Life@127.0.0.1:" + std::to_string(server.port()) + "/dir/index.html",
        (local / "f.bin").string());
    start();
    ASSERT_TRUE(other.waitFinished());
    ASSERT_TRUE(waitAllSettled());
    EXPECT_EQ(readFile(local / "f.bin"), "data");
    const auto sent = server.received();
    EXPECT_EQ(authorizationOf(sent.at(0)), ""); // never offered unasked
    std::smatch cnonce;
    const std::string answer = authorizationOf(sent.at(1));
    ASSERT_TRUE(std::regex_search(answer, cnonce, std::regex("cnonce=\"([0-9a-f]{32})\""))) << answer;
    const auto chosen = net::strongestChallenge({"Digest " + params + ", algorithm=SHA-256"});
    EXPECT_EQ(answer,
        net::digestAuthorization(
            chosen, "Mufasa", "Circle of Life", {"GET", "/dir/index.html", cnonce[1], 1}));
    EXPECT_TRUE(notifier.sawLine("Authorization: Digest ********")); // never the login itself
    // The same server's redirect keeps the login; another host gets none.
    EXPECT_EQ(authorizationOf(sent.at(3)), net::basicAuthorization("Mufasa", "Circle of Life"));
    EXPECT_EQ(authorizationOf(other.received().at(0)), "");
}

TEST_F(HttpLoginJobTest, NginxBasicAndNetrcLogins)
{
    const HttpServer http = httpServer();
    const FtpServer ftp = ftpServer();
    ASSERT_TRUE(http.port != 0 && ftp.port != 0) << "the nginx and vsftpd test servers are needed";
    const std::string name = local.path().filename().string() + ".bin"; // new at each run
    const std::string body = patternBytes(30000, 7);
    writeFile(std::filesystem::path(http.root) / name, body);
    writeFile(std::filesystem::path(ftp.root) / name, body);
    writeFile(netrc(),
        "machine 127.0.0.1 login bellwick password secret\nmachine localhost login " + ftp.user + " password "
            + ftp.password + "\n");
    std::filesystem::permissions(netrc(), std::filesystem::perms::owner_read);
    const std::string web = "127.0.0.1:" + std::to_string(http.port) + "/basic/" + name;
    start();

    // A wrong password: the challenge, one answer, and the end, "Login incorrect" as for FTP.
    const auto refused =
        queue.addItem("http://bellwick:wrong@" + web + "?wrong", (local / "no").string(), 0, 3600);
    ASSERT_TRUE(waitStatus(refused, core::ItemStatus::StatusInvalidPassword));
    EXPECT_TRUE(notifier.sawLine("Login incorrect (401 Unauthorized)"));
    queue.removeItem(refused); // or its site would rest

    // The login from the URL, from the .netrc, and the .netrc's login for FTP.
    int n = 0;
    for (const std::string &url : {"http://bellwick:secret@" + web, "http://" + web,
             "ftp://localhost:" + std::to_string(ftp.port) + "/" + name}) {
        SCOPED_TRACE(url);
        const auto file = local / std::to_string(++n);
        ASSERT_TRUE(waitStatus(queue.addItem(url, file.string()), core::ItemStatus::StatusFinished));
        EXPECT_EQ(readFile(file), body);
    }
    // Two 401s, both for the wrong password: the later requests sent Basic at once.
    std::istringstream log(readFile(std::filesystem::path(http.root).parent_path() / "access.log"));
    int refusals = 0;
    for (std::string line; std::getline(log, line);)
        refusals += line.find(name + "?wrong HTTP/1.1\" 401") != std::string::npos ? 1 : 0;
    EXPECT_EQ(refusals, 2);
    EXPECT_EQ(log.str().find(name + " HTTP/1.1\" 401"), std::string::npos);
}

} // namespace
} // namespace bw::test
