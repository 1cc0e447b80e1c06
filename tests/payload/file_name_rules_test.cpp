// The rule for payload file names that the installer and the packaging tool share: which names are
// created as given below the target directory, and why the others are not.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "payload/payload_rules.h"
#include "support/text_convert.h"

namespace kesto {
namespace {

struct NameCase {
  std::string_view name;  // UTF-8
  FileNameFault fault;
  std::string_view component;  // the component at fault
};

std::u16string Wide(std::string_view utf8) {
  const std::optional<ncstring> wide = TryNarrowToWide(utf8, kCodePageUtf8);
  EXPECT_TRUE(wide.has_value()) << utf8;
  return wide ? std::u16string(wide->view()) : std::u16string();
}

std::string Printable(std::string_view name) {
  std::string out;
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F) {
      out += c;
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  return "'" + out + "'";
}

class FileNameRule : public ::testing::TestWithParam<NameCase> {};

// The same verdict, and the same component at fault, for the UTF-8 name (the packaging tool's) and
// its UTF-16 form (the installer's).
TEST_P(FileNameRule, SameVerdictInUtf8AndUtf16) {
  const NameCase& c = GetParam();
  const FileNameCheck narrow = CheckFileName(c.name);
  EXPECT_EQ(narrow.fault, c.fault) << Printable(c.name);
  EXPECT_EQ(c.name.substr(narrow.componentStart, narrow.componentSize), c.component) << Printable(c.name);

  const std::u16string wideName = Wide(c.name);
  const FileNameCheck wide = CheckFileName(std::u16string_view(wideName));
  EXPECT_EQ(wide.fault, c.fault) << Printable(c.name);
  EXPECT_EQ(wideName.substr(wide.componentStart, wide.componentSize), Wide(c.component)) << Printable(c.name);
}

constexpr FileNameFault kFine = FileNameFault::kNone;
constexpr FileNameFault kOutside = FileNameFault::kOutsideTarget;
constexpr FileNameFault kEmpty = FileNameFault::kEmptyComponent;
constexpr FileNameFault kDevice = FileNameFault::kReservedDevice;
constexpr FileNameFault kDotOrBlank = FileNameFault::kEndsInDotOrBlank;

INSTANTIATE_TEST_SUITE_P(
    Accepted, FileNameRule,
    ::testing::ValuesIn(std::vector<NameCase>{
        {"uninst.exe", kFine, ""},
        {"HvEventSource.exe", kFine, ""},
        {"KestoDefaults.ini", kFine, ""},
        {"dir\\a.txt", kFine, ""},
        {"dir/sub/a.txt", kFine, ""},
        {"a..b\\c", kFine, ""},
        {"..a\\b", kFine, ""},
        {".hidden", kFine, ""},
        {"a.b.c", kFine, ""},
        {"k\xC3\xA9sto.ini", kFine, ""},
        {"Program Files\\a b.txt", kFine, ""},
        // Close to a device name, but none: longer or shorter words, two digits, other letters.
        {"CONFIG.SYS", kFine, ""},
        {"console.exe", kFine, ""},
        {"auxiliary.dll", kFine, ""},
        {"nul1.txt", kFine, ""},
        {"xcon", kFine, ""},
        {"CO", kFine, ""},
        {"COM", kFine, ""},
        {"LPT.txt", kFine, ""},
        {"COM10.txt", kFine, ""},
        {"LPTX", kFine, ""},
        {"COM1x.log", kFine, ""},
        {"my CON.txt", kFine, ""},
        {"COM\xC2\xB4", kFine, ""},  // an acute accent: not a superscript digit
        {"COM\xC2\xB9x", kFine, ""},
        {"dir\\.a", kFine, ""},
    }),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

INSTANTIATE_TEST_SUITE_P(
    Refused, FileNameRule,
    ::testing::ValuesIn(std::vector<NameCase>{
        {"..\\x", kOutside, ""},
        {"a\\..\\..\\b", kOutside, ""},
        {"\\x", kOutside, ""},
        {"C:x", kOutside, ""},
        {"..\\nul", kOutside, ""},  // outside comes first
        {"", kEmpty, ""},
        {"a\\\\b", kEmpty, ""},
        {"a//b", kEmpty, ""},
        {"a\\", kEmpty, ""},
        {"a/", kEmpty, ""},
        // Devices in any letter case, in any component, with or without an extension.
        {"CON", kDevice, "CON"},
        {"con", kDevice, "con"},
        {"Prn", kDevice, "Prn"},
        {"aUx", kDevice, "aUx"},
        {"nul.txt", kDevice, "nul.txt"},
        {"NUL", kDevice, "NUL"},
        {"Com1.log", kDevice, "Com1.log"},
        {"COM9", kDevice, "COM9"},
        {"lpt1", kDevice, "lpt1"},
        {"LPT9.dat", kDevice, "LPT9.dat"},
        {"con.tar.gz", kDevice, "con.tar.gz"},
        {"x\\aux\\y.dll", kDevice, "aux"},
        {"AUX\\y.dll", kDevice, "AUX"},
        {"dir/prn.txt", kDevice, "prn.txt"},
        // Devices on some Windows versions only: reserved everywhere.
        {"COM0", kDevice, "COM0"},
        {"lpt0.txt", kDevice, "lpt0.txt"},
        {"COM\xC2\xB9", kDevice, "COM\xC2\xB9"},
        {"com\xC2\xB2.txt", kDevice, "com\xC2\xB2.txt"},
        {"LPT\xC2\xB3", kDevice, "LPT\xC2\xB3"},
        // Trailing dots and blanks that Windows drops from a device name, a stream after it.
        {"CON .txt", kDevice, "CON .txt"},
        {"nul ", kDevice, "nul "},
        {"NUL.", kDevice, "NUL."},
        {"x\\CON:stream", kDevice, "CON:stream"},
        {"CON.\\x", kDevice, "CON."},  // one component at fault twice: the device is named
        // Components that Windows trims, including the ones that climb out once trimmed.
        {"x.", kDotOrBlank, "x."},
        {"a.txt ", kDotOrBlank, "a.txt "},
        {"x\\.", kDotOrBlank, "."},
        {".\\x", kDotOrBlank, "."},
        {"x\\.. ", kDotOrBlank, ".. "},
        {"x\\..  \\y", kDotOrBlank, "..  "},
        {". .\\x", kDotOrBlank, ". ."},
        {"...\\x", kDotOrBlank, "..."},
        {"a \\b", kDotOrBlank, "a "},
        {"x.\\CON", kDotOrBlank, "x."},  // the first component at fault counts
        {"dir\\file.", kDotOrBlank, "file."},
    }),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// The device test on its own takes the component as a whole, in either text form.
TEST(ReservedDeviceComponent, WholeComponentOnly) {
  EXPECT_TRUE(IsReservedDeviceComponent(std::string_view("AUX")));
  EXPECT_TRUE(IsReservedDeviceComponent(std::u16string_view(u"lpt\u00B9.x")));
  EXPECT_FALSE(IsReservedDeviceComponent(std::u16string_view(u"com\u00B4")));
  EXPECT_FALSE(IsReservedDeviceComponent(std::u16string_view(u"com\u2079")));  // superscript nine
  EXPECT_FALSE(IsReservedDeviceComponent(std::string_view("AUX\\x")));
  EXPECT_FALSE(IsReservedDeviceComponent(std::string_view("")));
}

}  // namespace
}  // namespace kesto
