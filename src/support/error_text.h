#pragma once

// Texts for Windows error codes, NTSTATUS and HRESULT values: the system's message tables first,
// then the built-in table, then a generic text naming the kind and the number.

#include <cstdint>
#include <optional>
#include <string_view>

#include "support/exceptions.h"
#include "support/nc_string.h"

namespace kesto {

// The system's message for the code, cleaned to one line; nothing when the system has none.
// The caller's last-error value is kept.
std::optional<ncstring> GetSystemErrorText(std::uint32_t kind, std::uint64_t code);

// The installer's own text for the code; nothing when the table has no row for it.
std::optional<std::u16string_view> GetBuiltInErrorText(std::uint32_t kind, std::uint64_t code);

// "Windows error 5", "Windows status 0xC0000022", "COM error 0x80040154", with "." on request.
ncstring FormatErrorKindAndCode(std::uint32_t kind, std::uint64_t code, bool withPeriod);

// The text for the code alone; never empty.
ncstring DescribeError(std::uint32_t kind, std::uint64_t code);

// "[prefix: ]Windows error 2: The system cannot find the file specified." or, without any text,
// "[prefix: ]Windows error 1234."
ncstring DescribeErrorWithCode(std::uint32_t kind, std::uint64_t code, std::u16string_view prefix);

// A message as the system returns it, made into one line: tab, line feed, carriage return and
// space trimmed from both ends, line breaks inside replaced by a blank.
ncstring CleanSystemMessageText(std::u16string_view text);

// True when the code is a 32-bit value (or a negative 32-bit value widened with its sign).
bool ErrorCodeFits32(std::uint64_t code) noexcept;

}  // namespace kesto
