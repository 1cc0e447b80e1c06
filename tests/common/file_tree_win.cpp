/*
 * Reads a folder tree into a map keyed by relative path, and a text file into lines. Collect walks
 * the tree depth first and fills one map that is passed down by reference; FileTree drops the
 * attributes from that result, and Printable turns it into text. A folder that cannot be searched
 * gives no entries rather than an error.
 */
#include "common/file_tree_win.h"

#include "common/sandbox_win.h"

#include <cstdio>
#include <utility>

namespace kesto::testing {
namespace {

void Collect(const std::wstring& folder, const std::wstring& relative, std::map<std::wstring, FileTreeEntry>& tree) {
  WIN32_FIND_DATAW entry{};
  const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = entry.cFileName;
    // Following these two would recurse without end. The continue still runs FindNextFileW in the
    // loop's condition.
    if (name == L"." || name == L"..") continue;
    const std::wstring path = folder + L"\\" + name;
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // Recorded before its contents, so an empty folder shows up too. A file x.txt in the folder
      // sub gives the keys "sub\" and "sub\x.txt".
      tree[relative + name + L"\\"] = FileTreeEntry{entry.dwFileAttributes, {}};
      Collect(path, relative + name + L"\\", tree);
    } else {
      tree[relative + name] = FileTreeEntry{entry.dwFileAttributes, ReadTestFile(path)};
    }
  } while (FindNextFileW(search, &entry));
  FindClose(search);
}

}  // namespace

std::map<std::wstring, FileTreeEntry> FileTreeWithAttributes(const std::wstring& folder) {
  std::map<std::wstring, FileTreeEntry> tree;
  Collect(folder, L"", tree);
  return tree;
}

std::map<std::wstring, std::string> FileTree(const std::wstring& folder) {
  std::map<std::wstring, std::string> contents;
  for (auto& [name, entry] : FileTreeWithAttributes(folder)) contents[name] = std::move(entry.content);
  return contents;
}

std::string Printable(const std::map<std::wstring, FileTreeEntry>& tree) {
  std::string text;
  for (const auto& [name, entry] : tree) {
    text += std::string(name.begin(), name.end()) + " attributes " + std::to_string(entry.attributes) + ", " +
            std::to_string(entry.content.size()) + " bytes\n";
  }
  return text;
}

std::vector<std::string> ReadTextLines(const std::wstring& path) {
  std::vector<std::string> lines;
  FILE* file = _wfopen(path.c_str(), L"rb");
  if (file == nullptr) return lines;
  std::string text;
  char buffer[4096];
  for (std::size_t read; (read = fread(buffer, 1, sizeof(buffer), file)) > 0;) text.append(buffer, read);
  fclose(file);
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  std::size_t start = 0;
  // A final line end adds no empty line: "a\r\nb\n" gives "a" and "b", then start is 5, the size
  // of the text.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

}  // namespace kesto::testing
