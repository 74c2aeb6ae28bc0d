// The three windows; the page picks its role by the label it is loaded in.
#pragma once

namespace quorvane::shell {

inline constexpr const char* kMain = "main";
inline constexpr const char* kQuickCapture = "quickcapture";
inline constexpr const char* kDictation = "dictation";

}  // namespace quorvane::shell
