// Readers of tokenizer.json fields that say what the file got wrong.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "quorvane_support/result.hpp"

namespace quorvane_ml::detail {

// A name from the file, quoted and cut short, for messages.
inline std::string named(const std::string& s) { return "`" + s.substr(0, 60) + "`"; }

inline quorvane_support::Result<const nlohmann::json*, std::string> field(const nlohmann::json& obj, const char* key,
                                                                          const char* where) {
    auto it = obj.find(key);
    if (it == obj.end()) return quorvane_support::fail(std::string(where) + " has no `" + key + "`");
    return &*it;
}

inline quorvane_support::Result<std::string, std::string> string_field(const nlohmann::json& obj, const char* key,
                                                                       const char* where) {
    auto f = field(obj, key, where);
    if (!f) return quorvane_support::fail(f.error());
    if (!(*f)->is_string()) return quorvane_support::fail(std::string(where) + " `" + key + "` is not a string");
    return (*f)->get<std::string>();
}

// A missing or null field reads as `fallback`.
inline quorvane_support::Result<bool, std::string> bool_field(const nlohmann::json& obj, const char* key,
                                                              const char* where, bool fallback) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return fallback;
    if (!it->is_boolean()) return quorvane_support::fail(std::string(where) + " `" + key + "` is not true or false");
    return it->get<bool>();
}

}  // namespace quorvane_ml::detail
