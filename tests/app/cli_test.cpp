// SPDX-License-Identifier: MIT
// bellwick-cli as a user runs it: exit codes, the summary, bad URLs and the saved queue file.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli_fixture.h"
#include "core/queue_list.h"
#include "core/url_password_mask.h"
#include "engine/queue_file.h"
#include "support/scripted_server.h"
#include "support/silent_listener.h"
#include "support/temp_dir.h"
#include "support/test_servers.h"
#include "support/tls_test_servers.h"
#include "support/wait_until.h"

namespace bw::test {
namespace {

namespace fs = std::filesystem;

TEST_F(CliTest, HelpAndBadUsage)
{
    const CliRun help = run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("usage: bellwick-cli"), std::string::npos);
    EXPECT_NE(help.out.find("--keep-running"), std::string::npos);
    EXPECT_NE(help.out.find("--quiet"), std::string::npos);
    EXPECT_NE(help.out.find("--insecure"), std::string::npos);
    EXPECT_NE(help.out.find("--trust-host-key"), std::string::npos);
    EXPECT_NE(help.out.find("--version"), std::string::npos);
    EXPECT_NE(help.out.find("--max-speed KBPS"), std::string::npos);
    EXPECT_NE(help.out.find("--min-speed KBPS"), std::string::npos);
    EXPECT_NE(help.out.find("--if-exists rename|overwrite|skip"), std::string::npos);
    EXPECT_NE(help.out.find("--active"), std::string::npos);
    EXPECT_EQ(help.err, "");

    EXPECT_EQ(
        run({"--trust-host-key", "SHA256:nThbg6kXUpJWGl7E1IGOCspRomTxdCARLviKw6E5SY8", "--version"}).exitCode,
        0);
    const CliRun version = run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(version.out.starts_with("bellwick-cli ")) << version.out;
    EXPECT_TRUE(version.out.size() > 13 && std::isdigit(static_cast<unsigned char>(version.out[13])))
        << version.out;
    EXPECT_EQ(version.out.back(), '\n');
    EXPECT_EQ(version.err, "");

