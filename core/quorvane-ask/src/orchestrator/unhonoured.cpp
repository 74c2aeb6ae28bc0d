/*
 * Translates the planner's scope variant into the kind and text that an answer carries; an absent
 * scope stays absent.
 */
#include "orchestrator/unhonoured.hpp"

namespace quorvane_ask::orchestrator {

std::optional<UnhonouredScope> disclosed_scope(
    const std::optional<planner::v2::UnhonouredScope>& scope) {
    if (!scope) return std::nullopt;
    struct Visit {
        UnhonouredScope operator()(const planner::v2::unhonoured::Tag& t) const {
            // The tag's name is stored without its mark, so "work" is shown as "#work".
            return {UnhonouredScope::Kind::Tag, "#" + t.name};
        }
        UnhonouredScope operator()(const planner::v2::unhonoured::Container& c) const {
            return {UnhonouredScope::Kind::Container, c.word};
        }
        UnhonouredScope operator()(const planner::v2::unhonoured::Window& w) const {
            return {UnhonouredScope::Kind::Window, w.phrase};
        }
    };
    // std::visit needs an overload for every alternative, so a new one fails to compile until
    // Visit handles it.
    return std::visit(Visit{}, *scope);
}

}  // namespace quorvane_ask::orchestrator
