#pragma once

// Reads back the parts of a minidump file that the tests check: its signature, the exception
// stream's thread and code, and the UTF-16 comment stream. A reader of the file format of its own,
// so that the dump tool's output is not checked with the library that wrote it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kesto::testing {

struct MinidumpSummary {
  bool hasExceptionStream = false;
  std::uint32_t exceptionThreadId = 0;
  std::uint32_t exceptionCode = 0;
  std::u16string comment;  // CommentStreamW, without its terminating zero
  std::uint32_t threadCount = 0;  // threads of the thread list
};

// nullopt when the bytes are no minidump ("MDMP") or a stream lies outside them.
std::optional<MinidumpSummary> ReadMinidump(const std::vector<unsigned char>& bytes);

}  // namespace kesto::testing
