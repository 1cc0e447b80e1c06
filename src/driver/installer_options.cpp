/*
 * Turns command line items into installer settings: small readers convert one text each into a
 * number, a bit set or a mode, and ParseOptions asks for the options one after another and stores
 * the results in the state. The first problem ends parsing through an exception, so the state is
 * then filled only up to that point. Order matters: the directory, the ready event and the target
 * are judged by settings stored before them, and options that exclude each other are compared once
 * both have been read.
 */
#include "driver/installer_options.h"

#include <algorithm>
#include <set>

#include "installer/exit_codes.h"
#include "installer/run_exit.h"
#include "support/ordinal_compare.h"
#include "support/text_trim.h"

namespace kesto {
namespace {

constexpr std::uint32_t kContinuableErrorCodes[] = {105, 112, 115, 119, 122, 123, 124};

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Hexadecimal digits from the start up to the first other character, cut to 0xFFFFFFFF.
std::uint32_t ReadHexPrefix(std::u16string_view text) {
  // Cutting after every digit keeps the 64-bit product from overflowing however long the text is.
  // "1Fz" gives 1 * 16 + 15 = 31; a text that does not start with a hexadecimal digit gives 0.
  std::uint64_t value = 0;
  for (const char16_t c : text) {
    unsigned digit;
    if (IsDigit(c)) {
      digit = c - u'0';
    } else if (c >= u'a' && c <= u'f') {
      digit = c - u'a' + 10;
    } else if (c >= u'A' && c <= u'F') {
      digit = c - u'A' + 10;
    } else {
      break;
    }
    value = std::min<std::uint64_t>(value * 16 + digit, 0xFFFFFFFFu);
  }
  return static_cast<std::uint32_t>(value);
}

// A decimal number of the whole text (cut to 0xFFFFFFFF); nothing when any character is not a digit.
std::optional<std::uint32_t> ReadDecimal(std::u16string_view text) {
  // An empty text passes the loop and gives 0, not nothing, so the caller has to sort out empty
  // items first.
  std::uint64_t value = 0;
  for (const char16_t c : text) {
    if (!IsDigit(c)) return std::nullopt;
    value = std::min<std::uint64_t>(value * 10 + (c - u'0'), 0xFFFFFFFFu);
  }
  return static_cast<std::uint32_t>(value);
}

// The warning bits of "-abortOnWarning=1,2": every run of digits, each cut to 255, OR-ed together.
std::uint8_t ReadWarningBits(std::u16string_view text) {
  // "1,2" gives 1 | 2 = 3. Anything that is not a digit separates numbers, and a text without
  // digits gives 0.
  std::uint8_t bits = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (!IsDigit(text[i])) {
      ++i;
      continue;
    }
    std::uint32_t number = 0;
    while (i < text.size() && IsDigit(text[i])) {
      // Stopping at 256 keeps long digit runs from wrapping round, and the cut below turns it into
      // 255: "300" sets all eight bits.
      number = std::min<std::uint32_t>(number * 10 + (text[i] - u'0'), 256);
      ++i;
    }
    bits |= static_cast<std::uint8_t>(std::min<std::uint32_t>(number, 255));
  }
  return bits;
}

[[noreturn]] void Fail(ncstring message) { throw CmdLine::Err(std::move(message)); }

// Returns whether at least one code was accepted.
bool ReadContinueOnError(InstallerState& state, std::u16string_view value) {
  state.m_continueOnErrorText = value;
  // Codes are collected apart from the state, so a list with an unsupported entry raises its error
  // before the state's set of codes is touched.
  std::set<std::uint32_t> accepted;
  std::vector<ncstring> unsupported;
  bool keepDefaults = false;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t comma = value.find(u',', pos);
    const std::u16string_view item =
        TrimBlanks(value.substr(pos, comma == std::u16string_view::npos ? std::u16string_view::npos : comma - pos));
    if (!item.empty()) {
      if (EqualsOrdinalIgnoreCase(item, u"default")) {
        keepDefaults = true;
      } else if (const auto code = ReadDecimal(item); code && IsContinuableErrorCode(*code)) {
        // Only reached for non-empty items. A number outside the list of continuable codes falls
        // through to the unsupported ones, just like a word, and each of those is named once in
        // the message.
        accepted.insert(*code);
      } else if (std::none_of(unsupported.begin(), unsupported.end(),
                              [item](const ncstring& seen) { return seen.view() == item; })) {
        unsupported.emplace_back(item);
      }
    }
    if (comma == std::u16string_view::npos) break;
    // After a trailing comma this equals the size of the value, which substr accepts; the item is
    // then empty and is skipped.
    pos = comma + 1;
  }
  if (!unsupported.empty()) {
    ncstring message(u"The following error codes in \"-continueOnError\" are not supported: ");
    for (std::size_t i = 0; i < unsupported.size(); ++i) {
      if (i > 0) message += u',';
      message += unsupported[i];
    }
    message += u'.';
    Fail(std::move(message));
  }
  // "105,112" replaces the codes already in the state, while "default,105" keeps them and adds
  // 105. A value with no items at all leaves the set empty.
  if (!keepDefaults) state.m_continueOnErrorCodes.clear();
  state.m_continueOnErrorCodes.insert(accepted.begin(), accepted.end());
  return !accepted.empty();
}

