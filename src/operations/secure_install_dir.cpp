/*
 * Builds the rich-text questions about an insecure installation directory and decides whether the
 * run continues. Each prompt opens a brace group that the text from Question closes. DecideFinding
 * and DecideNotSecured return the option bit the user has just accepted, or 0 when the run
 * continues without a question; the same bit passed in options later lets the finding through
 * unasked.
 */
#include "operations/secure_install_dir.h"

#include "installer/exit_codes.h"
#include "installer/installer_state.h"
#include "installer/message_flags.h"
#include "installer/run_exit.h"

namespace kesto {
namespace {

// Continues a sentence that the prompt builders begin with "Installing into", and is already rich
// text, so it must not go through EscapeRichText.
constexpr std::u16string_view kVulnerability =
    u"creates a \\b vulnerability \\b0 allowing non-administrative users to gain full control of the system.\\line"
    u"\\line ";

// The closing brace ends the group opened by Heading or NotSecuredPrompt, so this text has to come
// last in a prompt.
std::u16string_view Question(bool checkOnly) {
  return checkOnly ? u"Do you want to install anyway?}" : u"Do you want to continue with the installation anyway?}";
}

// Only the path is escaped. The message is inserted as it is and must already be valid rich text.
ncstring Heading(std::u16string_view path, std::u16string_view message) {
  return ncstring(u"{\\r The installation directory \"") + EscapeRichText(path) + u"\" is \\b insecure\\b0 .\\line " +
         message + u"\\line\\line ";
}

}  // namespace

ncstring EscapeRichText(std::u16string_view text) {
  ncstring escaped;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // These three characters are rich-text syntax and need a backslash to appear as themselves:
    // C:\{a} becomes C:\\\{a\}.
    if (c == u'\\' || c == u'{' || c == u'}') {
      escaped += u'\\';
      escaped += c;
    } else if (c == u'\r' || c == u'\n') {
      // A CR LF pair gives one line break, because the index steps over the LF; a lone CR or LF
      // gives one too.
      if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      escaped += u"\\line ";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

ncstring InsecureParentsMessage(bool possibly) {
  return ncstring(u"Access control on existing parent directories ") + (possibly ? u"may allow" : u"allows") +
         u" unauthorized rename access.";
}

ncstring NoAccessControlPrompt(std::u16string_view path, std::u16string_view message, bool checkOnly) {
  return Heading(path, message) + u"Installing into this directory " + kVulnerability +
         u"We highly recommend \\b not \\b0 installing on this file system.\\line " + Question(checkOnly);
}

ncstring InsecureParentsPrompt(std::u16string_view path, std::u16string_view message, bool checkOnly) {
  return Heading(path, message) + u"See information in the console window for details.\\line\\line " +
         u"Installing into this directory " + kVulnerability +
         u"We highly recommend \\b not \\b0 using this installation directory without fixing permissions on its "
         u"parents.\\line " +
         Question(checkOnly);
}

// Takes errorText as plain text and escapes it, unlike the message of the other two prompts.
ncstring NotSecuredPrompt(std::u16string_view path, std::u16string_view errorText, bool existing) {
  return ncstring(existing ? u"{\\r Securing existing installation directory \"" : u"{\\r Securing installation directory \"") +
         EscapeRichText(path) + u"\" failed.\\line " +
         EscapeRichText(errorText) + u"\\line\\line " + u"Installing into an insecure directory " + kVulnerability +
         u"We highly recommend \\b not \\b0 installing without resolving this issue.\\line " +
         Question(false);
}

std::uint32_t DecideFinding(std::u16string_view message, std::uint32_t code, std::u16string_view promptText,
                            std::uint32_t options, const MessagePrompt& prompt) {
  const InstallerState& state = InstallerState::Get();
  bool abort = true;
  std::uint32_t accepted = 0;
  // Force or an earlier acceptance in options continues with accepted left at 0; only a Yes given
  // here returns the code. Outside interactive mode the prompt is not called and abort stays true.
  if (state.m_force || (options & code) != 0) {
    abort = false;
  } else if (state.m_interactive && prompt(kSecurityPromptFlags, promptText) == kIdYes) {
    abort = false;
    accepted = code;
  }
  // A check-only run bypasses FinishDecision: it either throws SilentExit at once or returns
  // without a message.
  if ((options & kDirCheckOnly) != 0) {
    if (abort) throw SilentExit{exit_code::kDirectoryNotSecured};
    return accepted;
  }
  FinishDecision(abort, ncstring(u"Installation directory is insecure: ") + message, exit_code::kDirectoryNotSecured);
  return accepted;
}

std::uint32_t DecideNotSecured(std::u16string_view path, std::u16string_view errorText, std::uint32_t options,
                               const MessagePrompt& prompt, bool existing) {
  const InstallerState& state = InstallerState::Get();
  bool abort = true;
  std::uint32_t accepted = 0;
  if (state.m_force || (options & kDirAcceptedNotSecured) != 0) {
    abort = false;
  } else if (state.m_interactive && prompt(kSecurityPromptFlags, NotSecuredPrompt(path, errorText, existing)) == kIdYes) {
    abort = false;
    accepted = kDirAcceptedNotSecured;
  }
  // Reached whether the run continues or aborts. The error text is passed unescaped here, as only
  // the prompt is rich text.
  FinishDecision(abort,
                 ncstring(existing ? u"Securing existing installation directory failed: "
                                   : u"Securing installation directory failed: ") +
                     errorText,
                 exit_code::kDirectoryNotSecured);
  return accepted;
}

}  // namespace kesto
