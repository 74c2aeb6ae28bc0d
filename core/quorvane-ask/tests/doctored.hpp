// Feeding a getter a doctored document for one test, and catching the panic
// a defect causes.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "document/embedded.hpp"
#include "panic.hpp"

namespace ask_test {

using Json = nlohmann::ordered_json;

// The shipped document as an editable tree.
inline Json shipped(std::string_view name) {
    quorvane_ask::document::feed_for_tests(name, std::nullopt);
    return Json::parse(quorvane_ask::document::text_of(name));
}

// Feeds `text` in place of the document for the life of the value; the
// shipped text comes back (and every table built from it is dropped) at
// the end.
class Fed {
public:
    Fed(std::string_view name, std::string text) : name_(name) {
        quorvane_ask::document::feed_for_tests(name_, std::move(text));
    }
    Fed(std::string_view name, const Json& doc) : Fed(name, doc.dump(2) + "\n") {}
    ~Fed() { quorvane_ask::document::feed_for_tests(name_, std::nullopt); }
    Fed(const Fed&) = delete;
    Fed& operator=(const Fed&) = delete;

private:
    std::string name_;
};

// The panic's message, or "no panic".
inline std::string panic_of(const std::function<void()>& use) {
    try {
        use();
    } catch (const quorvane_ask::Panic& p) {
        return p.what();
    }
    return "no panic";
}

}  // namespace ask_test
