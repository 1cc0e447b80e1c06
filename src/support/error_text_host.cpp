#include "support/error_text.h"

namespace kesto {

// Linux has no Windows message tables: the host build describes codes from the built-in table.
std::optional<ncstring> GetSystemErrorText(std::uint32_t, std::uint64_t) { return std::nullopt; }

}  // namespace kesto
