// SPDX-License-Identifier: MIT
// The URL syntax of the queue: scheme prefixes, user information, host, port, path and file name, and
// the percent escapes. Pure functions, callable from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace bw::core {

// Stored in the queue file as a signed 32-bit number; values outside the list are kept as read.
enum UrlScheme : std::int32_t
{
    SchemeNone = 0, // no known prefix
    SchemeFtp = 1, // "ftp://": download from an FTP server
    SchemeHttp = 2, // "http://": download from an HTTP server
    SchemeLocal = 3, // "file://" or "local://": a local file or directory
    SchemeFtpUpload = 4, // "ftpu://": upload a local file or directory; the URL names the remote target
    SchemeHttps = 5, // "https://": download from an HTTP server over TLS
    SchemeFtps = 6, // "ftps://": download from an FTP server speaking TLS from the first byte (port 990)
    SchemeFtpes = 7, // "ftpes://": download over FTP upgraded with AUTH TLS (port 21)
    SchemeFtpsUpload = 8, // "ftpsu://": upload like "ftpu://", TLS from the first byte
    SchemeFtpesUpload = 9, // "ftpesu://": upload like "ftpu://", upgraded with AUTH TLS
    SchemeSftp = 10, // "sftp://": download over SSH (port 22); "/~/" starts the path at the login folder
    SchemeSftpUpload = 11, // "sftpu://": upload like "ftpu://", over SSH
};

// What a scheme means for the transfer code.
bool isFtpScheme(UrlScheme scheme); // any FTP form, download or upload, plain or TLS
bool isFtpUploadScheme(UrlScheme scheme);
bool isSftpScheme(UrlScheme scheme); // sftp or sftpu
bool isUploadScheme(UrlScheme scheme); // any upload form, FTP or SFTP
// A file server that a logged-in session serves: the FTP family or SFTP (not HTTP, not local files).
bool isRemoteSessionScheme(UrlScheme scheme);
bool isHttpScheme(UrlScheme scheme); // http or https
bool isTlsScheme(UrlScheme scheme);
// TLS from the first byte (https, ftps, ftpsu) rather than upgraded after AUTH TLS.
bool isImplicitTlsScheme(UrlScheme scheme);
// The port a URL of `scheme` uses when it names none.
std::int32_t defaultPort(UrlScheme scheme);
// The upload form of an FTP or SFTP scheme (ftp -> ftpu, ftps -> ftpsu, ftpes -> ftpesu, sftp -> sftpu)
// and the download form of an upload scheme; any other scheme is returned as it is.
UrlScheme uploadScheme(UrlScheme scheme);
UrlScheme downloadScheme(UrlScheme scheme);
// "http://", "ftpes://", ...; empty for SchemeNone.
std::string_view schemePrefix(UrlScheme scheme);

// The login used when a URL names no user, and the password sent with it.
inline constexpr const char *kAnonymousUser = "anonymous";
inline constexpr const char *kDefaultAnonymousPassword = "bellwick@example.com";

struct Url
{
    UrlScheme scheme = SchemeNone;
    std::string host;
    std::int32_t port = 21;
    std::string user = kAnonymousUser;
    std::string password = kDefaultAnonymousPassword;
    // Starts with exactly one "/" for network schemes; ends with "/" when a file name was split off.
    std::string path = "/";
    // Last path component; empty when the URL ends in "/" or has no path.
    std::string fileName;

    bool operator==(const Url &) const = default;
};

// Splits `text` into `url` (which is reset to the defaults first). An IPv6 address is written in
// brackets ("ftp://[::1]:2121/") and stored without them. Returns false when no known prefix starts the
// text, nothing follows the last "@", a bracketed address is unclosed or not an IPv6 address, or a
// network URL gives a port outside 1 to 65535 (one without digits reads as 0); the fields are then not
// meant to be used.
bool parseUrl(std::string_view text, Url &url);

// Decodes "%hh" escapes (two hexadecimal digits). A "%" not followed by two hexadecimal digits, and
// "%00", stay as they are; a decoded "%" is never decoded again.
std::string unescapeUrlPart(std::string_view text);

// The host as it is written in a URL or a Host header: an IPv6 address (it holds ":") in brackets.
std::string hostForUrl(std::string_view host);

// Every "@" becomes "%40", so that a server-side name holding "@" cannot be taken for the separator of
// the user information when it is appended to a URL.
std::string escapeAt(std::string_view text);

// A user name or password made safe for "scheme://user:password@host": "%", ":", "@", "/", "?" and
// "#" become "%25", "%3A", "%40", "%2F", "%3F" and "%23", so that `parseUrl` gives back exactly `text`.
std::string escapeUserInfo(std::string_view text);

} // namespace bw::core
