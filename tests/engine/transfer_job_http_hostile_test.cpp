// SPDX-License-Identifier: MIT
// HTTP transfer jobs against servers that try to downgrade, to collect credentials, or to pass a cut
// TLS body off as whole.
#include <filesystem>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"
#include "support/tls_http_responder.h"
#include "support/tls_test_servers.h"

namespace bw::test {
namespace {

using Step = ScriptedServer::Step;

class HttpHostileJobTest : public EngineTest
{
protected:
    HttpHostileJobTest()
    {
        ca.writePem(local / "ca.pem");
        trustOnly((local / "ca.pem").string(), emptyFolder.path().string());
        queue.setTryLimit(1); // a failure is read as it is, not after a retry
    }

    std::string https(const TlsHttpResponder &server, const std::string &path) const
    {
        return "https://127.0.0.1:" + std::to_string(server.port()) + path;
    }

    ::testing::AssertionResult waitLine(const std::string &line)
    {
        if (waitUntil([&] { return notifier.sawLine(line); }, std::chrono::seconds(30)))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "no status line \"" << line << "\"";
    }

    TestCa ca;
    CertifiedKey identity = ca.issue("IP:127.0.0.1");
    TempDir local;
    TempDir emptyFolder;
};

TEST_F(HttpHostileJobTest, ARedirectFromHttpsToPlainTextIsRefused)
{
    ScriptedServer plain; // nothing may reach it
    const std::string plainPort = std::to_string(plain.port());

    const struct
    {
        std::string location;
        const char *line;
    } cases[] = {
        {"http://127.0.0.1:" + plainPort + "/f.bin", "Refused redirect from https to http"},
        {"ftp://127.0.0.1:" + plainPort + "/f.bin", "Refused redirect from https to ftp"},
    };

    std::vector<TlsHttpResponder::Response> responses;
    for (const auto &c : cases)
        responses.push_back(
            {"HTTP/1.1 302 Found\r\nLocation: " + c.location + "\r\nContent-Length: 0\r\n\r\n"});
    TlsHttpResponder server(identity, responses);
    bool started = false;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        const auto id = queue.addItem(https(server, "/f.bin"), (local / "f.bin").string());
        if (!std::exchange(started, true))
            start();
        ASSERT_TRUE(waitStatus(id, core::ItemStatus::StatusError));
        EXPECT_TRUE(waitLine(c.line));
    }
    ASSERT_TRUE(waitAllSettled());
    EXPECT_EQ(queue.count(), std::size(cases)); // no item for the plain targets
    EXPECT_FALSE(std::filesystem::exists(local / "f.bin"));
}

TEST_F(HttpHostileJobTest, ATlsBodyCutWithoutCloseNotifyFailsAndKeepsItsPart)
{
    TlsHttpResponder server(identity, {{"HTTP/1.1 200 OK\r\n\r\npartial", false}});
    const auto id = queue.addItem(https(server, "/f.bin"), (local / "f.bin").string());
    start();
    ASSERT_TRUE(waitStatus(id, core::ItemStatus::StatusTransferFailed));
    EXPECT_EQ(readFile(local / "f.bin.part"), "partial");
    EXPECT_FALSE(std::filesystem::exists(local / "f.bin"));
}

TEST_F(HttpHostileJobTest, CredentialsNeverFollowARedirectToAnotherServer)
{
    ScriptedServer other;
    other.add(Step::ExpectHeader).sendRaw("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc");
    other.start();
    ScriptedServer first;
    first.add(Step::ExpectHeader)
        .sendRaw("HTTP/1.1 302 Found\r\nLocation: http://localhost:" + std::to_string(other.port())
            + "/b.bin\r\nContent-Length: 0\r\n\r\n");
    first.start();
    const auto id = queue.addItem("http://user:secret@127.0.0.1:" + std::to_string(first.port()) + "/a.bin",
        (local / "dl").string() + "/");
    start();
    ASSERT_TRUE(waitStatus(id, core::ItemStatus::StatusFinished));
    ASSERT_TRUE(waitAllSettled());
    ASSERT_TRUE(other.waitFinished());
    EXPECT_EQ(readFile(local / "dl/b.bin"), "abc");
    const auto targets = idsEndingWith("/b.bin");
    ASSERT_EQ(targets.size(), 1u);
    const core::QueueItem target = core::snapshotOrVanished(queue, targets.front());
    EXPECT_EQ(target.user, core::kAnonymousUser);
    EXPECT_EQ(target.url.find("secret"), std::string::npos);
    for (const ScriptedServer *server : {&first, &other}) {
        for (const std::string &request : server->received()) {
            EXPECT_EQ(request.find("secret"), std::string::npos) << request;
            EXPECT_EQ(request.find("Authorization"), std::string::npos) << request;
        }
    }
}

} // namespace
} // namespace bw::test
