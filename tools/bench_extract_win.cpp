// kesto-bench-extract: the installer's extraction step alone, for scripts/bench.
//   kesto-bench-extract.exe --dir=DIR [--mask=N]... [--flat]
// Runs WriteFilesFromLzmaStream over this program's own resource "BINARY" 130, once per --mask
// (in order, on one object, as the installer does), into DIR, with the file writer of the
// installer (as an installation: single-file requests go quietly; --flat: as "-extract=flat").
// The program carries no payload of its own: scripts/bench gives a copy of it one with
// kesto-embed. Prints one line of figures:
//   seconds decodedBytes statedSize files peakWorkingSet peakPagefileUsage
// (seconds of the Run calls; the bytes all the runs decoded together, and the stated size; the
// files created; the process's peak memory in bytes).
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "installer/installer_state.h"
#include "installer/product.h"
#include "installer/run_exit.h"
#include "payload/write_files_from_lzma_stream_win.h"
#include "support/exceptions.h"

int wmain(int argc, wchar_t** argv) {
  using namespace kesto;
  std::wstring dir;
  std::vector<std::uint32_t> masks;
  bool flat = false;
  for (int i = 1; i < argc; ++i) {
    const std::wstring arg = argv[i];
    if (arg.starts_with(L"--dir=")) {
      dir = arg.substr(6);
    } else if (arg.starts_with(L"--mask=")) {
      masks.push_back(static_cast<std::uint32_t>(std::wcstoul(arg.c_str() + 7, nullptr, 0)));
    } else if (arg == L"--flat") {
      flat = true;
    } else {
      std::fwprintf(stderr, L"usage: kesto-bench-extract --dir=DIR [--mask=N]... [--flat]\n");
      return 2;
    }
  }
  if (dir.empty()) {
    std::fwprintf(stderr, L"usage: kesto-bench-extract --dir=DIR [--mask=N]... [--flat]\n");
    return 2;
  }
  if (masks.empty()) masks = {kProductFilesClassMask, file_class::kEventSource};

  InstallerState& state = InstallerState::Get();
  state.InitializeProduct(ProductVersionText().view());
  state.m_extract = flat ? ExtractMode::kFlat : ExtractMode::kNone;

  LARGE_INTEGER frequency{}, start{}, end{};
  QueryPerformanceFrequency(&frequency);
  std::size_t files = 0;
  std::uint64_t decoded = 0, stated = 0;
  try {
    WriteFilesFromLzmaStream extraction;
    QueryPerformanceCounter(&start);
    for (const std::uint32_t mask : masks) {
      extraction.Run(kPayloadResourceId, std::u16string_view(reinterpret_cast<const char16_t*>(dir.c_str()), dir.size()),
                     mask);
      decoded += extraction.Extractor().DecodedBytes();
    }
    QueryPerformanceCounter(&end);
    files = extraction.CreatedFiles().size();
    stated = extraction.Extractor().StatedSize();
    extraction.Commit();
  } catch (const WException& e) {
    std::fprintf(stderr, "kesto-bench-extract: %s\n", e.what());
    return 1;
  } catch (const SilentExit&) {
    // The installer's failure handling has printed the message and rolled the files back.
    std::fprintf(stderr, "kesto-bench-extract: the extraction failed\n");
    return 1;
  }
  PROCESS_MEMORY_COUNTERS memory{};
  memory.cb = sizeof(memory);
  GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof(memory));
  std::printf("%.6f %llu %llu %llu %llu %llu\n",
              static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart),
              static_cast<unsigned long long>(decoded), static_cast<unsigned long long>(stated),
              static_cast<unsigned long long>(files), static_cast<unsigned long long>(memory.PeakWorkingSetSize),
              static_cast<unsigned long long>(memory.PeakPagefileUsage));
  return 0;
}
