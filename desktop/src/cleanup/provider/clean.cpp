/*
 * Runs one clean-up through the provider the user set up. The checks on setup, endpoint, notice
 * and key all come before the request, so a failed one sends nothing. The reply is then sorted by
 * status and by how the transfer ended, and only a complete 2xx body in valid UTF-8 is parsed.
 */
#include <algorithm>

#include "cleanup/provider/endpoint.hpp"
#include "cleanup/provider/provider_cleanup.hpp"
#include "cleanup/provider/request.hpp"
#include "cleanup/provider/transport.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane::cleanup::provider {

using quorvane_support::fail;
using Code = CleanupError::Code;

ProviderRun ProviderCleanup::clean(std::string_view transcript,
                                   std::optional<std::string_view> instructions) {
    ProviderRun run{"byok", fail(error_of(Code::NotSetUp)), 0};
    const auto current = setup();
    if (!current) return run;
    // Set before the remaining checks, so that their failures are recorded under the provider's
    // name.
    run.cleaner = "byok:" + std::string(id_word(current->provider));
    // Moves `run` out, so a call must be the last use of it; callers return the result at once.
    const auto ends = [&run](Code code) -> ProviderRun {
        run.result = fail(error_of(code));
        return std::move(run);
    };

    const Preset& preset = preset_of(table_, current->provider);
    auto checked = endpoint(effective_base(preset, *current));
    const auto* at = std::get_if<Endpoint>(&checked);
    if (!at) return ends(Code::NotSetUp);
    const auto& noticed = current->noticed;
    // A remote origin must be among those already noticed; a loopback endpoint needs no notice.
    if (!at->loopback && std::find(noticed.begin(), noticed.end(), at->origin) == noticed.end())
        return ends(Code::NotSetUp);
    const KeyLookup found = stored_key();
    if (found.unreadable) return ends(Code::Keychain);
    std::optional<std::string> key;
    // A key goes only to the origin it was stored for. After a change of origin it counts as
    // absent: `NoKey` where the preset needs one, otherwise a request without a key.
    if (found.key && found.key->origin == at->origin) key = found.key->key;
    if (!key && preset.key_needed) return ends(Code::NoKey);

    std::vector<std::string> headers{"content-type: application/json"};
    std::string url = at->base;
    if (preset.api == ApiKind::ChatCompletions) {
        url += "/chat/completions";
        if (key) headers.push_back("authorization: Bearer " + *key);
    } else {
        url += "/messages";
        headers.emplace_back("anthropic-version: 2023-06-01");
        if (key) headers.push_back("x-api-key: " + *key);
    }
    const std::string body =
        request_body(preset.api, current->model, system_text(instructions), transcript);
    const Exchange reply = post(url, headers, body, timeout_, at->loopback);

    // Zero means that no HTTP status arrived, so only the ending can tell the cause.
    if (reply.status == 0)
        return ends(reply.ending == Exchange::Ending::TimedOut ? Code::Timeout : Code::Unreachable);
    if (reply.status == 401 || reply.status == 403) return ends(Code::Unauthorized);
    if (reply.status == 429) return ends(Code::RateLimited);
    // Only this branch keeps the number: a 500 is reported with its status, a 429 as `RateLimited`
    // with status 0.
    if (reply.status < 200 || reply.status > 299) {
        run.status = static_cast<std::uint16_t>(reply.status);
        return ends(Code::ProviderError);
    }
    // Looked at after the status, so a 401 whose body was cut off still reads as `Unauthorized`.
    if (reply.ending == Exchange::Ending::TimedOut) return ends(Code::Timeout);
    if (reply.ending != Exchange::Ending::Complete || !quorvane_support::utf8::is_valid(reply.body))
        return ends(Code::BadReply);
    run.result = read_reply(preset.api, reply.body);
    return run;
}

}  // namespace quorvane::cleanup::provider
