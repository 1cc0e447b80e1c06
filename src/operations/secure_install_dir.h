#pragma once

// The decisions of the secured installation directory: the option bits, the findings of the
// security check and what becomes of them (a warning, the user's Yes, or the end of the run with
// exit code 108), and the rich-text prompts that ask about them.

#include <cstdint>
#include <string_view>

#include "installer/error_policy.h"
#include "support/nc_string.h"

namespace kesto {

// Option bits of the secured directory (bits below 0x10 are MakeInstallDir's).
inline constexpr std::uint32_t kDirCheckParentsOnly = 0x10000;    // analyse the parents; secure an existing directory
inline constexpr std::uint32_t kDirAcceptedNoAcl = 0x100000;      // no access control on the file system: accepted
inline constexpr std::uint32_t kDirAcceptedInsecure = 0x200000;   // insecure parents: accepted
inline constexpr std::uint32_t kDirAcceptedNotSecured = 0x400000; // securing the existing directory failed: accepted
inline constexpr std::uint32_t kDirCheckOnly = 0x800000;          // the dialog's check: no lines, no directory

// The installer's first option word.
inline constexpr std::uint32_t kDirDefaultOptions = kDirCheckParentsOnly;

// The prompts' style: Yes and No, the warning icon, No the default.
inline constexpr std::uint32_t kSecurityPromptFlags = 0x134;

// Backslash, "{" and "}" escaped with a backslash; each line break (CR LF, CR or LF) as "\line ".
ncstring EscapeRichText(std::u16string_view text);

inline constexpr std::u16string_view kNoAccessControlMessage =
    u"Access control is not supported by the underlying file system.";
// "Access control on existing parent directories allows (may allow) unauthorized rename access."
ncstring InsecureParentsMessage(bool possibly);

// The questions about a finding: the file system without access control, and insecure parents.
ncstring NoAccessControlPrompt(std::u16string_view path, std::u16string_view message, bool checkOnly);
ncstring InsecureParentsPrompt(std::u16string_view path, std::u16string_view message, bool checkOnly);
// The question after the directory could not be secured: an existing one taken over, or a new one
// whose access list, read back, is not what it was made with.
ncstring NotSecuredPrompt(std::u16string_view path, std::u16string_view errorText, bool existing = true);

// Decides a finding of the check: "-force" or the bit already in the options pass it over (0);
// an interactive user may accept it (the code is returned); otherwise the run ends with
// SilentExit(108). Outside check-only mode the decision is printed ("Warning"/"ERROR: Installation
// directory is insecure: ...").
std::uint32_t DecideFinding(std::u16string_view message, std::uint32_t code, std::u16string_view promptText,
                            std::uint32_t options, const MessagePrompt& prompt);

// Decides the failure to secure the directory ("Securing existing installation directory failed: "
// for an existing one, "Securing installation directory failed: " for one just created): returns
// kDirAcceptedNotSecured when the user accepted it, 0 when passed over otherwise; ends the run with
// SilentExit(108) when not.
std::uint32_t DecideNotSecured(std::u16string_view path, std::u16string_view errorText, std::uint32_t options,
                               const MessagePrompt& prompt, bool existing = true);

}  // namespace kesto
