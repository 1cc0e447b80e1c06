#pragma once

// The installer's string lists as plain vectors and back, for the fuzzers' oracles.

#include <string>
#include <vector>

#include "support/nc_string.h"
#include "support/ncvector.h"

namespace kesto::fuzz {

inline std::vector<std::u16string> Entries(const ncvector<ncstring>& list) {
  std::vector<std::u16string> out;
  list.ForEach([&out](const ncstring& entry) { out.emplace_back(entry.view()); });
  return out;
}

inline ncvector<ncstring> List(const std::vector<std::u16string>& entries) {
  ncvector<ncstring> list;
  for (const std::u16string& entry : entries) list.emplace_back(entry);
  return list;
}

}  // namespace kesto::fuzz
