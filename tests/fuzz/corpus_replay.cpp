// Runs a libFuzzer target's entry point over committed inputs, without libFuzzer: every regular
// file below each argument (a file or a directory), in name order. The host build links it with each
// target of tests/fuzz (targets.cmake) and runs that target's committed corpus through it under the
// sanitizers, so a finding once fixed stays fixed.
// A crash, a sanitizer report or a broken invariant (abort) ends the run; the input being replayed
// was named on stderr just before.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE_OR_DIRECTORY...\n", argv[0]);
    return 2;
  }
  std::vector<fs::path> inputs;
  for (int i = 1; i < argc; ++i) {
    std::error_code error;
    const fs::path root(argv[i]);
    if (fs::is_regular_file(root, error)) {
      inputs.push_back(root);
    } else if (fs::is_directory(root, error)) {
      for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) inputs.push_back(entry.path());
      }
    } else {
      std::fprintf(stderr, "corpus replay: %s is neither a file nor a directory\n", argv[i]);
      return 2;
    }
  }
  if (inputs.empty()) {
    std::fprintf(stderr, "corpus replay: no inputs found\n");
    return 1;
  }
  std::sort(inputs.begin(), inputs.end());
  for (const fs::path& input : inputs) {
    std::ifstream file(input, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!file.eof() && file.fail()) {
      std::fprintf(stderr, "corpus replay: cannot read %s\n", input.c_str());
      return 1;
    }
    std::fprintf(stderr, "corpus replay: %s (%zu bytes)\n", input.c_str(), bytes.size());
    std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
    // An empty vector's data() may be null; libFuzzer hands over a valid pointer in every case.
    if (data.empty()) data.reserve(1);
    LLVMFuzzerTestOneInput(data.data(), data.size());
  }
  std::printf("corpus replay: %zu inputs, no finding\n", inputs.size());
  return 0;
}