    for (const std::vector<std::string> &args : {std::vector<std::string>{"--frobnicate"},
             std::vector<std::string>{"--tries"}, std::vector<std::string>{"--max-threads", "many"},
             std::vector<std::string>{"--max-speed", "fast"}, std::vector<std::string>{"--min-speed"},
             std::vector<std::string>{"--trust-host-key", "ab:cd"},
             std::vector<std::string>{"--trust-host-key", "SHA256:"},
             std::vector<std::string>{"--if-exists", "sometimes"}, std::vector<std::string>{"--if-exists"},
             std::vector<std::string>{"--proxy", "gopher://h"}}) {
        const CliRun bad = run(args);
        EXPECT_EQ(bad.exitCode, 2) << args.front();
        EXPECT_NE(bad.err.find("usage:"), std::string::npos) << args.front();
    }
}

// --help names the folder a download without --dir really goes to.
TEST_F(CliTest, HelpNamesTheFolderDownloadsGoTo)
{
    const struct
    {
        const char *settings;
        std::string expected;
    } cases[] = {
        {"", "downloads go to the current directory, " + (dir / "work").string() + ".\n"},
        {"[Paths]\nDownloadPath=/srv/dl\n", "downloads go to the current directory, "},
        {"[Options]\nUseDownloadPath=1\n[Paths]\nDownloadPath=/srv/dl\n",
            "downloads go to /srv/dl (the settings' download folder)"},
    };

    for (const auto &c : cases) {
        writeFile(home / ".config/Tolvenby/Bellwick.conf", c.settings);
        const CliRun help = run({"--help"});
        EXPECT_NE(help.out.find(c.expected), std::string::npos) << c.settings << help.out;
    }
}

TEST_F(CliTest, ABadUrlStopsBeforeAnythingRunsAndTheQueueFileIsUntouched)
{
    const char *const badUrls[] = {
        "gopher://nowhere/x",
        "ftp://127.0.0.1:70000/x", // would wrap to port 4464
        "http://127.0.0.1:0/x",
    };
    for (const char *bad : badUrls) {
        SCOPED_TRACE(bad);
        const CliRun result = run({"--queue", "q.ftp", "http://127.0.0.1:1/x", bad});
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_NE(result.err.find("URL parsing error"), std::string::npos);
        EXPECT_NE(result.err.find(bad), std::string::npos);
        EXPECT_FALSE(fs::exists(dir / "work/q.ftp"));
    }
}

TEST_F(CliTest, DownloadsEverythingAndExitsZero)
{
    const HttpServer http = httpServer();
    ASSERT_NE(http.port, 0) << "the nginx test server is needed";
    const std::string base = "http://" + http.host + ":" + std::to_string(http.port);
    const CliRun result =
        run({"--dir", "out", "--retry-time", "-1", base + "/files/a.bin", base + "/redirect-relative"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const std::string source = readFile(fs::path(http.root) / "files/a.bin");
    EXPECT_EQ(readFile(dir / "work/out/a.bin"), source);
    EXPECT_EQ(readFile(dir / "work/out/redirect-relative"), source);

    // One line per saved file on stdout; the redirect is reported once, by the item that saved it. No
    // progress lines: stderr is not a terminal.
    const std::string sizeAndSpeed = "  " + std::to_string(source.size() / 1000) + ",000 B  ";
    for (const char *name : {"a.bin", "redirect-relative"}) {
        const std::string line = (dir / "work/out" / name).string() + sizeAndSpeed;
        const auto at = result.out.find(line);
        ASSERT_NE(at, std::string::npos) << result.out;
        EXPECT_EQ(result.out.find(line, at + 1), std::string::npos) << result.out;
        EXPECT_NE(result.out.find(" kB/s\n", at), std::string::npos) << result.out;
    }
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 2) << result.out;
    EXPECT_EQ(result.err, "");
}

TEST_F(CliTest, TheSettingsConvertTheCaseOfDownloadedFileNamesOnly)
{
    const HttpServer http = httpServer();
    ASSERT_NE(http.port, 0) << "the nginx test server is needed";
    const std::string base = "http://" + http.host + ":" + std::to_string(http.port);
    fs::create_directories(dir / "home/.config/Tolvenby");
    bw::test::writeFile(
        dir / "home/.config/Tolvenby/Bellwick.conf", "[Options]\nFilenameConversion=1\nMaxSpeed=0\n");
    const CliRun result =
        run({"--dir", "Out", "--retry-time", "-1", "--max-speed", "100000", base + "/files/a.bin"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(readFile(dir / "work/Out/A.BIN"), readFile(fs::path(http.root) / "files/a.bin"));
    EXPECT_FALSE(fs::exists(dir / "work/Out/a.bin"));
}

// A file of the download's name that is no copy of it stays unless the run says overwrite.
TEST_F(CliTest, IfExistsDecidesWhatHappensToAFileOfTheSameName)
{
    const HttpServer http = httpServer();
    ASSERT_NE(http.port, 0) << "the nginx test server is needed";
    const std::string url = "http://" + http.host + ":" + std::to_string(http.port) + "/files/a.bin";
    const std::string source = readFile(fs::path(http.root) / "files/a.bin");

    struct Case
    {
        const char *name;
        std::vector<std::string> flag;
        bool replaced; // a.bin holds the download
        bool numbered; // "a (1).bin" holds it
    };

    const Case cases[] = {
        {"default", {}, false, true},
        {"rename", {"--if-exists", "rename"}, false, true},
        {"overwrite", {"--if-exists", "overwrite"}, true, false},
        {"skip", {"--if-exists", "skip"}, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = dir / "work" / c.name;
        writeFile(out / "a.bin", "the user's own");
        std::vector<std::string> args = c.flag;
        args.insert(args.end(), {"--dir", c.name, "--retry-time", "-1", "--tries", "1", url});
        const CliRun result = run(args);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(readFile(out / "a.bin"), c.replaced ? source : "the user's own");
        EXPECT_EQ(fs::exists(out / "a (1).bin"), c.numbered);
        if (c.numbered) {
            EXPECT_EQ(readFile(out / "a (1).bin"), source);
        }
        EXPECT_FALSE(fs::exists(out / "a.bin.part"));
    }
}

TEST_F(CliTest, QuietPrintsNothingOnSuccessAndStillReportsFailures)
{
    const HttpServer http = httpServer();
    ASSERT_NE(http.port, 0) << "the nginx test server is needed";
    const std::string base = "http://" + http.host + ":" + std::to_string(http.port);
    for (const char *quiet : {"-q", "--quiet"}) {
        SCOPED_TRACE(quiet);
        const CliRun result = run(
            {quiet, "--retry-time", "-1", "--tries", "1", base + "/files/a.bin", base + "/no/such/file.bin"});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find(base + "/no/such/file.bin: Error (404 Not Found)"), std::string::npos)
            << result.err;
        EXPECT_EQ(fs::file_size(dir / "work/a.bin"), 100000u);
        fs::remove(dir / "work/a.bin");
    }
}

TEST_F(CliTest, ReportsWhatDidNotFinishSavesItAndExitsOne)
{
    const HttpServer http = httpServer();
    ASSERT_NE(http.port, 0) << "the nginx test server is needed";
    const std::string missing = "http://" + http.host + ":" + std::to_string(http.port) + "/no/such/file.bin";
    const std::string good = "http://" + http.host + ":" + std::to_string(http.port) + "/files/a.bin";
    const CliRun result =
        run({"--queue", "sub/../q.ftp", "--tries", "1", "--retry-time", "-1", missing, good});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find(missing + ": Error (404 Not Found)"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find(good + ":"), std::string::npos) << result.err;

    // The saved queue holds only the unfinished item.
    ASSERT_TRUE(fs::exists(dir / "work/q.ftp"));
    core::QueueList queue;
    const auto loaded = engine::loadQueueFile(dir / "work/q.ftp", queue);
    EXPECT_TRUE(loaded.ok());
    ASSERT_EQ(queue.count(), 1u);
    EXPECT_EQ(queue.snapshot().front().url, missing);
    EXPECT_EQ(queue.snapshot().front().localPath, (dir / "work/file.bin").string());
}

TEST_F(CliTest, AQueueFileIsCreatedWhenMissingAndRunAgainLater)
{
    const HttpServer http = httpServer();
    ASSERT_NE(http.port, 0) << "the nginx test server is needed";
    const CliRun empty = run({"--queue", "fresh.ftp"});
    EXPECT_EQ(empty.exitCode, 0) << empty.err;
    // Created empty, then saved as an empty queue.
    EXPECT_EQ(readFile(dir / "work/fresh.ftp"), std::string("\x01\0\0\0\0\0\0\0", 8));

    // A queue saved earlier is run and emptied.
    core::QueueList queue;
    queue.addItem("http://" + http.host + ":" + std::to_string(http.port) + "/files/a.bin",
        (dir / "work/from-file.bin").string());
    ASSERT_TRUE(engine::saveQueueFile(dir / "work/fresh.ftp", queue));
    const CliRun again = run({"--queue", "fresh.ftp"});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(fs::file_size(dir / "work/from-file.bin"), 100000u);
    EXPECT_EQ(readFile(dir / "work/fresh.ftp"), std::string("\x01\0\0\0\0\0\0\0", 8));
}

TEST_F(CliTest, WithoutAKeyringTheRunWarnsOnceAndDownloadsAtOnce)
{
    const HttpServer http = httpServer();
    ASSERT_NE(http.port, 0) << "the nginx test server is needed";
    const SilentListener silentBus;
    const std::string busses[] = {"", "tcp:host=127.0.0.1,port=" + std::to_string(silentBus.port())};
    for (const std::string &bus : busses) {
        SCOPED_TRACE(bus.empty() ? "no session bus" : "a bus that never answers");
        environment = {{"DBUS_SESSION_BUS_ADDRESS", bus}, {"XDG_RUNTIME_DIR", ""}};
        const auto started = std::chrono::steady_clock::now();
        const CliRun result = run({"--queue", "q.ftp", "--dir", "out",
            "http://bob:pw@" + http.host + ":" + std::to_string(http.port) + "/files/a.bin"});
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2500));
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, "No desktop keyring: passwords stay in the queue file (mode 0600)\n");
        fs::remove(dir / "work/out/a.bin");
    }
}

TEST_F(CliTest, AFailingItemIsTriedTheGivenNumberOfTimes)
{
    // A server that hangs up on every connection: each attempt is one accepted connection.
    const SilentListener listener;
    ASSERT_NE(listener.port(), 0);
    std::atomic<int> accepted{0};
    std::atomic<bool> done{false};
    std::thread server([&] {
        while (!done) {
            pollfd entry{listener.fd(), POLLIN, 0};
            if (::poll(&entry, 1, 20) == 1) {
                ::close(::accept(listener.fd(), nullptr, nullptr));
                ++accepted;
            }
        }
    });
    const std::string url = "ftp://127.0.0.1:" + std::to_string(listener.port()) + "/f.bin";
    const CliRun result = run({"--tries", "3", "--retry-time", "-1", url});
    done = true;
    server.join();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find(url + ": Failed to connect"), std::string::npos) << result.err;
    // Tries follow each other at once with no rest: every one of them counts, also several in one
    // second, and none begins once the last one has ended.
    EXPECT_GE(accepted.load(), 3);
    EXPECT_LE(accepted.load(), 4);
    EXPECT_EQ(accepted.load(), 3);
}

