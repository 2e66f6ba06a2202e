// SPDX-License-Identifier: MIT
#include <initializer_list>
#include <utility>

#include <gtest/gtest.h>

#include "core/url.h"

namespace bw::core {
namespace {

struct ParseCase
{
    const char *name;
    const char *text;
    Url expected;
};

Url make(UrlScheme scheme, std::string host, std::int32_t port, std::string user, std::string password,
    std::string path, std::string fileName)
{
    return Url{scheme, std::move(host), port, std::move(user), std::move(password), std::move(path),
        std::move(fileName)};
}

const std::string kAnon = kAnonymousUser;
const std::string kPass = kDefaultAnonymousPassword;

// Each case parses into every field of its expected URL (compared one by one for a clear message).
void expectParses(std::initializer_list<ParseCase> cases)
{
    for (const ParseCase &c : cases) {
        SCOPED_TRACE(c.name);
        Url url;
        EXPECT_TRUE(parseUrl(c.text, url));
        EXPECT_EQ(url.scheme, c.expected.scheme);
        EXPECT_EQ(url.host, c.expected.host);
        EXPECT_EQ(url.port, c.expected.port);
        EXPECT_EQ(url.user, c.expected.user);
        EXPECT_EQ(url.password, c.expected.password);
        EXPECT_EQ(url.path, c.expected.path);
        EXPECT_EQ(url.fileName, c.expected.fileName);
    }
}

void expectRefused(std::initializer_list<const char *> texts)
{
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        Url url;
        EXPECT_FALSE(parseUrl(text, url));
    }
}

TEST(UrlTest, ParsesEveryForm)
{
    expectParses({
        {"bare host", "ftp://host", make(SchemeFtp, "host", 21, kAnon, kPass, "/", "")},
        {"host with slash", "ftp://host/", make(SchemeFtp, "host", 21, kAnon, kPass, "/", "")},
        {"only leading slashes collapse", "ftp://host//a//b",
            make(SchemeFtp, "host", 21, kAnon, kPass, "/a//", "b")},
        {"all six parts", "ftp://me:secret@example.org:2121/dir/sub/file.zip",
            make(SchemeFtp, "example.org", 2121, "me", "secret", "/dir/sub/", "file.zip")},
        {"directory keeps trailing slash", "ftp://h/dir/",
            make(SchemeFtp, "h", 21, kAnon, kPass, "/dir/", "")},
        {"last at splits", "ftp://a@b@host/f", make(SchemeFtp, "host", 21, "a@b", kPass, "/", "f")},
        {"user without password", "ftp://bob@host/f", make(SchemeFtp, "host", 21, "bob", kPass, "/", "f")},
        {"password holds a colon", "ftp://u:p:q@host", make(SchemeFtp, "host", 21, "u", "p:q", "/", "")},
        {"empty password after colon", "ftp://bob:@host:21", make(SchemeFtp, "host", 21, "bob", "", "/", "")},
        {"colon without port", "ftp://host:", make(SchemeFtp, "host", 21, kAnon, kPass, "/", "")},
        {"port stops at non-digit", "ftp://host:99x/f", make(SchemeFtp, "host", 99, kAnon, kPass, "/", "f")},
        {"lowest port", "ftp://host:1/f", make(SchemeFtp, "host", 1, kAnon, kPass, "/", "f")},
        {"highest port", "http://host:65535/f", make(SchemeHttp, "host", 65535, kAnon, kPass, "/", "f")},
        {"leading zeros in the port", "ftp://host:0021", make(SchemeFtp, "host", 21, kAnon, kPass, "/", "")},
        {"local url without a slash keeps port 0", "file://c:x",
            make(SchemeLocal, "c", 0, kAnon, kPass, "/", "")},
        {"http default port", "http://www.example.com/a%20b.txt",
            make(SchemeHttp, "www.example.com", 80, kAnon, kPass, "/", "a b.txt")},
        {"host is never unescaped", "http://ho%41st/p%41th/",
            make(SchemeHttp, "ho%41st", 80, kAnon, kPass, "/pAth/", "")},
        {"user and password unescaped", "ftp://a%40b:p%3Aw@h",
            make(SchemeFtp, "h", 21, "a@b", "p:w", "/", "")},
        {"backslashes become slashes", "ftp://h\\dir\\f",
            make(SchemeFtp, "h", 21, kAnon, kPass, "/dir/", "f")},
        {"local file with drive", "file://c:\\dir\\f.txt",
            make(SchemeLocal, "", 0, kAnon, kPass, "c:/dir/", "f.txt")},
        {"local absolute path", "file:///home/u/x", make(SchemeLocal, "", 0, kAnon, kPass, "/home/u/", "x")},
        {"local prefix", "local:///tmp/d/", make(SchemeLocal, "", 0, kAnon, kPass, "/tmp/d/", "")},
        {"upload", "ftpu://u:p@h:2100/in/f", make(SchemeFtpUpload, "h", 2100, "u", "p", "/in/", "f")},
        {"https default port", "https://h/f", make(SchemeHttps, "h", 443, kAnon, kPass, "/", "f")},
        {"https port", "https://h:8443/d/", make(SchemeHttps, "h", 8443, kAnon, kPass, "/d/", "")},
        {"implicit ftps default port", "ftps://u:p@h/f", make(SchemeFtps, "h", 990, "u", "p", "/", "f")},
        {"explicit ftpes default port", "ftpes://h/d/f",
            make(SchemeFtpes, "h", 21, kAnon, kPass, "/d/", "f")},
        {"implicit upload", "ftpsu://u:p@h:2990/in/f",
            make(SchemeFtpsUpload, "h", 2990, "u", "p", "/in/", "f")},
        {"explicit upload default port", "ftpesu://u:p@h/in/",
            make(SchemeFtpesUpload, "h", 21, "u", "p", "/in/", "")},
        {"prefix recognised twice", "ftp://http://x", make(SchemeHttp, "x", 80, kAnon, kPass, "/", "")},
        // The last prefix decides alone: no port of an earlier one carries over.
        {"a later prefix brings its own port", "http://ftpes://h",
            make(SchemeFtpes, "h", 21, kAnon, kPass, "/", "")},
        {"a network prefix after a local one", "file://ftpes://h",
            make(SchemeFtpes, "h", 21, kAnon, kPass, "/", "")},
        {"no implicit TLS port for explicit TLS", "https://ftpes://h",
            make(SchemeFtpes, "h", 21, kAnon, kPass, "/", "")},
        {"a local prefix after a network one", "ftp://file:///tmp/x",
            make(SchemeLocal, "", 0, kAnon, kPass, "/tmp/", "x")},
        {"an implicit TLS prefix after another", "ftpes://ftpsu://u@h/f",
            make(SchemeFtpsUpload, "h", 990, "u", kPass, "/", "f")},
        {"at inside the path splits there", "ftp://h/d/a@b",
            make(SchemeFtp, "b", 21, "h/d/a", kPass, "/", "")},
        {"escaped at in the path", "ftp://h/d/a%40b", make(SchemeFtp, "h", 21, kAnon, kPass, "/d/", "a@b")},
        {"sftp default port", "sftp://u:p@h/d/f", make(SchemeSftp, "h", 22, "u", "p", "/d/", "f")},
        {"sftp login folder kept as written", "sftp://u@h:2222/~/d/f",
            make(SchemeSftp, "h", 2222, "u", kPass, "/~/d/", "f")},
    });
}

TEST(UrlTest, ParsesIpv6Literals)
{
    expectParses({
        {"loopback with port", "ftp://[::1]:2121/", make(SchemeFtp, "::1", 2121, kAnon, kPass, "/", "")},
        {"default http port", "http://[2001:db8::1]/",
            make(SchemeHttp, "2001:db8::1", 80, kAnon, kPass, "/", "")},
        {"user and password", "ftp://me:p%3Aw@[fe80::a:b]:21/d/f",
            make(SchemeFtp, "fe80::a:b", 21, "me", "p:w", "/d/", "f")},
        {"no path", "ftp://[::1]", make(SchemeFtp, "::1", 21, kAnon, kPass, "/", "")},
        {"colon without port", "http://[::1]:/x", make(SchemeHttp, "::1", 80, kAnon, kPass, "/", "x")},
        {"colon without port or path", "ftp://[Be::]:", make(SchemeFtp, "Be::", 21, kAnon, kPass, "/", "")},
        {"all eight groups", "ftp://[2001:db8:0:0:1:2:3:4]",
            make(SchemeFtp, "2001:db8:0:0:1:2:3:4", 21, kAnon, kPass, "/", "")},
        {"ipv4 tail", "ftp://[::ffff:192.0.2.1]:99/",
            make(SchemeFtp, "::ffff:192.0.2.1", 99, kAnon, kPass, "/", "")},
        {"upper case hex", "ftpu://[::ABCD]/in/f",
            make(SchemeFtpUpload, "::ABCD", 21, kAnon, kPass, "/in/", "f")},
    });
    expectRefused({"ftp://[::1", "ftp://[::1/f", "ftp://[zz]", "ftp://[]", "ftp://[::1]x", "ftp://[::1]:0",
        "http://[::1]:65536/", "ftp://[1:2:3:4:5:6:7:8:9]", "ftp://[1::2::3]", "ftp://[12345::]",
        "ftp://[::1.2.3.256]", "ftp://[127.0.0.1]", "ftp://u:p@[::1", "ftp://[1:2:3:4:5:6:7]"});
}

TEST(UrlTest, HostForUrlBracketsIpv6AddressesOnly)
{
    const std::pair<const char *, const char *> cases[] = {
        {"::1", "[::1]"},
        {"example.org", "example.org"},
        {"127.0.0.1", "127.0.0.1"},
    };
    for (const auto &[host, written] : cases)
        EXPECT_EQ(hostForUrl(host), written) << host;
    // What is built back parses to the same host.
    Url url;
    ASSERT_TRUE(parseUrl("ftp://" + hostForUrl("2001:db8::7") + ":2121/d/", url));
    EXPECT_EQ(url.host, "2001:db8::7");
    EXPECT_EQ(url.port, 2121);
}

TEST(UrlTest, RefusesUnknownPrefixesEmptyHostsAndImpossiblePorts)
{
    expectRefused({"FTP://host", "host/file", "", "ftp:/host", "ftp://user@", "ftp://u:p@", "gopher://x",
        // Ports outside 1 to 65535 used to wrap (70000 connected to 4464) or read as 0.
        "ftp://host:70000/f", "http://host:65536", "ftp://host:0", "ftp://host:x", "ftp://host:99999999999",
        "ftpu://u:p@host:4294967317/in/f", "http://h:-80/"});
    Url url;
    parseUrl("ftp://user@", url);
    EXPECT_EQ(url.user, "user");
    EXPECT_EQ(url.path, "/");
}

TEST(UrlTest, ParsingResetsAPreviouslyFilledUrl)
{
    Url url;
    ASSERT_TRUE(parseUrl("http://u:p@h:81/a/b", url));
    ASSERT_TRUE(parseUrl("ftp://other", url));
    EXPECT_EQ(url, make(SchemeFtp, "other", 21, kAnon, kPass, "/", ""));
}

TEST(UrlTest, UnescapesOnlyWholeEscapes)
{
    const std::pair<const char *, const char *> cases[] = {
        {"a%20b", "a b"},
        {"%41%42", "AB"},
        {"%2541", "%41"}, // a decoded "%" is not decoded again
        {"100%", "100%"},
        {"%4", "%4"},
        {"%4g", "%4g"},
        {"%zz%", "%zz%"},
        {"%00x", "%00x"}, // a NUL byte would cut a local name short
        {"%ff", "\xff"},
        {"", ""},
    };
    for (const auto &[in, out] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(unescapeUrlPart(in), out);
    }
}

TEST(UrlTest, EscapedAtSurvivesAChildUrl)
{
    EXPECT_EQ(escapeAt("a@b@c"), "a%40b%40c");
    EXPECT_EQ(escapeAt("plain%20"), "plain%20");

    // A child URL built from a parent with user information and a name holding "@".
    const std::string child = std::string("ftp://me:pw@host/dir") + "/" + escapeAt("mail@home.txt");
    Url url;
    ASSERT_TRUE(parseUrl(child, url));
    EXPECT_EQ(url, make(SchemeFtp, "host", 21, "me", "pw", "/dir/", "mail@home.txt"));
}

TEST(UrlTest, EscapedUserInformationReadsBackAsItWas)
{
    const std::pair<const char *, const char *> cases[] = {
        {"http", "//secret"}, // "ftp://http://..." would be read as an HTTP URL with user "secret"
        {"a:b", "p@q"},
        {"u", "%41"},
        {"ftps://x", "?#/"},
        {"user#1", "pass?word"},
        {"", "https://h"},
        {"", ""},
    };
    for (const auto &[user, password] : cases) {
        SCOPED_TRACE(std::string(user) + " " + password);
        Url url;
        ASSERT_TRUE(
            parseUrl("ftp://" + escapeUserInfo(user) + ":" + escapeUserInfo(password) + "@h:21", url));
        EXPECT_EQ(url, make(SchemeFtp, "h", 21, user, password, "/", ""));
    }
    EXPECT_EQ(escapeUserInfo("%:@/?#x"), "%25%3A%40%2F%3F%23x");
}

TEST(UrlTest, SchemesSayWhatTheyAre)
{
    struct Case
    {
        UrlScheme scheme;
        bool ftp, upload, http, tls, implicit;
        std::int32_t port;
        const char *prefix;
        UrlScheme uploadForm, downloadForm;
    };

    const Case cases[] = {
        {SchemeFtp, true, false, false, false, false, 21, "ftp://", SchemeFtpUpload, SchemeFtp},
        {SchemeHttp, false, false, true, false, false, 80, "http://", SchemeHttp, SchemeHttp},
        {SchemeFtpUpload, true, true, false, false, false, 21, "ftpu://", SchemeFtpUpload, SchemeFtp},
        {SchemeHttps, false, false, true, true, true, 443, "https://", SchemeHttps, SchemeHttps},
        {SchemeFtps, true, false, false, true, true, 990, "ftps://", SchemeFtpsUpload, SchemeFtps},
        {SchemeFtpes, true, false, false, true, false, 21, "ftpes://", SchemeFtpesUpload, SchemeFtpes},
        {SchemeFtpsUpload, true, true, false, true, true, 990, "ftpsu://", SchemeFtpsUpload, SchemeFtps},
        {SchemeFtpesUpload, true, true, false, true, false, 21, "ftpesu://", SchemeFtpesUpload, SchemeFtpes},
        {SchemeSftp, false, false, false, false, false, 22, "sftp://", SchemeSftpUpload, SchemeSftp},
        {SchemeSftpUpload, false, false, false, false, false, 22, "sftpu://", SchemeSftpUpload, SchemeSftp},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.prefix);
        EXPECT_EQ(isFtpScheme(c.scheme), c.ftp);
        EXPECT_EQ(isFtpUploadScheme(c.scheme), c.upload);
        EXPECT_EQ(isHttpScheme(c.scheme), c.http);
        EXPECT_EQ(isTlsScheme(c.scheme), c.tls);
        EXPECT_EQ(isImplicitTlsScheme(c.scheme), c.implicit);
        EXPECT_EQ(defaultPort(c.scheme), c.port);
        EXPECT_EQ(schemePrefix(c.scheme), c.prefix);
        EXPECT_EQ(uploadScheme(c.scheme), c.uploadForm);
        EXPECT_EQ(downloadScheme(c.scheme), c.downloadForm);
    }
}

TEST(UrlTest, SessionSchemesCoverFtpAndSftp)
{
    const struct
    {
        UrlScheme scheme;
        bool sftp, upload, session;
    } cases[] = {{SchemeHttps, false, false, false}, {SchemeLocal, false, false, false},
        {SchemeFtpes, false, false, true}, {SchemeFtpsUpload, false, true, true},
        {SchemeSftp, true, false, true}, {SchemeSftpUpload, true, true, true}};

    for (const auto &c : cases) {
        EXPECT_EQ(isSftpScheme(c.scheme), c.sftp) << c.scheme;
        EXPECT_EQ(isUploadScheme(c.scheme), c.upload) << c.scheme;
        EXPECT_EQ(isRemoteSessionScheme(c.scheme), c.session) << c.scheme;
    }
}

} // namespace
} // namespace bw::core
