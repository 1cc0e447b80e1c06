#include <windows.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <string>

#include "common/sandbox_win.h"
#include "common/text_printers.h"
#include "security/account_lookup_win.h"
#include "security/security_descriptor_win.h"
#include "security/sid.h"
#include "security/token_win.h"
#include "support/datavect.h"
#include "support/exceptions.h"

namespace kesto {
namespace {

// Gives the system's text for a SID. The string belongs to LocalAlloc memory, so it is copied
// before LocalFree; a failed conversion gives a text no SID has, and the comparison then fails
// with something readable.
std::u16string SystemSidText(const void* sid) {
  LPWSTR text = nullptr;
  if (!ConvertSidToStringSidW(const_cast<void*>(sid), &text)) return u"<failed>";
  std::u16string result(reinterpret_cast<const char16_t*>(text));
  LocalFree(text);
  return result;
}

TEST(SidOnWindows, MatchesTheSystemsLayoutAndText) {
  struct Case {
    WELL_KNOWN_SID_TYPE type;
    Sid ours;
  };
  const Case cases[] = {
      {WinWorldSid, EveryoneSid()},
      {WinCreatorOwnerSid, CreatorOwnerSid()},
      {WinCreatorGroupSid, CreatorGroupSid()},
      {WinCreatorOwnerServerSid, CreatorOwnerServerSid()},
      {WinCreatorGroupServerSid, CreatorGroupServerSid()},
      {WinAuthenticatedUserSid, AuthenticatedUsersSid()},
      {WinLocalSystemSid, LocalSystemSid()},
      {WinBuiltinAdministratorsSid, AdministratorsSid()},
  };
  for (const Case& c : cases) {
    BYTE buffer[SECURITY_MAX_SID_SIZE] = {};
    // Capacity on the way in, the SID's real length on the way out; that is why it can be compared
    // with Length() below.
    DWORD size = sizeof(buffer);
    ASSERT_TRUE(CreateWellKnownSid(c.type, nullptr, buffer, &size)) << c.type;
    EXPECT_TRUE(EqualSid(buffer, const_cast<void*>(c.ours.Ptr()))) << c.type;
    EXPECT_EQ(size, c.ours.Length());
    EXPECT_TRUE(IsValidSid(const_cast<void*>(c.ours.Ptr())));
    EXPECT_EQ(c.ours.Text(), SystemSidText(buffer));
    // The way back: a Sid built from the system's bytes must equal the one built here.
    EXPECT_EQ(Sid(buffer), c.ours);
  }
  // These two are only checked for agreeing with the system's formatting of the same bytes; a
  // wrong number in them would pass here. Their digits are fixed in the text table of
  // sid_test.cpp.
  EXPECT_EQ(TrustedInstallerSid().Text(), SystemSidText(TrustedInstallerSid().Ptr()));
  EXPECT_EQ(OwnerRightsSid().Text(), SystemSidText(OwnerRightsSid().Ptr()));
}

TEST(LookedUpSid, WellKnownAccounts) {
  struct Case {
    const char16_t* name;
    Sid sid;
  };
  // The second name has a space and an ideographic space before it and a tab after it, which the
  // lookup must drop to find SYSTEM.
  for (const Case& c : {Case{u"Administrators", AdministratorsSid()}, Case{u" \u3000SYSTEM\t", LocalSystemSid()},
                        Case{u"Authenticated Users", AuthenticatedUsersSid()}}) {
    LookedUpSid lookup;
    ASSERT_TRUE(lookup.Lookup(c.name)) << ToUtf8ForTest(lookup.ErrorText());
    EXPECT_EQ(lookup.GetSid(), c.sid) << ToUtf8ForTest(lookup.GetSid().Text());
    EXPECT_TRUE(lookup.ErrorText().empty());
    EXPECT_NE(lookup.Use(), kSidTypeUnknown);
  }
}

TEST(LookedUpSid, RefusedNamesAndFailures) {
  struct Case {
    std::u16string_view account;
    std::u16string_view system;
    std::u16string_view text;
  };
  for (const Case& c : {
           // Three blanks, the no-break space among them, count as an empty name. The next two
           // views carry an explicit length because a plain literal would end at its first null:
           // "Admin", the null and "x" make 7.
           Case{u" \t\u00a0", u"", u"LookedUpSid::Lookup: Account name is empty."},
           Case{std::u16string_view(u"Admin\0x", 7), u"", u"LookedUpSid::Lookup: Account name contains one or more null characters."},
           Case{u"Administrators", std::u16string_view(u"VM\0", 3),
                u"LookedUpSid::Lookup: System name contains one or more null characters."},
       }) {
    LookedUpSid lookup;
    // Cleared in each round, so that the value checked below was set by this Lookup and not left
    // by the round before.
    SetLastError(0);
    EXPECT_FALSE(lookup.Lookup(c.account, c.system));
    EXPECT_EQ(lookup.ErrorText(), c.text);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_ARGUMENTS));
  }