// A refused login is said at once, tried once more, and then ends the run; the password never shows.
TEST_F(CliTest, ARefusedLoginIsToldAtOnceAndTriedOnlyTwice)
{
    ScriptedServer server;
    server.send("220 Ready")
        .reply("USER u", "331 Password please")
        .reply("PASS secret", "530 Login incorrect");
    server.add(ScriptedServer::Step::Accept).hold();
    server.send("220 Ready")
        .reply("USER u", "331 Password please")
        .reply("PASS secret", "530 Login incorrect");
    server.start();
    const std::string url = "ftp://u:secret@127.0.0.1:" + std::to_string(server.port()) + "/f.bin";
    const std::string told =
        "ftp://u:********@127.0.0.1:" + std::to_string(server.port()) + "/f.bin: Invalid password\n";
    const pid_t pid = spawn({"--retry-time", "-1", url});
    EXPECT_TRUE(waitUntil([&] { return readFile(dir / "err.txt").find(told) != std::string::npos; }));
    server.release();
    const CliRun result = finish(pid);
    EXPECT_TRUE(server.waitFinished());
    EXPECT_EQ(server.failures(), std::vector<std::string>{});
    EXPECT_EQ(result.exitCode, 1);
    // Two as they happen, one in the summary.
    std::size_t lines = 0;
    for (std::size_t at = result.err.find(told); at != std::string::npos; at = result.err.find(told, at + 1))
        ++lines;
    EXPECT_EQ(lines, 3u) << result.err;
    EXPECT_EQ(result.err.find("secret"), std::string::npos) << result.err;
}

