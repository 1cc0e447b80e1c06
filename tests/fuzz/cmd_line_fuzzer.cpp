// libFuzzer target: the installer's command line (CmdLine) and its options (ParseOptions).
// The first byte chooses the way in:
//   even: a list of arguments is quoted by the fuzzer's own quoting (the rule a Windows program's
//         argument list is written with) into a command line; CmdLine must give every argument
//         back as one item, in order, classified as the fuzzer's own reading of "-name=value",
//         "/name", "--" and parameters says, and each option's last value must be found by name;
//   odd:  the rest is a raw command line: CmdLine must never raise, its items must be ordered,
//         disjoint slices of the text, the lookups must agree with a linear search over the items,
//         and ParseOptions must end in a usage error, a silent exit or a state that keeps the
//         rules it checks (no -force with -abortOnWarning or -continueOnError, only continuable
//         codes, -target only with -extract).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "driver/cmd_line.h"
#include "driver/installer_options.h"
#include "installer/installer_state.h"
#include "installer/run_exit.h"
#include "fuzz/fuzz_input.h"
#include "support/ordinal_compare.h"

namespace {

using namespace kesto;
using fuzz::Finding;

// The argument quoted so that the command-line rule reads it back: in double quotes when it is
// empty or holds a blank or a quote; a quote becomes \", backslashes before a quote or before the
// closing quote are doubled.
std::u16string Quote(std::u16string_view arg) {
  const bool plain = !arg.empty() && arg.find_first_of(u" \t\r\n\"") == std::u16string_view::npos;
  if (plain) return std::u16string(arg);
  std::u16string out(u"\"");
  std::size_t backslashes = 0;
  for (const char16_t c : arg) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    if (c == u'"') {
      out.append(backslashes * 2 + 1, u'\\');
    } else {
      out.append(backslashes, u'\\');
    }
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, u'\\');
  out.push_back(u'"');
  return out;
}

// A unit for an argument: mostly the characters the rules care about.
char16_t ArgUnit(fuzz::FuzzInput& in) {
  static constexpr char16_t kUnits[] = {u'-', u'/', u'=', u'"', u'\\', u' ', u'\t', u'a', u'B', u'x', u'+', u'\x00E9'};
  const std::uint8_t b = in.Byte();
  if (b < 2 * std::size(kUnits)) return kUnits[b % std::size(kUnits)];
  return static_cast<char16_t>(b);
}

struct Expected {
  std::uint32_t kind;
  std::u16string name;
  bool hasValue = false;
  std::u16string value;
};

void RoundTrip(fuzz::FuzzInput& in) {
  std::vector<std::u16string> args;
  const std::size_t count = in.Below(8);
  for (std::size_t i = 0; i < count; ++i) {
    std::u16string arg;
    const std::size_t length = in.Below(12);
    for (std::size_t k = 0; k < length; ++k) arg.push_back(ArgUnit(in));
    args.push_back(std::move(arg));
  }

  std::u16string line(u"C:\\k.exe");
  std::vector<std::pair<std::size_t, std::size_t>> spans;  // each argument's token in the line
  for (const std::u16string& arg : args) {
    line += in.Flag() ? u"\t" : u" ";
    const std::u16string quoted = Quote(arg);
    spans.emplace_back(line.size(), line.size() + quoted.size());
    line += quoted;
  }

  // The items the arguments must give, by the fuzzer's own reading.
  std::vector<Expected> expected{{CmdLine::kParameter, u"C:\\k.exe", false, {}}};
  std::vector<std::size_t> expectedSpan{0};
  bool afterDoubleDash = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::u16string& arg = args[i];
    if (arg.empty()) continue;
    if (!afterDoubleDash && arg == u"--") {
      afterDoubleDash = true;
      continue;
    }
    Expected item{CmdLine::kParameter, arg, false, {}};
    if (!afterDoubleDash && arg.size() > 1 && (arg[0] == u'-' || arg[0] == u'/')) {
      item.kind = arg[0] == u'-' ? CmdLine::kHyphenOption : CmdLine::kSlashOption;
      const std::size_t equals = arg.find(u'=');
      item.name = arg.substr(1, equals == std::u16string::npos ? std::u16string::npos : equals - 1);
      if (equals != std::u16string::npos) {
        item.hasValue = true;
        item.value = arg.substr(equals + 1);
      }
    }
    expected.push_back(std::move(item));
    expectedSpan.push_back(i + 1);
  }

  CmdLine cmdLine(line);
  const auto& items = cmdLine.Items();
  if (items.size() != expected.size()) Finding("an argument was lost, split or added");
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto& item = items[i];
    if (item.kind != expected[i].kind) Finding("an argument was classified wrongly");
    if (item.name.view() != expected[i].name) Finding("an item's name differs from the argument");
    if (item.hasValue != expected[i].hasValue || item.value.view() != expected[i].value) {
      Finding("an option's value differs from the argument");
    }
    const std::size_t arg = expectedSpan[i];
    const std::size_t start = arg == 0 ? 0 : spans[arg - 1].first;
    const std::size_t end = arg == 0 ? 8 : spans[arg - 1].second;
    if (item.start != start || item.end != end) Finding("an item's place is not its token");
  }

  // Each option's last occurrence answers its lookups.
  for (std::size_t i = 1; i < expected.size(); ++i) {
    if (expected[i].kind == CmdLine::kParameter) continue;
    const Expected* last = nullptr;
    for (const Expected& other : expected) {
      if (other.kind != CmdLine::kParameter && EqualsOrdinalIgnoreCase(other.name, expected[i].name)) last = &other;
    }
    ncstring value(u"unchanged");
    const bool got = cmdLine.GetValue(expected[i].name, value);
    if (got != last->hasValue) Finding("GetValue disagrees with the last occurrence");
    if (got ? value.view() != last->value : value.view() != u"unchanged") Finding("GetValue gave a wrong value");
    if (cmdLine.HasFlag(expected[i].name, false) != !last->hasValue) Finding("HasFlag disagrees with the last occurrence");
  }
}