  LookedUpSid missing;
  EXPECT_FALSE(missing.Lookup(u"KestoNoSuchAccount-4711"));
  // Taken at once, before building the expected text can change it.
  const DWORD error = GetLastError();
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_NONE_MAPPED));
  EXPECT_EQ(missing.ErrorText(), u"LookedUpSid::Lookup: First LookupAccountName failed: " +
                                     DescribeErrorWithCode(kErrorKindWindows, ERROR_NONE_MAPPED, u""));
}

TEST(LookedUpName, WellKnownSidsAndFailures) {
  LookedUpName administrators;
  ASSERT_TRUE(administrators.Lookup(AdministratorsSid().Ptr())) << ToUtf8ForTest(administrators.ErrorText());
  EXPECT_EQ(administrators.Name(), u"Administrators");
  // Administrators is a local group, which Windows reports as an alias; SYSTEM below is a
  // well-known group.
  EXPECT_EQ(administrators.Use(), static_cast<std::uint32_t>(SidTypeAlias));

  LookedUpName system;
  // A system name of blanks alone is no error: the account is found as if none had been given.
  ASSERT_TRUE(system.Lookup(LocalSystemSid().Ptr(), u"  "));
  EXPECT_EQ(system.Name(), u"SYSTEM");
  EXPECT_EQ(system.Use(), kSidTypeWellKnownGroup);

  LookedUpName null;
  EXPECT_FALSE(null.Lookup(nullptr));
  EXPECT_EQ(null.ErrorText(), u"LookedUpName::Lookup: The SID is null.");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_ARGUMENTS));

  LookedUpName badSystem;
  EXPECT_FALSE(badSystem.Lookup(LocalSystemSid().Ptr(), std::u16string_view(u"a\0", 2)));
  EXPECT_EQ(badSystem.ErrorText(), u"LookedUpName::Lookup: System name contains one or more null characters.");

  // S-1-5-21-1-2-3-4242 is well formed but belongs to no account, so the failure comes from the
  // system's lookup and not from a check of the arguments.
  const Sid unknown(SidAuthority{0, 0, 0, 0, 0, 5}, {21, 1, 2, 3, 4242});
  LookedUpName nobody;
  EXPECT_FALSE(nobody.Lookup(unknown.Ptr()));
  EXPECT_EQ(nobody.ErrorText(), u"LookedUpName::Lookup: First LookupAccountSid failed: " +
                                    DescribeErrorWithCode(kErrorKindWindows, GetLastError(), u""));
  // Still the lookup's error, although texts were built in between: Lookup's callers can read
  // either.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NONE_MAPPED));
}

TEST(MachineAdministrator, TheComputerAccountWith500) {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  // In: room including the terminating null. Out: the length without it, which is what the view
  // below needs.
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  ASSERT_TRUE(GetComputerNameExW(ComputerNamePhysicalNetBIOS, name, &size));
  LookedUpSid computer;
  ASSERT_TRUE(computer.Lookup(std::u16string_view(reinterpret_cast<const char16_t*>(name), size)));
  const std::optional<Sid> administrator = MachineAdministratorSid();
  ASSERT_TRUE(administrator.has_value());
  // The expected value is put together as text, so it does not depend on WithSubAuthority: a
  // computer SID S-1-5-21-1-2-3 would give S-1-5-21-1-2-3-500.
  EXPECT_EQ(administrator->Text(), computer.GetSid().Text() + u"-500");
}

// The installer's descriptors, compared as SDDL text (this platform does not keep file ACLs, so
// what a file would get is the descriptor passed).
std::u16string DaclText(const SecurityDescriptor& descriptor) {
  LPWSTR text = nullptr;
  // Only the access list is asked for, so the text starts at "D:" and has no owner or group part.
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor.Get(), SDDL_REVISION_1,
                                                            DACL_SECURITY_INFORMATION, &text, nullptr)) {
    return u"<failed>";
  }
  std::u16string result(reinterpret_cast<const char16_t*>(text));
  LocalFree(text);
  return result;
}

TEST(SecurityDescriptors, TheInstallersAccessLists) {
  // Users may read the maker's folder itself, but nothing made in it: the lock file, an extracted
  // uninstaller, crash dumps.
  EXPECT_EQ(DaclText(*MakerFolderSecurity()), u"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;;GXGR;;;AU)");
  // P shuts out entries inherited from the parent folder; OICI passes an entry on to files and
  // subfolders. Without an AU entry, ordinary users get nothing.
  EXPECT_EQ(DaclText(*AdministratorsOnlySecurity()), u"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)");
  // CO stands for whoever creates an item: through this entry the creator gets full access to what
  // he makes inside.
  EXPECT_EQ(DaclText(*SecureTempDirSecurity()), u"D:P(A;OICI;FA;;;CO)(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)");
  // Unlike in the maker's folder, the read and execute entry for AU has OICI, so users can also
  // run what is installed below. The order of the entries counts, since the whole text is
  // compared.
  EXPECT_EQ(DaclText(*InstallDirSecurity()), u"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;GXGR;;;AU)");
}

