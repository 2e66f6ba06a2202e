// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "net/proxy_environment.h"

namespace bw::net {
namespace {

struct UrlCase
{
    const char *text;
    std::optional<ProxyRoute> route;
};

TEST(ProxyUrl, ReadsWhatCurlAccepts)
{
    const UrlCase cases[] = {
        {"proxy.example:3128", ProxyRoute{ProxyKind::Http, "proxy.example", 3128}},
        {"http://proxy.example", ProxyRoute{ProxyKind::Http, "proxy.example", 1080}},
        {"HTTP://u%40x:p%3Aw@proxy.example:8080/",
            ProxyRoute{ProxyKind::Http, "proxy.example", 8080, "u@x", "p:w"}},
        {"socks5h://10.0.0.1", ProxyRoute{ProxyKind::Socks5, "10.0.0.1", 1080}},
        {"socks5://[::1]:9050", ProxyRoute{ProxyKind::Socks5, "::1", 9050, {}, {}, false}},
        {" socks5h://u:@h:1 ", ProxyRoute{ProxyKind::Socks5, "h", 1, "u"}},
        {"https://proxy.example", std::nullopt}, // TLS to the proxy is not spoken
        {"http://h:0", std::nullopt},
        {"http://h/path", std::nullopt},
        {"http://:8080", std::nullopt},
        {"", std::nullopt},
    };
    for (const UrlCase &c : cases)
        EXPECT_EQ(parseProxyUrl(c.text), c.route) << c.text;
}

struct VariablesCase
{
    const char *name;
    ProxyVariables variables;
    const char *scheme;
    const char *host;
    std::string expectedHost; // "" for no proxy
};

TEST(ProxyEnvironment, TakesTheVariablesInCurlsOrder)
{
    const VariablesCase cases[] = {
        {"nothing set", {}, "http", "h", ""},
        {"the scheme's own", {{"ftp_proxy", "f:1"}, {"all_proxy", "a:1"}}, "ftp", "h", "f"},
        {"all_proxy for the rest", {{"ftp_proxy", "f:1"}, {"all_proxy", "a:1"}}, "sftp", "h", "a"},
        {"lower case first", {{"https_proxy", "l:1"}, {"HTTPS_PROXY", "u:1"}}, "https", "h", "l"},
        {"upper case next", {{"HTTPS_PROXY", "u:1"}}, "https", "h", "u"},
        {"never HTTP_PROXY", {{"HTTP_PROXY", "u:1"}}, "http", "h", ""},
        {"ALL_PROXY", {{"ALL_PROXY", "u:1"}}, "ftps", "h", "u"},
        {"no_proxy wins", {{"all_proxy", "a:1"}, {"no_proxy", ".intra"}}, "http", "x.intra", ""},
        {"NO_PROXY too", {{"all_proxy", "a:1"}, {"NO_PROXY", "*"}}, "http", "x", ""},
        {"no_proxy elsewhere", {{"all_proxy", "a:1"}, {"no_proxy", ".intra"}}, "http", "x.extra", "a"},
        // A broken value is never "go direct": the route names it and cannot connect.
        {"broken value", {{"all_proxy", "gopher://x"}}, "http", "h", "gopher://x"},
    };
    for (const VariablesCase &c : cases) {
        const ProxyRoute route =
            proxyFromVariables(c.variables, c.scheme, noProxyOf(c.variables), c.host, 80);
        EXPECT_EQ(route.host, c.expectedHost) << c.name;
        EXPECT_EQ(route.isSet(), !c.expectedHost.empty()) << c.name;
    }
}

} // namespace
} // namespace bw::net
