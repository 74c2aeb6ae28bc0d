/*
 * Turns the text of a provider URL into a normalised base, origin and host, or into the one reason
 * it is refused. endpoint() trims and splits the text, has read_host() bring the host to a
 * canonical form, applies its refusals and then rebuilds the URL from the checked pieces instead
 * of editing the input. Because spelling differences vanish on the way, callers can compare
 * origins as plain strings.
 */
#include "cleanup/provider/endpoint.hpp"

#include <arpa/inet.h>
#include <unicode/uidna.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <optional>

#include "cleanup/provider/text.hpp"
#include "net/api_base.hpp"
#include "net/url_parts.hpp"

namespace quorvane::cleanup::provider {

namespace {

std::string lower_ascii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// The address as a URL writes it: lower-case hexadecimal, the longest run of
// two or more zero pieces (the first of equals) as "::", never a dotted tail.
std::string ipv6_text(const std::array<std::uint8_t, 16>& bytes) {
    std::array<unsigned, 8> pieces{};
    for (std::size_t i = 0; i < 8; ++i) pieces[i] = (bytes[2 * i] << 8) | bytes[2 * i + 1];
    // A start of 8 means no run was found, and a starting length of 1 keeps a single zero piece
    // written as "0". The strict comparison below lets the first of two equal runs win.
    std::size_t best = 8, best_len = 1;
    for (std::size_t i = 0; i < 8;) {
        std::size_t j = i;
        while (j < 8 && pieces[j] == 0) ++j;
        if (j - i > best_len) {
            best = i;
            best_len = j - i;
        }
        // Jumps past the run just measured, or ahead by one piece when there was none, so the loop
        // always advances.
        i = j == i ? i + 1 : j;
    }
    std::string out = "[";
    for (std::size_t i = 0; i < 8; ++i) {
        if (i == best) {
            // The piece before the run has already written its own colon, so one more completes
            // "::"; only a run at the start needs both. Seven zeros and a 1 give "[::1]", while 1
            // followed by seven zeros gives "[1::]".
            out += i == 0 ? "::" : ":";
            i += best_len - 1;
            continue;
        }
        char hex[8];
        auto [end, ec] = std::to_chars(hex, hex + sizeof hex, pieces[i], 16);
        (void)ec;
        out.append(hex, end);
        if (i != 7) out += ':';
    }
    return out + "]";
}

// The host in its ASCII form (UTS #46 processing as URLs apply it: no
// hyphen or length checks), lower-cased; none when it cannot be mapped.
std::optional<std::string> ascii_domain(const std::string& host) {
    // Opened once, on first use, and shared by later calls. A failed open is kept as well, and
    // then no domain name can be mapped.
    static const UIDNA* idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        return uidna_openUTS46(
            UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
    }();
    if (!idna) return std::nullopt;
    // These label and length complaints are masked out below; any other error bit refuses the
    // host.
    constexpr std::uint32_t kIgnored =
        UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
        UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    // Room for the ASCII form to outgrow its input. Should it still not fit, ICU reports an
    // overflow as a failure status and the host is refused.
    std::string out(host.size() * 4 + 64, '\0');
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n =
        uidna_nameToASCII_UTF8(idna, host.data(), static_cast<int32_t>(host.size()), out.data(),
                               static_cast<int32_t>(out.size()), &info, &status);
    if (U_FAILURE(status) || (info.errors & ~kIgnored) != 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(n));
    return lower_ascii(std::move(out));
}

struct Host {
    std::string written;  // as the base and origin carry it
    std::string name;     // a domain without its trailing dots
    bool loopback = false;
};

// Accepts a bracketed IPv6 address, a dotted IPv4 address or a domain. Loopback means exactly ::1,
// any address in 127.x.x.x, or the name localhost, with or without trailing dots.
std::optional<Host> read_host(const std::string& raw) {
    if (raw.size() >= 2 && raw.front() == '[' && raw.back() == ']') {
        std::array<std::uint8_t, 16> bytes{};
        const std::string inner = raw.substr(1, raw.size() - 2);
        if (inet_pton(AF_INET6, inner.c_str(), bytes.data()) != 1) return std::nullopt;
        constexpr std::array<std::uint8_t, 16> kLoopback{0, 0, 0, 0, 0, 0, 0, 0,
                                                         0, 0, 0, 0, 0, 0, 0, 1};
        const std::string text = ipv6_text(bytes);
        return Host{text, text, bytes == kLoopback};
    }
    auto domain = ascii_domain(raw);
    if (!domain || domain->empty()) return std::nullopt;
    std::array<std::uint8_t, 4> v4{};
    if (inet_pton(AF_INET, domain->c_str(), v4.data()) == 1)
        return Host{*domain, *domain, v4[0] == 127};
    // Only the name loses its trailing dots, so the domain comparisons see "localhost." as
    // "localhost" while the URL keeps the host as mapped.
    std::string name = *domain;
    while (!name.empty() && name.back() == '.') name.pop_back();
    const bool loopback = name == "localhost";
    return Host{std::move(*domain), std::move(name), loopback};
}

bool under_service_domain(std::string_view host) {
    const std::string_view domain = net::kServiceDomain;
    if (host == domain) return true;
    // The dot in front of the suffix is required, so a longer name that merely ends in the same
    // letters does not count as a subdomain.
    return host.size() > domain.size() && host.ends_with(domain) &&
           host[host.size() - domain.size() - 1] == '.';
}

// A path as a URL serialises it: bytes outside printable ASCII and the
// characters a URL path never carries raw are percent-encoded.
std::string path_text(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        // "%" passes through unchanged, so text that is already encoded is not encoded twice: a
        // space becomes "%20", and "%20" stays "%20". The unsigned char keeps bytes from 0x80 up
        // positive for the comparisons and the shift.
        if (c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '`' || c == '{' ||
            c == '}') {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

void drop_trailing_slashes(std::string& text) {
    while (!text.empty() && text.back() == '/') text.pop_back();
}

}  // namespace

std::string_view problem_word(EndpointProblem problem) noexcept {
    // Indexed by the enumerator's value, so the words must stay in the order of EndpointProblem.
    static constexpr std::string_view kWords[] = {"missing", "not_a_url", "https_needed",
                                                  "secret_parts", "quorvane"};
    return kWords[static_cast<int>(problem)];
}

std::variant<Endpoint, EndpointProblem> endpoint(std::string_view text) {
    const std::string trimmed(trim_white(text));
    if (trimmed.empty()) return EndpointProblem::Missing;

    const auto url = net::url_parts(trimmed);
    if (!url) return EndpointProblem::NotAUrl;
    const std::string scheme = lower_ascii(url->scheme.value_or(""));
    if (scheme != "http" && scheme != "https") return EndpointProblem::NotAUrl;

    // An empty user or password is tolerated and disappears, since the origin is rebuilt without
    // it. The search for "?" and "#" in the whole text also refuses a bare trailing mark with
    // nothing after it.
    const auto& user = url->user;
    const auto& password = url->password;
    if ((user && !user->empty()) || (password && !password->empty()) ||
        url->query || url->fragment ||
        trimmed.find_first_of("?#") != std::string::npos)
        return EndpointProblem::SecretParts;

    // A zone identifier names an interface of this computer; no URL a
    // provider can be reached at carries one.
    const auto& raw_host = url->host;
    if (!raw_host || raw_host->empty() || url->zone_id)
        return EndpointProblem::NotAUrl;
    const auto host = read_host(*raw_host);
    if (!host) return EndpointProblem::NotAUrl;
    // Tested before the scheme rule, so plain http to the service's own domain is answered with
    // Quorvane, not HttpsNeeded.
    if (under_service_domain(host->name)) return EndpointProblem::Quorvane;
    if (scheme == "http" && !host->loopback) return EndpointProblem::HttpsNeeded;

    std::string origin = scheme + "://" + host->written;
    if (const auto& port_text = url->port) {
        unsigned port = 0;
        const auto [end, ec] =
            std::from_chars(port_text->data(), port_text->data() + port_text->size(), port);
        // The whole text must be digits: an empty port, a sign or trailing characters fail here,
        // as does 65536.
        if (ec != std::errc() || end != port_text->data() + port_text->size() || port > 65535)
            return EndpointProblem::NotAUrl;
        const unsigned fallback = scheme == "http" ? 80 : 443;
        // A default port is left out, so https with ":443" and https without a port give the same
        // origin.
        if (port != fallback) origin += ":" + std::to_string(port);
    }
    std::string base = origin + path_text(url->path.value_or("/"));
    drop_trailing_slashes(base);
    // Users may paste the full call address. A path of "/v1/chat/completions/" loses its slash,
    // then the suffix, and ends as "/v1"; the second trim handles a doubled slash before the
    // suffix.
    constexpr std::string_view kChat = "/chat/completions";
    if (base.ends_with(kChat)) {
        base.resize(base.size() - kChat.size());
        drop_trailing_slashes(base);
    }
    return Endpoint{std::move(base), std::move(origin), host->name, host->loopback};
}

}  // namespace quorvane::cleanup::provider
