#pragma once

#include <string_view>

namespace kesto {

// The comparison of systems without CompareStringOrdinal: RtlCompareUnicodeString with case
// ignored, over pieces of at most 32767 characters. Used by CompareOrdinalIgnoreCase when the
// kernel32 function is missing; exposed so that both ways can be checked against each other.
int CompareOrdinalIgnoreCaseRtl(std::u16string_view a, std::u16string_view b);

}  // namespace kesto
