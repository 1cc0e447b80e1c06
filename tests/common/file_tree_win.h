#pragma once

// Everything below a folder, for tests that compare a folder before and after a run: each file
// with its content, each folder as "name\" (paths relative to the folder).

#include <windows.h>

#include <map>
#include <string>
#include <vector>

namespace kesto::testing {

struct FileTreeEntry {
  DWORD attributes = 0;
  std::string content;  // empty for a folder
  bool operator==(const FileTreeEntry&) const = default;
};

std::map<std::wstring, FileTreeEntry> FileTreeWithAttributes(const std::wstring& folder);

// Contents only.
std::map<std::wstring, std::string> FileTree(const std::wstring& folder);

// One line per entry, for failure messages.
std::string Printable(const std::map<std::wstring, FileTreeEntry>& tree);

// The lines of a UTF-8 text file, without their line ends, as ASCII (other characters as they come
// in UTF-8); empty when the file is missing.
std::vector<std::string> ReadTextLines(const std::wstring& path);

}  // namespace kesto::testing