// -abortOnWarning, or when it is absent -abortOnWarnings, with a value or as a flag.
void ReadAbortOnWarning(InstallerState& state, CmdLine& cmdLine) {
  // The first spelling found ends the search, so the second is not even asked for when both are
  // given.
  for (const std::u16string_view name : {std::u16string_view(u"abortOnWarning"), std::u16string_view(u"abortOnWarnings")}) {
    ncstring value;
    if (cmdLine.GetValue(name, value)) {
      state.m_abortOnWarnings |= ReadWarningBits(value);
      return;
    }
    if (cmdLine.HasFlag(name)) {
      state.m_abortOnWarnings = 0xFF;
      return;
    }
  }
}

void ReadInstallDir(InstallerState& state, std::u16string_view value, const MakeAbsolutePath& makeAbsolute) {
  // No Windows path holds a double quote, and the uninstall command quotes the directory.
  if (value.find(u'"') != std::u16string_view::npos) {
    Fail(ncstring(u"Invalid \"-installDir\" parameter value: a path cannot contain '\"': ") + value);
  }
  // An automatically run installer keeps a directory the state already holds; otherwise it takes
  // the value exactly as passed, neither trimmed nor made absolute.
  if (state.m_autoRunInstaller) {
    if (state.m_installDir.empty()) state.m_installDir = value;
    return;
  }
  ncstring dir(TrimBlanks(value));
  // "C:\Kesto\" loses its last backslash, but the three characters of "C:\" stay: "C:" alone would
  // mean the current directory of that drive.
  if (dir.size() > 3 && dir.ends_with(u'\\')) dir.pop_back();
  // When the path cannot be made absolute, the trimmed text is kept and no error is raised.
  if (auto absolute = makeAbsolute(dir.view())) dir = std::move(*absolute);
  state.m_installDir = std::move(dir);
}

ExtractMode ReadExtractMode(std::u16string_view value) {
  if (EqualsOrdinalIgnoreCase(value, u"n") || EqualsOrdinalIgnoreCase(value, u"no")) return ExtractMode::kNone;
  // Counting an empty value as yes is what lets a plain "-extract" work. An unknown word ends in
  // Fail, which does not return.
  if (value.empty() || EqualsOrdinalIgnoreCase(value, u"y") || EqualsOrdinalIgnoreCase(value, u"yes")) {
    return ExtractMode::kWithDirectories;
  }
  if (EqualsOrdinalIgnoreCase(value, u"flat")) return ExtractMode::kFlat;
  Fail(ncstring(u"Invalid \"-extract\" parameter value: \"") + value + u"\"");
}

std::uint8_t ReadTarget(std::u16string_view value) {
  if (EqualsOrdinalIgnoreCase(value, u"x86")) return kTargetX86;
  if (EqualsOrdinalIgnoreCase(value, u"x64")) return kTargetX64;
  if (value == u"*") return kTargetX86 | kTargetX64;
  Fail(ncstring(u"Invalid \"-target\" parameter value: \"") + value + u"\"");
}

}  // namespace

bool IsContinuableErrorCode(std::uint32_t code) noexcept {
  return std::find(std::begin(kContinuableErrorCodes), std::end(kContinuableErrorCodes), code) !=
         std::end(kContinuableErrorCodes);
}

