#include "wiring.hpp"

#include <system_error>

namespace quorvane::invoke {

std::string wire(App& app, const std::filesystem::path& data) {
    std::error_code ec;
    std::filesystem::create_directories(data, ec);
    if (ec) return "cannot use the data folder: " + ec.message();
    std::filesystem::permissions(data, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, ec);
    (void)app;
    return {};
}

}  // namespace quorvane::invoke
