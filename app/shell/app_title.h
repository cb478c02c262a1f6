// The name the program's windows and messages carry.
#pragma once

namespace kx::app {

inline constexpr const char* kAppTitle = "Kestrix";

}  // namespace kx::app
