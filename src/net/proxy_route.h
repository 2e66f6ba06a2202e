// SPDX-License-Identifier: MIT
// The proxy one connection goes through (or none), and the proxy URLs users and the environment give
// ("http://user:secret@proxy:3128", "socks5h://10.0.0.1"). Plain values, usable from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace bw::net {

enum class ProxyKind : int
{
    None = 0, // straight to the server
    Http = 1, // an HTTP proxy: absolute-form requests for http://, CONNECT for everything else
    Socks5 = 2,
};

struct ProxyRoute
{
    ProxyKind kind = ProxyKind::None;
    std::string host{};
    int port = 0;
    std::string user{};
    std::string password{};
    // SOCKS5: the proxy looks the server's name up (socks5h://), so the name never leaves the proxy's
    // network; false (socks5://) resolves it here and hands the proxy an address.
    bool proxyResolvesNames = true;

    bool isSet() const { return kind != ProxyKind::None; }

    // "127.0.0.1:3128", "[::1]:1080": how the log names the route.
    std::string address() const;

    bool operator==(const ProxyRoute &) const = default;
};

// Reads a proxy URL as curl does: "http://", "socks5://" or "socks5h://" (a bare "host:port" is an
// HTTP proxy), an escaped user and password, an IPv6 host in brackets, and port 1080 when none is
// given. Nothing for an unknown scheme or a bad port or host.
std::optional<ProxyRoute> parseProxyUrl(std::string_view text);

} // namespace bw::net
