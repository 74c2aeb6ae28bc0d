#pragma once
#include <string>
#include <string_view>
namespace quorvane_storage::categories {
std::string fold(std::string_view text);
std::string name_key(std::string_view text);
int compare_names(std::string_view a, std::string_view b);
}