void ParseOptions(InstallerState& state, CmdLine& cmdLine, const MakeAbsolutePath& makeAbsolute) {
  // With nothing but the first item, or only a bare "-noRelaunch" after it, the run is interactive
  // and the other settings keep the values they had. Any further item makes the run unattended
  // unless "-interactive" is among them.
  const auto& items = cmdLine.Items();
  if (items.size() <= 1 || (items.size() == 2 && items[1].kind != CmdLine::kParameter && !items[1].hasValue &&
                            EqualsOrdinalIgnoreCase(items[1].name, u"noRelaunch"))) {
    state.m_interactive = true;
    return;
  }

  // Has to be read before "-installDir", whose handling depends on it.
  state.m_autoRunInstaller = cmdLine.HasFlag(u"autoRunInstaller");
  state.m_interactive = cmdLine.HasFlag(u"interactive");
  state.m_reportUpdateSuccess = cmdLine.HasFlag(u"reportUpdateSuccess");
  if (state.m_reportUpdateSuccess && state.m_interactive) {
    Fail(u"The parameters \"-interactive\" and \"-reportUpdateSucces\" cannot be used together.");
  }

  // Help ends the run before the values of later options are looked at, so a mistake in them does
  // not hide it. The conflict check above still comes first.
  if (cmdLine.IsHelpRequested()) throw SilentExit{exit_code::kHelpDisplayed};
  if (cmdLine.HasFlag(u"help-code") || cmdLine.HasFlag(u"help-codes")) {
    throw SilentExit{exit_code::kExitCodeHelpDisplayed};
  }

  state.m_force = cmdLine.HasFlag(u"force");

  bool continueOnErrorGiven = false;
  if (ncstring value; cmdLine.GetValue(u"continueOnError", value)) {
    // False for "default" alone, since no code was accepted; "-force -continueOnError=default"
    // therefore passes the checks at the end.
    continueOnErrorGiven = ReadContinueOnError(state, value);
  }

  ReadAbortOnWarning(state, cmdLine);

  state.m_noRollback = cmdLine.HasFlag(u"noRollback");
  state.m_acceptEula = cmdLine.HasFlag(u"acceptEULA");
  state.m_exitZero = cmdLine.HasFlag(u"exitZero");
  state.m_usingHvUpdateLauncher = cmdLine.HasFlag(u"usingHvUpdateLauncher");
  state.m_usingLogUtility = cmdLine.HasFlag(u"usingLogUtility");

  if (ncstring value; cmdLine.GetValue(u"parentPid", value)) state.m_parentPid = ReadHexPrefix(value);
  if (ncstring value; cmdLine.GetValue(u"readyToStartEvent", value)) {
    state.m_readyToStartEvent = ReadHexPrefix(value);
    // Zero stands for no parent process, so a "-parentPid" value without a leading hexadecimal
    // digit is refused here like a missing one. This needs "-parentPid" to be read first.
    if (state.m_parentPid == 0) {
      Fail(u"The \"-parentPid\" parameter must be passed if \"-readyToStartEvent\" is used.");
    }
  }

  state.m_disableAutoUpdateOnFailure = cmdLine.HasFlag(u"disableAutoUpdateOnFailure");
  state.m_moveInstaller = cmdLine.HasFlag(u"moveInstaller");
  state.m_noBackupInstaller = cmdLine.HasFlag(u"noBackupInstaller");

  bool installDirGiven = false;
  if (ncstring value; cmdLine.GetValue(u"installDir", value)) {
    installDirGiven = true;
    ReadInstallDir(state, value, makeAbsolute);
  }

  {
    ncstring value;
    const bool given = cmdLine.GetValue(u"extract", value) || cmdLine.HasFlag(u"extract");
    if (given) {
      // Asked for even with "-extract=no", because the mode is read only afterwards.
      if (!installDirGiven) Fail(u"The \"-extract\" parameter requires \"-installDir\".");
      state.m_extract = ReadExtractMode(value);
    }
  }

  if (ncstring value; cmdLine.GetValue(u"target", value)) {
    if (state.m_extract == ExtractMode::kNone) Fail(u"The \"-target\" parameter requires \"-extract=flat\".");
    state.m_target = ReadTarget(value);
  }

  if (ncstring value; cmdLine.GetValue(u"logDirPath", value)) {
    auto absolute = makeAbsolute(value.view());
    state.m_logDirPath = absolute ? std::move(*absolute) : std::move(value);
  }

  // Tests the resulting bits, not whether the option was present.
  if (state.m_force && state.m_abortOnWarnings != 0) {
    Fail(u"Options \"-force\" and \"-abortOnWarning\" cannot be used together.");
  }
  if (state.m_force && continueOnErrorGiven) {
    Fail(u"Options \"-force\" and \"-continueOnError\" cannot be used together.");
  }
  if (state.m_abortOnWarnings != 0 && continueOnErrorGiven) {
    Fail(u"Options \"-abortOnWarning\" and \"-continueOnError\" cannot be used together.");
  }

  // Comes last because it needs both the final directory and the interactive setting; an
  // interactive run may start without a directory, as the user can still choose one.
  if (state.m_installDirRequired && state.m_installDir.empty() && !state.m_interactive) {
    Fail(u"Missing \"-installDir\" parameter.");
  }
}

}  // namespace kesto
