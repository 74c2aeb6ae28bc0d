// A seed's registers, in the engine's register forms of the notebook's rows.
#include "quorvane_sync/seed_record.hpp"

#include "quorvane_sync/engine/materialise.hpp"

namespace quorvane_sync::migrate {

namespace {

// Joins the lambdas into one callable for std::visit. The using-declaration puts their call
// operators in one overload set; without it, a call would be ambiguous between the bases.
template <class... F>
struct RegistersOfSeed : F... {
    using F::operator()...;
};
// Lets the braces below deduce the lambda types, which have no names to write out.
template <class... F>
RegistersOfSeed(F...) -> RegistersOfSeed<F...>;

}  // namespace

std::vector<std::pair<std::uint8_t, RegisterValue>> SeedRecord::registers() const {
    return std::visit(RegistersOfSeed{
                          [](const quorvane_storage::repository::Entry& entry) { return engine::entry_registers(entry); },
                          [](const CategoryBody& body) { return engine::category_registers(body.category, body.sort_order); },
                          [](const SettingBody& setting) {
                              engine::TaggedValues one;
                              // A setting that check_setting does not accept yields an empty list,
                              // not an error.
                              if (auto spec = check_setting(setting.name, setting.value)) {
                                  one.emplace_back(spec->tag, setting.value);
                              }
                              return one;
                          },
                      },
                      body);
}

}  // namespace quorvane_sync::migrate