TEST(SecurityDescriptors, AttributesAndControl) {
  const auto descriptor = InstallDirSecurity();
  const SECURITY_ATTRIBUTES attributes = descriptor->Attributes();
  EXPECT_EQ(attributes.nLength, sizeof(SECURITY_ATTRIBUTES));
  // The attributes only point to the descriptor, so the descriptor object must outlive their use.
  EXPECT_EQ(attributes.lpSecurityDescriptor, descriptor->Get());
  EXPECT_FALSE(attributes.bInheritHandle);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(descriptor->Get(), &control, &revision));
  EXPECT_NE(control & SE_DACL_PROTECTED, 0);
  EXPECT_NE(control & SE_DACL_PRESENT, 0);
  EXPECT_EQ(revision, static_cast<DWORD>(SECURITY_DESCRIPTOR_REVISION));
  ACL_SIZE_INFORMATION info{};
  ASSERT_TRUE(GetAclInformation(descriptor->Acl(), &info, sizeof(info), AclSizeInformation));
  // One entry each for SY, BA and AU, as in the SDDL text above.
  EXPECT_EQ(info.AceCount, 3u);

  // A directory made with them (the access list itself is not kept by this platform).
  testing::ScratchDir dir;
  // CreateDirectoryW takes a pointer to non-const attributes.
  SECURITY_ATTRIBUTES copy = attributes;
  EXPECT_TRUE(CreateDirectoryW(dir.Join(L"secured").c_str(), &copy));
}

TEST(SecurityDescriptors, BadEntriesAreReported) {
  SecurityDescriptor descriptor;
  // An empty Sid has a null pointer, so the entry names nobody and the system call refuses the
  // list.
  const AccessEntry entries[] = {{Sid(), 0x1F01FF}};  // no trustee
  try {
    descriptor.SetAccessList(entries, 1);
    FAIL();
  } catch (const WinApiError& e) {
    EXPECT_EQ(e.CallName(), u"SetEntriesInAcl()");
    EXPECT_NE(e.Code(), 0u);
  }
}

// GetTokenInformation that always wants a larger buffer.
int g_tokenCalls = 0;
// Asks for 16 bytes more than it was offered, so a caller that grows its buffer to the wanted size
// never catches up: offered 16 it wants 32, offered 32 it wants 48.
BOOL WINAPI AlwaysTooSmall(HANDLE, TOKEN_INFORMATION_CLASS, LPVOID, DWORD size, PDWORD needed) {
  ++g_tokenCalls;
  *needed = size + 16;
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return FALSE;
}
// Fails with an error that a larger buffer cannot cure, so the reader must give up at the first
// call.
BOOL WINAPI RefusesFirst(HANDLE, TOKEN_INFORMATION_CLASS, LPVOID, DWORD, PDWORD) {
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

TEST(TokenInformation, ReadsAndRetriesAtMostFiftyTimes) {
  const ZARoz::CHandle token = OpenProcessTokenForQuery();
  datavect<std::uint8_t> buffer;
  ReadTokenInformation(token.Get(), TokenUser, buffer);
  // The SID that TOKEN_USER points to lies in the same buffer, so it is gone once the buffer is
  // resized or reused.
  const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
  EXPECT_TRUE(IsValidSid(user->User.Sid));

  g_tokenCalls = 0;
  try {
    ReadTokenInformation(token.Get(), TokenUser, buffer, AlwaysTooSmall);
    FAIL();
  } catch (const WinApiError& e) {
    EXPECT_EQ(e.CallName(), u"GetTokenInformation(second)");
    EXPECT_EQ(e.Code(), static_cast<std::uint64_t>(ERROR_INSUFFICIENT_BUFFER));
  }
  // One call that asks for the size, then the first real read and its fifty retries.
  EXPECT_EQ(g_tokenCalls, 1 + 51);
  // It held the user's data from the successful read, so a failure must clear it and not leave old
  // data behind.
  EXPECT_TRUE(buffer.empty());

  // Given some content first, so that the check for empty proves the clearing. The last error must
  // outlast that clearing.
  buffer.resize(4);
  EXPECT_FALSE(TryReadTokenInformation(token.Get(), TokenUser, buffer, RefusesFirst));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(buffer.empty());
  try {
    ReadTokenInformation(token.Get(), TokenUser, buffer, RefusesFirst);
    FAIL();
  } catch (const WinApiError& e) {
    // The call name tells which step failed: "first" is the size query, "second" the read into the
    // buffer.
    EXPECT_EQ(e.CallName(), u"GetTokenInformation(first)");
  }
}

}  // namespace
}  // namespace kesto
