// What the settings view receives: the status of the presets and of the
// provider set up, and the answer of a save or removal. The key itself is
// never part of either: the status says only whether one is stored.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "cleanup/provider/endpoint.hpp"
#include "cleanup/provider/presets.hpp"

namespace quorvane::cleanup::provider {

struct SavedView {
    ProviderId provider = ProviderId::Custom;
    std::string name;
    std::string url;
    std::string model;
    bool has_key = false;
    bool key_unreadable = false;
    bool local = false;
    bool key_needed = false;
};

struct Status {
    PresetTable presets;
    std::optional<SavedView> saved;
};

enum class Field { Url, Model, Key };

struct ProviderAnswer {
    enum class Kind { Done, NoticeNeeded, Problem };
    Kind kind = Kind::Done;
    std::optional<Status> status;  // Done
    std::string provider;          // NoticeNeeded: the name to show
    std::string origin;            // NoticeNeeded
    Field field = Field::Url;      // Problem
    std::string code;              // Problem

    static ProviderAnswer done(Status status);
    static ProviderAnswer notice_needed(std::string provider, std::string origin);
    static ProviderAnswer problem(Field field, std::string_view code);
};

// The name shown for an endpoint of `preset`: the preset's own name while
// the endpoint is its default base (any loopback port counts for a local
// server), otherwise the endpoint's host.
std::string notice_name(const Preset& preset, const Endpoint& endpoint);

nlohmann::ordered_json status_json(const Status& status);
nlohmann::ordered_json answer_json(const ProviderAnswer& answer);

}  // namespace quorvane::cleanup::provider
