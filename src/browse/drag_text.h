// SPDX-License-Identifier: MIT
// The text that carries files between the panes and the queue: entries separated by the character of
// code 8, local entries "file://" + path, remote entries "{id}ftp://user:password@host:port/dir/name".
// That text never leaves Bellwick: other programs see the public text, one address a line, without
// passwords.
#pragma once

#include <cstdint>
#include <string>

#include <QString>
#include <QStringList>

#include "core/url.h"

namespace bw::browse {

inline constexpr QChar kDragSeparator = QChar(8);

// Joins the entries with the separator, none after the last.
QString joinDragEntries(const QStringList &entries);
// Splits at every separator; an empty text gives no entries.
QStringList splitDragText(const QString &text);

// A remote row: "{" + itemId + "}ftp://" + user + ":" + password + "@" + host + ":" + port + directory +
// name, with "ftps://" or "ftpes://" for a site reached over TLS. An "@" in the directory or name is
// written "%40", so it is not read as the login's end.
QString remoteDragEntry(std::int32_t itemId, const std::string &user, const std::string &password,
    const std::string &host, std::int32_t port, const std::string &directory, const std::string &name,
    core::UrlScheme scheme = core::SchemeFtp);
// A remote row as other programs see it: "ftp://" (or the site's TLS form) + user + "@" (left out when the
// user is "anonymous" in any mix of cases) + host + ":" + port + directory + name, never with the password.
QString publicRemoteUrl(const std::string &user, const std::string &host, std::int32_t port,
    const std::string &directory, const std::string &name, core::UrlScheme scheme = core::SchemeFtp);
// The public entries one a line.
QString joinPublicEntries(const QStringList &entries);
// A local row: "file://" + path.
QString localDragEntry(const std::string &path);

// The file name a remote entry names: the text after its last "/" ("%40" read back as "@"), or empty
// when there is none or nothing follows the last "/".
std::string remoteEntryName(const QString &entry);
// The local path of a "file://" entry, or empty when the entry is not one.
std::string localEntryPath(const QString &entry);

} // namespace bw::browse
