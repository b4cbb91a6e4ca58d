// The codes of the keys the dialogue tells apart by themselves (what ReadKey gives for them).
#pragma once

#include <cstdint>

namespace kevo {

inline constexpr std::uint8_t kKeyEnter = 13;
inline constexpr std::uint8_t kKeyEsc = 27;
inline constexpr std::uint8_t kKeyBackspace = 8;
inline constexpr std::uint8_t kKeyTab = 9;

}  // namespace kevo
