/*
 * Checks the map's tile address template and credit link before they are used. CheckTileUrl runs
 * its checks in a fixed order and returns at the first failure, with the error set. The order is:
 * empty, forbidden characters, URL shape (SplitUrl), host name (after stripping a "{s}." label),
 * scheme, then the three placeholders. On success it builds the origin and the probe address from
 * the parsed parts. IsExternalLinkAllowed reuses the same helpers. AttributionHtml escapes the
 * credit text and wraps it in a link only when that check passes.
 */
#include "views/MapSettings.h"

#include <algorithm>
#include <cctype>

namespace quillar::mapview {

namespace {

// Each byte is passed as unsigned char, because std::tolower on a negative char value is
// undefined.
std::string Lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

// Refuses space and every control byte, as well as DEL, both quote kinds, backslash, angle
// brackets and backtick. Bytes 0x80 and above pass.
bool HasUnsafeCharacter(std::string_view s) {
    for (unsigned char c : s) {
        if (c < 0x21 || c == 0x7f || c == '"' || c == '\'' || c == '\\' || c == '<' || c == '>' ||
            c == '`') {
            return true;
        }
    }
    return false;
}

// A bracketed host is only checked for hex digits, colons and dots between the brackets. A "{s}"
// label would fail the character test, so CheckTileUrl strips it before calling this.
bool IsHostName(std::string_view host) {
    if (host.empty() || host.size() > 253) return false;
    if (host.front() == '[') {  // IPv6 literal
        if (host.back() != ']' || host.size() < 3) return false;
        return std::all_of(host.begin() + 1, host.end() - 1, [](unsigned char c) {
            return std::isxdigit(c) || c == ':' || c == '.';
        });
    }
    if (host.front() == '.' || host.front() == '-' || host.back() == '.') return false;
    return std::all_of(host.begin(), host.end(),
                       [](unsigned char c) { return std::isalnum(c) || c == '.' || c == '-'; });
}

bool IsLoopback(std::string_view host) {
    return host == "localhost" || host == "[::1]" || host.starts_with("127.");
}

struct Authority {
    std::string scheme, host, port;
    std::string_view rest;  // from the first '/' after the authority
};

// Splits "scheme://host[:port]/rest"; false when the shape is wrong.
bool SplitUrl(std::string_view url, Authority& out) {
    const size_t sep = url.find("://");
    if (sep == std::string_view::npos || sep == 0) return false;
    out.scheme = Lower(url.substr(0, sep));
    std::string_view after = url.substr(sep + 3);
    const size_t slash = after.find('/');
    std::string_view authority = after.substr(0, slash);
    // rest keeps its leading '/'. Without a slash, rest is empty and later fails the placeholder
    // check.
    out.rest = slash == std::string_view::npos ? std::string_view{} : after.substr(slash);
    if (authority.empty() || authority.find('@') != std::string_view::npos) return false;
    size_t colon = std::string_view::npos;
    // For a bracketed host, the port colon must follow ']' directly. Otherwise the last colon
    // splits the port, so "host:8080" gives "host" and "8080".
    if (authority.front() == '[') {
        const size_t close = authority.find(']');
        if (close == std::string_view::npos) return false;
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':') return false;
            colon = close + 1;
        }
    } else {
        colon = authority.rfind(':');
    }
    if (colon != std::string_view::npos) {
        out.port = std::string(authority.substr(colon + 1));
        authority = authority.substr(0, colon);
        // The length test runs before std::stoi, so stoi never sees a number too large for int.
        // "0" fails, and so does the empty port left by "host:".
        if (out.port.empty() || out.port.size() > 5 ||
            !std::all_of(out.port.begin(), out.port.end(),
                         [](unsigned char c) { return std::isdigit(c); }) ||
            std::stoi(out.port) < 1 || std::stoi(out.port) > 65535) {
            return false;
        }
    }
    out.host = Lower(authority);
    return true;
}

}  // namespace

TileUrlCheck CheckTileUrl(std::string_view url) {
    TileUrlCheck r;
    Authority a;
    if (url.empty()) {
        r.error = "no tile address is set";
        return r;
    }
    if (HasUnsafeCharacter(url)) {
        r.error = "the tile address holds a blank, quote, backslash or angle bracket";
        return r;
    }
    if (!SplitUrl(url, a)) {
        r.error = "the tile address is not an absolute address of a tile server";
        return r;
    }
    // A "{s}." first label stands for the server's sub-domains.
    std::string host = a.host;
    bool subdomains = false;
    if (host.starts_with("{s}.")) {
        subdomains = true;
        host = host.substr(4);
    }
    if (!IsHostName(host)) {
        r.error = "the tile address has no valid host name";
        return r;
    }
    // Plain http is accepted only for a loopback host without the {s} label. Any scheme other than
    // http or https is refused.
    if (a.scheme == "http") {
        if (subdomains || !IsLoopback(host)) {
            r.error =
                "plain http tile addresses are refused (tiles would travel unprotected); use https";
            return r;
        }
    } else if (a.scheme != "https") {
        r.error = "the tile address must start with https://";
        return r;
    }
    // Only the path part is searched, so placeholders that appear in the host do not count.
    for (std::string_view field : {"{z}", "{x}", "{y}"}) {
        if (a.rest.find(field) == std::string_view::npos) {
            r.error = "the tile address lacks " + std::string(field);
            return r;
        }
    }
    const std::string port = a.port.empty() ? "" : ":" + a.port;
    r.ok = true;
    r.origin = a.scheme + "://" + (subdomains ? "*." : "") + host + port;
    r.probeUrl = a.scheme + "://" + (subdomains ? "a." : "") + host + port + "/";
    return r;
}

// There is no loopback exception here, and "{s}" is not stripped, so a template host fails
// IsHostName.
bool IsExternalLinkAllowed(std::string_view url) {
    Authority a;
    return !HasUnsafeCharacter(url) && SplitUrl(url, a) && a.scheme == "https" &&
           IsHostName(a.host);
}

std::string AttributionHtml(std::string_view text, std::string_view url) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            case '\'':
                escaped += "&#39;";
                break;
            default:
                escaped += c;
        }
    }
    if (url.empty() || !IsExternalLinkAllowed(url) || escaped.empty()) return escaped;
    return "<a href=\"" + std::string(url) + "\">" + escaped + "</a>";
}

}  // namespace quillar::mapview