void RawLine(fuzz::FuzzInput& in) {
  const std::u16string text = in.RestAsText();
  CmdLine cmdLine(text);
  const auto& items = cmdLine.Items();
  std::uint32_t previousEnd = 0;
  std::vector<std::uint32_t> parameters;
  for (std::uint32_t i = 0; i < items.size(); ++i) {
    const auto& item = items[i];
    if (item.start < previousEnd || item.start >= item.end || item.end > text.size()) {
      Finding("items are not ordered, disjoint slices of the text");
    }
    previousEnd = item.end;
    if (item.kind == CmdLine::kParameter) {
      parameters.push_back(i);
      if (item.name.empty() || item.hasValue) Finding("a parameter is empty or has a value");
    } else if (item.kind != CmdLine::kHyphenOption && item.kind != CmdLine::kSlashOption) {
      Finding("an item of an unknown kind");
    }
  }
  if (parameters != cmdLine.Parameters()) Finding("Parameters() does not list the parameter items");

  // A name's lookups agree with a search over the items (no consumption yet).
  for (const auto& item : items) {
    if (item.kind == CmdLine::kParameter) continue;
    const CmdLine::ItemData* last = nullptr;
    for (const auto& other : items) {
      if (other.kind != CmdLine::kParameter && EqualsOrdinalIgnoreCase(other.name, item.name)) last = &other;
    }
    if (cmdLine.HasFlag(item.name, false) != !last->hasValue) Finding("HasFlag disagrees with the last occurrence");
  }

  InstallerState& state = InstallerState::Get();
  state.ResetForTesting();
  state.m_installDirRequired = (text.size() & 1) != 0;
  const MakeAbsolutePath makeAbsolute = [](std::u16string_view path) -> std::optional<ncstring> {
    if (path.empty() || path[0] == u'?') return std::nullopt;
    return ncstring(u"C:\\w\\") + path;
  };
  try {
    ParseOptions(state, cmdLine, makeAbsolute);
  } catch (const CmdLine::Err&) {
    return;
  } catch (const SilentExit& exit) {
    if (exit.exitCode != 200 && exit.exitCode != 201) Finding("a silent exit with an unknown code");
    return;
  }
  if (state.m_force && (state.m_abortOnWarnings != 0)) Finding("-force with -abortOnWarning was accepted");
  for (const std::uint32_t code : state.m_continueOnErrorCodes) {
    if (!IsContinuableErrorCode(code)) Finding("a code that cannot be continued was accepted");
  }
  if (state.m_target != 0 && state.m_extract == ExtractMode::kNone) Finding("-target without -extract");
  try {
    cmdLine.CheckAllConsumed();
  } catch (const CmdLine::Err&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput in(data, size);
  if ((in.Byte() & 1) == 0) {
    RoundTrip(in);
  } else {
    RawLine(in);
  }
  InstallerState::Get().ResetForTesting();
  return 0;
}
