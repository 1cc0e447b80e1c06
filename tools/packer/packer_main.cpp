// kesto-pack: the packaging tool. Turns a manifest into the installer's payload (the LZMA-alone
// stream that the build embeds as resource "BINARY" 130). See README.md beside this file.
#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "lzma_alone_encoder.h"
#include "manifest.h"
#include "payload_packer.h"

namespace {

constexpr const char* kUsage =
    "Usage: kesto-pack --manifest=FILE --output=FILE [--source-dir=DIR] [--records=FILE]\n"
    "                  [--dictionary-size=BYTES]\n"
    "       kesto-pack --from-records=FILE --output=FILE [--dictionary-size=BYTES]\n"
    "\n"
    "  --manifest=FILE         the files of the payload, in order, with their attributes\n"
    "  --source-dir=DIR        where the manifest's source files are (default: the manifest's folder)\n"
    "  --output=FILE           the payload: an LZMA-alone stream with its decompressed size stated\n"
    "  --records=FILE          also write the uncompressed record stream\n"
    "  --from-records=FILE     compress an existing record stream instead of a manifest's files\n"
    "  --dictionary-size=BYTES the LZMA dictionary, 4096 to 134217728 bytes, rounded up to 2^n or\n"
    "                          3 * 2^n bytes (default: the smallest that covers the record stream;\n"
    "                          it is the installer's memory need)\n";

// An empty optional means that the option was not given. Run refuses empty values, so a field that
// is set holds at least one character.
struct Arguments {
  std::optional<std::string> manifest, sourceDir, output, records, fromRecords, dictionarySize;
};

// Hands back 2 for Run to return, so that a wrong command line can be told from work that failed,
// which gives 1.
int UsageError(const std::string& message) {
  std::cerr << "kesto-pack: " << message << "\n\n" << kUsage;
  return 2;
}

// Checks the whole command line before it touches a file, then builds or reads the record stream
// in memory, compresses it and writes the payload. The arguments are taken as UTF-8. The result is
// the exit code of the process.
int Run(const std::vector<std::string>& args) {
  using namespace kesto::packer;
  Arguments a;
  for (const std::string& arg : args) {
    // Acts at once: arguments after --help are not looked at, but an error in an earlier one is
    // reported first.
    if (arg == "--help" || arg == "-h" || arg == "-?") {
      std::cout << kUsage;
      return 0;
    }
    // The first = separates key and value, so a path may hold more of them: --output=a=b writes to
    // a=b.
    const std::size_t eq = arg.find('=');
    const std::string key = arg.substr(0, eq);
    if (eq == std::string::npos) return UsageError("'" + arg + "' needs a value (" + arg + "=...)");
    const std::string value = arg.substr(eq + 1);
    // The key selects the field to fill, so the checks for an unknown, repeated or empty option
    // are written once for all of them.
    std::optional<std::string>* slot = key == "--manifest"          ? &a.manifest
                                       : key == "--source-dir"      ? &a.sourceDir
                                       : key == "--output"          ? &a.output
                                       : key == "--records"         ? &a.records
                                       : key == "--from-records"    ? &a.fromRecords
                                       : key == "--dictionary-size" ? &a.dictionarySize
                                                                    : nullptr;
    if (slot == nullptr) return UsageError("unknown option '" + key + "'");
    if (slot->has_value()) return UsageError("'" + key + "' is given twice");
    if (value.empty()) return UsageError("'" + key + "' needs a value");
    *slot = value;
  }
  if (!a.output) return UsageError("--output is missing");
  // The two are equal when both options or neither were given.
  if (a.manifest.has_value() == a.fromRecords.has_value()) {
    return UsageError("give either --manifest or --from-records");
  }
  if (a.fromRecords && (a.sourceDir || a.records)) {
    return UsageError("--source-dir and --records go with --manifest");
  }

  std::optional<std::uint32_t> dictionary;
  if (a.dictionarySize) {
    std::uint64_t value = 0;
    // Ten digits at most keep the value below 10^10, so the sum cannot overflow.
    bool digits = a.dictionarySize->size() <= 10;
    for (char c : *a.dictionarySize) {
      digits = digits && c >= '0' && c <= '9';
      if (digits) value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (!digits || value < 4096 || value > kMaxDictionarySize) {
      return UsageError("--dictionary-size must be a number of bytes from 4096 to 134217728");
    }
    // Rounds up, 5000 to 6144 for example, because EncodeLzmaAlone throws for a size that is not
    // standard.
    dictionary = StandardDictionarySize(value);
  }

  try {
    std::vector<std::uint8_t> records;
    if (a.manifest) {
      const std::filesystem::path manifestPath = PathFromUtf8(*a.manifest);
      std::vector<std::uint8_t> text;
      // The inner try only adds which role the file has; the message from ReadWholeFile starts
      // with the quoted path.
      try {
        text = ReadWholeFile(manifestPath);
      } catch (const std::runtime_error& e) {
        throw std::runtime_error(std::string("the manifest ") + e.what());
      }
      const std::vector<ManifestEntry> entries =
          ParseManifest(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), *a.manifest);
      // For a manifest given as a bare file name the parent path is empty, and relative sources
      // are then found from the current directory.
      const std::filesystem::path sourceDir =
          a.sourceDir ? PathFromUtf8(*a.sourceDir) : manifestPath.parent_path();
      records = BuildRecordStream(entries, sourceDir, *a.manifest);
      // Written before the compression, so this file remains even if the encoder fails afterwards.
      if (a.records) WriteWholeFile(PathFromUtf8(*a.records), records);
    } else {
      try {
        records = ReadWholeFile(PathFromUtf8(*a.fromRecords));
      } catch (const std::runtime_error& e) {
        throw std::runtime_error(std::string("the record stream ") + e.what());
      }
    }
    const std::uint32_t dictionarySize = dictionary.value_or(ChooseDictionarySize(records.size()));
    // The encoding is complete before WriteWholeFile is entered, so a failing encoder leaves an
    // existing output as it was.
    WriteWholeFile(PathFromUtf8(*a.output), EncodeLzmaAlone(records, dictionarySize));
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "kesto-pack: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  // Windows passes UTF-16 arguments; as UTF-8 they suit Run and PathFromUtf8, which both builds
  // share.
  for (int i = 1; i < argc; ++i) args.push_back(kesto::packer::Utf8FromPath(std::filesystem::path(argv[i])));
  return Run(args);
}
#else
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return Run(args);
}
#endif
