/*
 * Turns an error kind and a 64-bit code into text to show. A lookup goes from a fixed text for one
 * certificate error to GetSystemErrorText and then to a table of built-in English texts, and the
 * first source with an answer wins. DescribeError returns that text alone, DescribeErrorWithCode
 * puts the kind and number before it, and both fall back to the kind and number when no source
 * knows the code. The table is constant and its lookups hand out views into it, which the
 * describing functions copy.
 */
#include "support/error_text.h"

#include "support/number_text.h"
#include "support/text_trim.h"

namespace kesto {
namespace {

// Kind and code identify a row only together: code 1 is "Partial success." in a row of kind 16 and
// "Incorrect function." in a row of kind 2.
struct BuiltInErrorRow {
  // The rows write this as a bare number, while the lookups pass the kErrorKind constants, so a
  // changed constant needs the rows changed with it.
  std::uint32_t kind;
  std::uint32_t code;
  // Views a string literal, so what a lookup returns stays valid for the whole run.
  std::u16string_view text;
};

// 31 rows of HRESULT texts and 112 rows of Windows error texts (Windows Sockets and WinINet codes
// among them), in ascending order within each kind.
constexpr BuiltInErrorRow kBuiltInErrors[] = {
    {16, 0x00000000, u"Success."},
    {16, 0x00000001, u"Partial success."},
    {16, 0x80004001, u"Not implemented."},
    {16, 0x80004002, u"No such interface supported."},
    {16, 0x80004003, u"Invalid pointer."},
    {16, 0x80004004, u"Operation aborted."},
    {16, 0x80004005, u"Unspecified failure."},
    {16, 0x80005000, u"An invalid ADSI pathname was passed."},
    {16, 0x80005001, u"An unknown ADSI domain object was requested."},
    {16, 0x80005002, u"An unknown ADSI user object was requested."},
    {16, 0x80005003, u"An unknown ADSI computer object was requested."},
    {16, 0x80005004, u"An unknown ADSI object was requested."},
    {16, 0x80005005, u"The specified ADSI property was not set."},
    {16, 0x80005006, u"The specified ADSI property is not supported."},
    {16, 0x80005007, u"The specified ADSI property is invalid."},
    {16, 0x80005008, u"One or more input parameters are invalid."},
    {16, 0x80005009, u"The specified ADSI object is not bound to a remote resource."},
    {16, 0x8000500A, u"The specified ADSI object has not been modified."},
    {16, 0x8000500B, u"The specified ADSI object has been modified."},
    {16, 0x8000500C, u"The data type cannot be converted to or from a native directory service data type."},
    {16, 0x8000500D, u"The property cannot be found in the cache."},
    {16, 0x8000500E, u"The ADSI object exists."},
    {16, 0x8000500F, u"The attempted action violates the directory service schema rules."},
    {16, 0x80005010, u"The specified column in the ADSI was not set."},
    {16, 0x80005014, u"The specified search filter is invalid."},
    {16, 0x8000FFFF, u"Catastrophic failure."},
    {16, 0x800401E5, u"The object could not be found."},
    {16, 0x80070005, u"Access is denied."},
    {16, 0x80070006, u"The handle is invalid."},
    {16, 0x8007000E, u"Failed to allocate necessary memory."},
    {16, 0x80070057, u"The parameter is incorrect."},

    {2, 1, u"Incorrect function."},
    {2, 2, u"The system cannot find the file specified."},
    {2, 3, u"The system cannot find the path specified."},
    {2, 4, u"The system cannot open the file."},
    {2, 5, u"Access is denied."},
    {2, 6, u"The handle is invalid."},
    {2, 8, u"Not enough memory resources are available to process this command."},
    {2, 14, u"Not enough memory resources are available to complete this operation."},
    {2, 86, u"The specified network password is not correct."},
    {2, 2221, u"The user name could not be found."},
    {2, 2226, u"This operation is only allowed on the primary domain controller of the domain."},
    {2, 2245, u"The password does not meet the password policy requirements."},
    {2, 2351, u"This computer name is invalid."},
    {2, 10004, u"A blocking operation was interrupted by a call to WSACancelBlockingCall."},
    {2, 10009, u"The file handle supplied is not valid."},
    {2, 10013, u"An attempt was made to access a socket in a way forbidden by its access permissions."},
    {2, 10014, u"The system detected an invalid pointer address in attempting to use a pointer argument in a call."},
    {2, 10022, u"An invalid argument was supplied."},
    {2, 10024, u"Too many open sockets."},
    {2, 10035, u"A non-blocking socket operation could not be completed immediately."},
    {2, 10036, u"A blocking operation is currently executing."},
    {2, 10037, u"An operation was attempted on a non-blocking socket that already had an operation in progress."},
    {2, 10048, u"Only one usage of each socket address (protocol/network address/port) is normally permitted."},
    {2, 10049, u"The requested address is not valid in its context."},
    {2, 10050, u"A socket operation encountered a dead network."},
    {2, 10052,
     u"The connection has been broken due to keep-alive activity detecting a failure while the operation was in "
     u"progress."},
    {2, 10053, u"An established connection was aborted by the software in your host machine."},
    {2, 10054, u"An existing connection was forcibly closed by the remote host."},
    {2, 10057,
     u"A request to send or receive data was disallowed because the socket is not connected and (when sending on a "
     u"datagram socket using a sendto call) no address was supplied."},
    {2, 10058,
     u"A request to send or receive data was disallowed because the socket had already been shut down in that "
     u"direction with a previous shutdown call."},
    {2, 10060,
     u"A connection attempt failed because the connected party did not properly respond after a period of time, or "
     u"established connection failed because connected host has failed to respond."},
    {2, 10061, u"No connection could be made because the target machine actively refused it."},
    {2, 11001, u"No such host is known."},
    {2, 12001, u"No more Internet handles can be allocated."},
    {2, 12002, u"The request has timed out."},
    {2, 12003, u"An extended error was returned from the server."},
    {2, 12004, u"An internal error has occurred."},
    {2, 12005, u"The URL is invalid."},
    {2, 12006, u"The URL scheme could not be recognized, or is not supported."},
    {2, 12007, u"The server name could not be resolved."},
    {2, 12008, u"The requested protocol could not be located."},
    {2, 12009, u"A request to query or set an option specified an invalid option value."},
    {2, 12010, u"The length of an option supplied to query or set an option is incorrect for the type of option."},
    {2, 12011, u"The request option cannot be set, only queried."},
    {2, 12012, u"The Internet function support is being shut down or unloaded."},
    {2, 12013, u"The request to log on to the FTP server could not be completed because the user name is incorrect."},
    {2, 12014, u"The request to log on to the FTP server could not be completed because the password is incorrect."},
    {2, 12015, u"The request to connect to and log on to an FTP server failed."},
    {2, 12016, u"The requested operation is invalid."},
    {2, 12017, u"The operation was canceled because the handle it was operating on was closed before it completed."},
    {2, 12018, u"The type of handle supplied is incorrect for this operation."},
    {2, 12019, u"The requested operation cannot be carried out because the handle is not in the correct state."},
    {2, 12020, u"The request cannot be made via a proxy."},
    {2, 12021, u"A required registry value could not be located."},
    {2, 12022, u"A required registry value was located but is an incorrect type or has an invalid value."},
    {2, 12023, u"Direct network access cannot be made at this time."},
    {2, 12024, u"An asynchronous request could not be made because a zero context value was supplied."},
    {2, 12025, u"An asynchronous request could not be made because a callback function has not been set."},
    {2, 12026, u"The required operation could not be completed because one or more requests are pending."},
    {2, 12027, u"The format of the request is invalid."},
    {2, 12028, u"The requested item could not be located."},
    {2, 12029, u"A connection with the server could not be established."},
    {2, 12030, u"The connection with the server was terminated abnormally."},
    {2, 12031, u"The connection with the server was reset."},
    {2, 12032, u"The request needs to be redone."},
    {2, 12033, u"The request to the proxy was invalid."},
    {2, 12034, u"A user interface or other blocking operation has been requested."},
    {2, 12036, u"The request failed because the handle already exists."},
    {2, 12037, u"The date in the certificate is invalid or has expired."},
    {2, 12038, u"The host name in the certificate is invalid or does not match."},
    {2, 12039, u"The application is moving from a non-SSL to an SSL connection because of a redirect."},
    {2, 12040, u"The application is moving from an SSL to a non-SSL connection because of a redirect."},
    {2, 12041, u"The content is not entirely secure because some of it may have come from unsecured servers."},
    {2, 12042, u"The application is posting and attempting to change multiple lines of text on an unsecured server."},
    {2, 12043, u"The application is posting data to a server that is not secure."},
    {2, 12044, u"The server is requesting client authentication."},
    {2, 12045, u"The certificate authority that issued the server's certificate is not known or trusted."},
    {2, 12046, u"Client authorization is not set up on this computer."},
    {2, 12047, u"The application could not start an asynchronous thread."},
    {2, 12048, u"The redirection could not be handled because the scheme changed."},
    {2, 12049, u"Another thread has a password dialog box in progress."},
    {2, 12050, u"The dialog box should be retried."},
    {2, 12052, u"The data being submitted to an SSL connection is being redirected to a non-SSL connection."},
    {2, 12053, u"The request requires a CD-ROM to be inserted in the drive to locate the resource."},
    {2, 12054, u"The requested resource requires Fortezza authentication."},
    {2, 12055, u"The SSL certificate contains errors."},
    {2, 12056, u"The SSL certificate was not revoked."},
    {2, 12057, u"The revocation status of the certificate could not be checked."},
    {2, 12150, u"The requested header could not be located."},
    {2, 12151, u"The server did not return any headers."},
    {2, 12152, u"The server response could not be parsed."},
    {2, 12153, u"The supplied header is invalid."},
    {2, 12154, u"The request made to query a header is invalid."},
    {2, 12155, u"The header could not be added because it already exists."},
    {2, 12156, u"The redirection failed because either the scheme changed or all attempts made to redirect failed."},
    {2, 12157, u"An error occurred in the secure channel support."},
    {2, 12158, u"The file could not be written to the cache."},
    {2, 12159, u"The TCP/IP protocol is not installed properly."},
    {2, 12160, u"The HTTP request was not redirected."},
    {2, 12161, u"The HTTP cookie requires confirmation."},
    {2, 12162, u"The HTTP cookie was declined by the server."},
    {2, 12163, u"The Internet connection has been lost."},
    {2, 12164, u"The Web site or server indicated is unreachable."},
    {2, 12165, u"The designated proxy server cannot be reached."},
    {2, 12166, u"There was an error in the automatic proxy configuration script."},
    {2, 12167, u"The automatic proxy configuration script could not be downloaded."},
    {2, 12168, u"The redirection requires user confirmation."},
    {2, 12169, u"The SSL certificate is invalid."},
    {2, 12170, u"The SSL certificate was revoked."},
    {2, 12171, u"The function failed due to a security check."},
    {2, 12172, u"Initialization of the WinINet API has not occurred."},
    {2, 12175, u"WinINet failed to perform content decoding on the response."},
};

// FindErrorText gives this for Windows error 12057 before it asks another source, so neither the
// system's text nor the shorter row in the table appears for that kind and code.
constexpr std::u16string_view kX509RevocationText =
    u"Windows could not verify the revocation status of an X.509 certificate. This commonly occurs if your network "
    u"permits an outgoing connection to a server using HTTPS or TLS, but does not permit a connection to the "
    u"Certificate Authority's OCSP or CRL servers. Such additional connections may be necessary to verify that the "
    u"certificate presented by the server is still valid.";

// Matches the Windows kind only, on the full 64-bit code. The same error wrapped as the HRESULT
// 0x80072F19 (0x2F19 = 12057) does not match and goes on to the system's text and, failing that,
// to the table row.
bool IsX509RevocationFailure(std::uint32_t kind, std::uint64_t code) {
  return kind == kErrorKindWindows && code == 12057;
}

// Scans from the top and returns the first row equal in both kind and code, so the order of the
// rows does not affect the result as long as no pair appears twice. Row codes have 32 bits: a
// sign-extended 64-bit code would match nothing, which is why GetBuiltInErrorText narrows it
// first.
std::optional<std::u16string_view> FindRow(std::uint32_t kind, std::uint64_t code) {
  for (const BuiltInErrorRow& row : kBuiltInErrors) {
    if (row.kind == kind && row.code == code) return row.text;
  }
  return std::nullopt;
}

// The text that describes the code without the kind and number: the X.509 text, the system's
// text, the built-in text, or nothing.
std::optional<ncstring> FindErrorText(std::uint32_t kind, std::uint64_t code) {
  if (IsX509RevocationFailure(kind, code)) return ncstring(kX509RevocationText);
  // Asked before the table, so a built-in text is used only for a code that got no text here.
  if (auto text = GetSystemErrorText(kind, code)) return text;
  // Copies the view, so the caller owns a string it may move from without touching the table.
  if (auto text = GetBuiltInErrorText(kind, code)) return ncstring(*text);
  return std::nullopt;
}

}  // namespace

// Accepts a code whose upper half is zero, or one that is a negative 32-bit value sign-extended to
// 64 bits. 0x80004005 and 0xFFFFFFFF80004005 both pass and have the same low half; 0x100000005 and
// 0xFFFFFFFF00000005 do not, as narrowing them would lose information.
bool ErrorCodeFits32(std::uint64_t code) noexcept {
  return (code >> 32) == 0 || code >= 0xFFFFFFFF80000000ull;
}

// Searches the table only and never asks the system. The result is empty for a code that does not
// fit 32 bits, for a kind other than COM or Windows, and for a code without a row.
std::optional<std::u16string_view> GetBuiltInErrorText(std::uint32_t kind, std::uint64_t code) {
  // Has to come before the cast: 0x100000005 would otherwise lose its upper half and be taken for
  // error 5.
  if (!ErrorCodeFits32(code)) return std::nullopt;
  const std::uint32_t code32 = static_cast<std::uint32_t>(code);
  if (kind == kErrorKindCom) {
    // An HRESULT whose upper half is 0x8007 wraps a Windows error in its lower half, so the
    // Windows rows serve it too: 0x80072EE7 gives 0x2EE7 = 12007, "The server name could not be
    // resolved."
    if ((code32 >> 16) == 0x8007) return FindRow(kErrorKindWindows, code32 & 0xFFFF);
    return FindRow(kErrorKindCom, code32);
  }
  if (kind == kErrorKindWindows) return FindRow(kErrorKindWindows, code32);
  // Status codes end here, since the table is searched for COM and Windows errors only.
  return std::nullopt;
}

// Makes the part that stays meaningful when no text is known, such as "Windows error 12057". A
// kind that is neither Windows nor status is labelled a COM error, so a new kind needs its own
// branch here.
ncstring FormatErrorKindAndCode(std::uint32_t kind, std::uint64_t code, bool withPeriod) {
  ncstring text;
  if (kind == kErrorKindWindows) {
    text = u"Windows error";
  } else if (kind == kErrorKindStatus) {
    text = u"Windows status";
  } else {
    text = u"COM error";
  }
  text += u' ';
  // A sign-extended code is printed by its low half alone, so 0xFFFFFFFF80004005 reads 0x80004005,
  // the usual way to write an HRESULT.
  if (ErrorCodeFits32(code)) {
    const std::uint32_t code32 = static_cast<std::uint32_t>(code);
    // Small codes are shown in decimal, as Windows errors are commonly quoted: 12057 stays 12057,
    // while 100000 and above, and so each code with the top bit set, go to hexadecimal.
    if (code32 <= 99999 && (code >> 32) == 0) {
      text += DecimalText(code32);
    } else {
      text += u"0x";
      text += HexText(code32, 8);
    }
  } else {
    // Both halves matter here, so all 16 digits are requested; eight would make 0x100000005 look
    // like error 5.
    text += u"0x";
    text += HexText(code, 16);
  }
  // Wanted when the number ends the sentence; DescribeErrorWithCode leaves it out when a colon and
  // the text follow.
  if (withPeriod) text += u'.';
  return text;
}

// The result is never empty for want of a text: an unknown Windows error 20000 comes back as
// "Windows error 20000." The number is absent whenever a text was found, so use
// DescribeErrorWithCode where the reader needs both.
ncstring DescribeError(std::uint32_t kind, std::uint64_t code) {
  if (auto text = FindErrorText(kind, code)) return std::move(*text);
  return FormatErrorKindAndCode(kind, code, true);
}

// With the prefix "Cannot open" and Windows error 5, the result reads "Cannot open: Windows error
// 5: Access is denied." if the text comes from the table. Without a text it ends after the number:
// "Cannot open: Windows error 20000."
ncstring DescribeErrorWithCode(std::uint32_t kind, std::uint64_t code, std::u16string_view prefix) {
  ncstring result;
  // An empty prefix adds nothing, so the result does not start with a stray colon.
  if (!prefix.empty()) {
    result = prefix;
    result += u": ";
  }
  if (auto text = FindErrorText(kind, code)) {
    result += FormatErrorKindAndCode(kind, code, false);
    result += u": ";
    // Added as found, with no period of its own; the built-in texts already end with one.
    result += *text;
  } else {
    result += FormatErrorKindAndCode(kind, code, true);
  }
  return result;
}

// Puts a message on a single line, so that it can stand inside a longer sentence or a log line.
// The argument is left alone; the work is done on a trimmed copy.
ncstring CleanSystemMessageText(std::u16string_view text) {
  ncstring clean(TrimBlanks(text));
  for (char16_t& c : clean) {
    // Each character is replaced separately and none is removed, so a "\r\n" between two words
    // becomes two spaces and the length stays as it was after trimming.
    if (c == u'\n' || c == u'\r') c = u' ';
  }
  return clean;
}

}  // namespace kesto
