// SPDX-License-Identifier: MIT
// The desktop keyring for real: run by ctest through tests/servers/keyring/run.sh, on a private bus with
// a throw-away GNOME Keyring. Without one these tests fail; they never skip.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "core/queue_list.h"
#include "engine/engine.h"
#include "engine/keyring_queue.h"
#include "engine/keyring_service.h"
#include "engine/queue_file.h"
#include "support/temp_dir.h"
#include "support/test_servers.h"
#include "support/wait_until.h"

namespace bw::test {
namespace {

namespace fs = std::filesystem;
using engine::KeyringLogin;
using engine::KeyringService;

const KeyringLogin kBob{"ftp", "127.0.0.1", 2121, "bob"};

// What `secret-tool` (the keyring's own tool, not ours) lists for Bellwick.
std::string secretToolSearch()
{
    std::string out;
    if (std::FILE *pipe = ::popen("secret-tool search --all application bellwick 2>&1", "r")) {
        char buffer[4096];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, got);
        ::pclose(pipe);
    }
    return out;
}

class KeyringTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(keyring.waitForProbe(5000), KeyringService::State::Available)
            << "the keyring tests run through tests/servers/keyring/run.sh";
    }

    std::optional<std::string> lookup(const KeyringLogin &login) { return keyring.lookup(login, {}); }

    KeyringService keyring{2000};
    TempDir dir;
};

TEST_F(KeyringTest, StoresFindsUpdatesAndRemovesAnEntry)
{
    // A site list and a queue hold logins: an entry goes only when neither uses it.
    keyring.setInUse(KeyringService::Holder::Sites, {});
    keyring.setInUse(KeyringService::Holder::Queue, {kBob});
    EXPECT_EQ(keyring.filePassword(kBob, "one"), "one"); // sent; the file keeps it until the keyring has it
    ASSERT_TRUE(keyring.waitUntilIdle(5000));
    EXPECT_EQ(keyring.filePassword(kBob, "one"), "");
    EXPECT_NE(secretToolSearch().find("label = Bellwick: bob@127.0.0.1"), std::string::npos);

    keyring.filePassword(kBob, "two");
    ASSERT_TRUE(keyring.waitUntilIdle(5000));
    KeyringService fresh{2000}; // another run: nothing cached
    ASSERT_EQ(fresh.waitForProbe(5000), KeyringService::State::Available);
    EXPECT_EQ(fresh.lookup(kBob, {}), "two");

    keyring.setInUse(KeyringService::Holder::Queue, {});
    ASSERT_TRUE(keyring.waitUntilIdle(5000));
    KeyringService after{2000};
    after.waitForProbe(5000);
    EXPECT_EQ(after.lookup(kBob, {}), std::nullopt);
    EXPECT_EQ(secretToolSearch().find("bob@127.0.0.1"), std::string::npos);
}

TEST_F(KeyringTest, AnOlderQueueFileLosesItsPasswordsToTheKeyringOnSave)
{
    const std::string secretUrl = "ftpes://carol:pa%3Ass@127.0.0.1:2121/d/f.bin";
    const auto fileOf = [](std::initializer_list<const char *> urls) {
        core::QueueList queue;
        for (const char *url : urls)
            queue.addItem(url, "/tmp/f.bin", 0, -1, -1, -1, -1);
        return engine::encodeQueue(queue);
    };
    writeFile(dir / "older.ftp", fileOf({secretUrl.c_str(), "ftp://127.0.0.1/pub/x"}));

    core::QueueList queue;
    ASSERT_TRUE(engine::loadQueueFile(dir / "older.ftp", queue, &keyring).ok());
    engine::sendQueuePasswords(queue, keyring, 5000);
    ASSERT_TRUE(engine::saveQueueFile(dir / "older.ftp", queue, &keyring));
    // Byte for byte what the same queue without the password was before.
    const std::string saved = readFile(dir / "older.ftp");
    EXPECT_EQ(saved, fileOf({"ftpes://carol@127.0.0.1:2121/d/f.bin", "ftp://127.0.0.1/pub/x"}));
    EXPECT_EQ(saved.find("pa%3Ass"), std::string::npos);
    EXPECT_EQ(lookup({"ftpes", "127.0.0.1", 2121, "carol"}), "pa:ss");

    // Kept in files anyway: the next save writes the password back.
    keyring.setUsedForFiles(false);
    EXPECT_EQ(engine::encodeQueue(queue, &keyring), fileOf({secretUrl.c_str(), "ftp://127.0.0.1/pub/x"}));
}

TEST_F(KeyringTest, TheNextRunLogsInWithThePasswordFromTheKeyring)
{
    const FtpServer server = ftpServer();
    ASSERT_NE(server.port, 0) << "the vsftpd test server is needed";
    writeFile(fs::path(server.root) / "keyring.txt", "from the keyring\n");
    const KeyringLogin login{"ftp", server.host, server.port, server.user};
    keyring.filePassword(login, server.password);
    ASSERT_TRUE(keyring.waitUntilIdle(5000));

    engine::EngineOptions options;
    options.schedulerTiming = {std::chrono::milliseconds(40), std::chrono::milliseconds(20)};
    options.jobTiming.keyring = &keyring;
    engine::Engine run(options);
    const std::string url =
        "ftp://" + server.user + "@" + server.host + ":" + std::to_string(server.port) + "/keyring.txt";
    const std::int32_t id = run.queue().addItem(url, (dir / "keyring.txt").string(), 0, -1, 1, 10);
    run.start();
    EXPECT_TRUE(waitUntil([&] {
        const auto status = core::snapshotOrVanished(run.queue(), id).status;
        return status == core::ItemStatus::StatusFinished
            || status == core::ItemStatus::StatusInvalidPassword;
    }));
    EXPECT_EQ(core::snapshotOrVanished(run.queue(), id).status, core::ItemStatus::StatusFinished);
    EXPECT_EQ(readFile(dir / "keyring.txt"), "from the keyring\n");
    run.stopAndWait();
}

} // namespace
} // namespace bw::test
