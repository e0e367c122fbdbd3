// The check under every block of a wiring: each function named has the
// interface operation's type, so a wrong signature fails the build.
#pragma once

#include <type_traits>

// Whether every function named has the interface operation's type Op.
template <class Op, auto&... f>
inline constexpr bool of_type = (std::is_same_v<std::remove_reference_t<decltype(f)>, Op> && ...);
