#pragma once

#include <cstddef>

namespace kesto {

// The calling thread's call stack written into area (see FrameAreaWriter), frames separated by
// "\r\n": skip frames from the caller on are passed over, at most count are written. Allocates no
// memory. Returns the text's length.
std::size_t CaptureCallStackIntoArea(char* area, std::size_t size, unsigned skip, unsigned count) noexcept;

// The given return addresses written the same way.
std::size_t FramesIntoArea(char* area, std::size_t size, void* const* addresses, unsigned count) noexcept;

}  // namespace kesto
