#pragma once

// The decisions of the installer's file writer that need no system call: whether a file of the
// payload is written on this run (architecture, Windows version, class), where it goes (the join
// of directory and name, the numbered names of "-extract=flat" and "-target=*"), and whether the
// writer reports it on the console and enters it in the uninstall journal.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "installer/installer_state.h"
#include "payload/extracted_file_writer.h"
#include "payload/payload_rules.h"
#include "support/nc_string.h"

namespace kesto {

// The class mask of the product files: every class but the event-source program (0x08), which is
// extracted on its own.
inline constexpr std::uint32_t kProductFilesClassMask = 0x77;

// What the writer takes from the run and from the running system.
struct WriterContext {
  ExtractMode extract = ExtractMode::kNone;
  // "-target": 0 not given, kTargetX86, kTargetX64 or both.
  std::uint8_t target = 0;
  // Windows is 64-bit (decided once per process by the driver).
  bool windows64Bit = false;
  // Major, minor and build of the running Windows.
  WindowsVersionNumbers runningVersion;
  // The name prefix of "-extract=flat" (the product word's first letter).
  std::u16string_view flatPrefix;
};

// A given target keeps files whose mask shares a bit with it; otherwise a file is kept when its
// mask has the bit of the running Windows (x64 on 64-bit Windows, x86 on 32-bit Windows).
bool ArchitectureSelected(std::uint8_t archMask, std::uint8_t target, bool windows64Bit) noexcept;

// The architectures whose files the run writes: the target when one is given, else the running
// Windows' own.
std::uint8_t SelectedArchitectures(const WriterContext& context) noexcept;

// Only an installation looks at a group's version requirement: at least (MinWinVer) or below
// (BelowWinVer) the required version, compared major, minor, build. Extraction keeps every file.
bool WindowsVersionSelected(const FileGroupAttributes& group, ExtractMode extract,
                            const WindowsVersionNumbers& running) noexcept;

// Architecture, then Windows version, then class.
bool FileSelected(const FileGroupAttributes& group, const ExtractionRequest& request,
                  const WriterContext& context) noexcept;

// Numbered names are used when both architectures are targeted or the extraction is flat, so
// that files of both architectures with one name land side by side.
bool UsesNumberedNames(const WriterContext& context) noexcept;

// The path with its last component numbered: directory \ prefix + number (at least three digits)
// + "_" + last component. "D:\x\uninst.exe", 0, "K" -> "D:\x\K000_uninst.exe".
ncstring NumberedPath(std::u16string_view path, std::size_t number, std::u16string_view prefix);

// Where the group's file goes: its resolved target directory, else the base directory, joined
// with its name; numbered with createdCount (the files created so far) when the run asks for it.
ncstring TargetPath(const FileGroupAttributes& group, std::u16string_view baseDirectory, std::size_t createdCount,
                    const WriterContext& context);

// Whether the writer reports the file on the console, decides about an existing file, enters the
// file in the journal and cancels a pending deletion of it: always when extracting, and for bulk
// requests of an installation (the single files of an installation go quietly).
bool ReportsAndJournals(ExtractMode extract, const ExtractionRequest& request) noexcept;

}  // namespace kesto