TEST_F(CliTest, ABracedPrefixTakesTheSettingsOfThatItem)
{
    // Nothing listens on port 1: both items fail at once and stay in the saved queue. Another user
    // makes another site, which need not wait for the first one to rest.
    core::QueueList queue;
    const auto templateId =
        queue.addItem("ftp://127.0.0.1:1/first", (dir / "work/first").string(), 0, 77, 5, 9, 1);
    ASSERT_NE(templateId, 0); // in the runner, the first item loaded gets id 1
    ASSERT_TRUE(engine::saveQueueFile(dir / "work/q.ftp", queue));
    const CliRun result = run({"--queue", "q.ftp", "--tries", "1", "{1}ftp://other@127.0.0.1:1/second"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("ftp://other@127.0.0.1:1/second: Failed to connect"), std::string::npos)
        << result.err;
    core::QueueList saved;
    engine::loadQueueFile(dir / "work/q.ftp", saved);
    const std::vector<core::QueueItem> items = saved.snapshot();
    const auto second = std::find_if(items.begin(), items.end(),
        [](const core::QueueItem &item) { return item.url == "ftp://other@127.0.0.1:1/second"; });
    ASSERT_NE(second, items.end());
    EXPECT_EQ(second->retryTime, 77);
    EXPECT_EQ(second->retryCount, 5);
    EXPECT_EQ(second->timeout, 9);
    EXPECT_TRUE(second->passive);
    EXPECT_EQ(second->localPath, (dir / "work/second").string());
}

TEST_F(CliTest, AManualConnectionRequestStaysQueuedForTheWindow)
{
    const FtpServer ftp = ftpServer();
    ASSERT_NE(ftp.port, 0) << "the vsftpd test server is needed";
    const std::string url =
        "ftp://" + ftp.user + ":" + ftp.password + "@" + ftp.host + ":" + std::to_string(ftp.port);
    core::QueueList queue;
    // An empty local path asks for a manual connection.
    ASSERT_NE(queue.addItem(url, ""), 0);
    ASSERT_TRUE(engine::saveQueueFile(dir / "work/manual.ftp", queue));
    // One try with no rest: a refused login ends the run at once with the item's status in the
    // summary, instead of retrying until the limit.
    const CliRun result = run({"--queue", "manual.ftp", "--tries", "1", "--retry-time", "-1"});
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(result.err.find(core::maskUrlPassword(url) + ": Manually reconnect after transfers"),
        std::string::npos)
        << result.err;
    core::QueueList saved;
    engine::loadQueueFile(dir / "work/manual.ftp", saved);
    ASSERT_EQ(saved.count(), 1u);
    EXPECT_EQ(saved.snapshot().front().url, url);
    EXPECT_EQ(saved.snapshot().front().localPath, "");
}

TEST_F(CliTest, SigtermStopsCleanlySavesAndExits143)
{
    // A site that never answers keeps the item running until the signal.
    const SilentListener silent;
    ASSERT_NE(silent.port(), 0);
    const std::string url = "ftp://127.0.0.1:" + std::to_string(silent.port()) + "/f.bin";

    const pid_t pid = spawn({"--queue", "q.ftp", "--keep-running", url});
    // Running once the connection is waiting in the listener's backlog.
    ASSERT_TRUE(waitUntil([&] {
        pollfd entry{silent.fd(), POLLIN, 0};
        return ::poll(&entry, 1, 0) == 1;
    }));
    ::kill(pid, SIGTERM);
    const CliRun result = finish(pid);
    EXPECT_EQ(result.exitCode, 143);
    core::QueueList queue;
    engine::loadQueueFile(dir / "work/q.ftp", queue);
    ASSERT_EQ(queue.count(), 1u);
    EXPECT_EQ(queue.snapshot().front().url, url);
    EXPECT_NE(result.err.find(url + ": Idle"), std::string::npos) << result.err;
}

// Without the test CA every TLS form is refused with its reason in the end summary; --insecure takes
// the same certificates for that run only.
TEST_F(CliTest, RefusedCertificatesAreSummedUpWithTheirReasonAndInsecureAcceptsThem)
{
    const TlsServers tls = tlsServers();
    ASSERT_NE(tls.httpsPort, 0) << "the TLS test servers are needed";
    TempDir emptyFolder;
    trustOnly("", emptyFolder.path().string());
    const std::string folder = "cli-tls-" + std::to_string(::getpid());
    fs::create_directories(fs::path(tls.httpsRoot) / folder);
    fs::create_directories(fs::path(tls.ftpsRoot) / folder);
    fs::permissions(fs::path(tls.ftpsRoot) / folder, fs::perms::all);
    writeFile(fs::path(tls.httpsRoot) / folder / "web.bin", patternBytes(300000, 5));
    writeFile(fs::path(tls.ftpsRoot) / folder / "ftp.bin", patternBytes(300000, 6));
    const std::string login = tls.ftpUser + ":" + tls.ftpPassword + "@127.0.0.1:";
    const std::vector<std::pair<std::string, std::string>> urls{
        {"https://127.0.0.1:" + std::to_string(tls.httpsPort) + "/" + folder + "/web.bin", "web.bin"},
        {"ftpes://" + login + std::to_string(tls.ftpesPort) + "/" + folder + "/ftp.bin", "ftp.bin"},
        {"ftps://" + login + std::to_string(tls.ftpsPort) + "/" + folder + "/ftp.bin", "ftp.bin"},
    };
    for (const auto &[url, name] : urls) {
        SCOPED_TRACE(url);
        // Not retried: without --tries the run ends after the one refusal all the same.
        const CliRun refused = run({"--retry-time", "-1", url});
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_NE(refused.err.find(core::maskUrlPassword(url)
                      + ": Error (Certificate verification failed: unknown certificate authority)"),
            std::string::npos)
            << refused.err;
        EXPECT_FALSE(fs::exists(dir / "work" / name));

        const CliRun accepted = run({"--insecure", "--tries", "1", "--retry-time", "-1", url});
        EXPECT_EQ(accepted.exitCode, 0) << accepted.err;
        const fs::path root = url.starts_with("https") ? fs::path(tls.httpsRoot) : fs::path(tls.ftpsRoot);
        EXPECT_EQ(readFile(dir / "work" / name), readFile(root / folder / name));
        fs::remove(dir / "work" / name);
    }
    std::error_code ignored;
    fs::remove_all(fs::path(tls.httpsRoot) / folder, ignored);
    fs::remove_all(fs::path(tls.ftpsRoot) / folder, ignored);
}

} // namespace
} // namespace bw::test
