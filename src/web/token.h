// The page's secret token: how it is made and how a request's copy is compared.
#ifndef BRUMO01_WEB_TOKEN_H_
#define BRUMO01_WEB_TOKEN_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace brumo01::web {

// 256 bits from the kernel's random source as 64 lowercase hex digits; raises
// std::runtime_error when there is no randomness to be had.
std::string RandomHex(std::size_t bytes = 32);

// Compares in time that depends only on the lengths, not on where they differ.
bool ConstantTimeEquals(std::string_view a, std::string_view b);

}  // namespace brumo01::web

#endif  // BRUMO01_WEB_TOKEN_H_
