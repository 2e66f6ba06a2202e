// SPDX-License-Identifier: MIT
// A folder of one test's own below the loopback FTP server's root, so tests running side by side never
// meet; removed with all it holds when the test ends.
#pragma once

#include <filesystem>
#include <string>

#include "support/test_servers.h"

namespace bw::test {

// What a test that needs the FTP server says when it is missing (it fails; it never skips).
inline constexpr const char *kFtpServerMissing =
    "BW_TEST_FTP_PORT/USER/PASSWORD/ROOT are not set: start the test servers with tests/servers/start.sh";

// Makes `path` afresh (without what it held) and open to everyone, so that the server's user, not
// only the test's, can write into it.
void makeOpenFolder(const std::filesystem::path &path);

// True when the environment names a running FTP server with a root on disk.
bool isUsable(const FtpServer &server);

class ServerFolder
{
public:
    // Creates "<prefix>-<process id>" below the server's root.
    ServerFolder(const FtpServer &server, const std::string &prefix);
    ~ServerFolder();
    ServerFolder(const ServerFolder &) = delete;
    ServerFolder &operator=(const ServerFolder &) = delete;

    // On disk.
    const std::filesystem::path &path() const { return m_path; }

    std::filesystem::path operator/(const std::string &name) const { return m_path / name; }

    // As the server names it: the folder's name below "/".
    std::string name() const { return m_path.filename().string(); }

    // "ftp://user:password@127.0.0.1:port/<folder>/<file>".
    std::string url(const std::string &file) const;

private:
    FtpServer m_server;
    std::filesystem::path m_path;
};

} // namespace bw::test
