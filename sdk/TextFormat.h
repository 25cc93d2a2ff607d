#pragma once
// printf-style formatting of UTF-16 text with the wide-format meaning of the conversions: %s takes
// UTF-16 text, %S and %hs take 8-bit text; %d %i %u %x %X %o %c %f %e %g %p with the usual flags,
// width, precision and the length letters h, l, ll and I64. Numbers are written in the C locale.
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace vellix {

using FormatArg = std::variant<long long, unsigned long long, double, std::u16string_view, std::string_view>;

std::u16string FormatArgs(std::u16string_view format, const std::vector<FormatArg>& args);

template <typename T>
FormatArg ToFormatArg(const T& value) {
  if constexpr (std::is_convertible_v<const T&, std::u16string_view>) {
    return std::u16string_view(value);
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return std::string_view(value);
  } else if constexpr (std::is_floating_point_v<T>) {
    return static_cast<double>(value);
  } else if constexpr (std::is_pointer_v<T>) {
    return static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(value));
  } else if constexpr (std::is_signed_v<T>) {
    return static_cast<long long>(value);
  } else {
    return static_cast<unsigned long long>(value);
  }
}

template <typename... Args>
std::u16string FormatText(std::u16string_view format, const Args&... args) {
  return FormatArgs(format, std::vector<FormatArg>{ToFormatArg(args)...});
}

}  // namespace vellix
