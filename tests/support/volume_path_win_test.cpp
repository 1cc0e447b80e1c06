/*
 * Checks how TryGet finds the volume root of a path whose drive letter may be a SUBST mapping, and
 * how TryGetFileSystemFlags builds on that root. TryGet looks up the drive's target, rebuilds the
 * path on it, repeats this along a chain and then asks for the root of the result. FakeVolumes
 * stands in for the two system queries: a test sets mappings, answers or failures first, calls the
 * code, then reads from asked and sizes what was requested. TheSystemsAnswers runs against the
 * real system instead.
 */
#include "support/volume_path_win.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/sandbox_win.h"
#include "common/text_printers.h"

namespace kesto {
namespace {

// Drive letters mapped by the test (SUBST targets "\??\..." or devices), full paths made by the
// system, and volume roots answered from the path's drive letter.
class FakeVolumes : public VolumePathNameQuery {
 public:
  // Keeps the contract of the system call: the answer is a list of strings closed by an extra
  // null, and the returned count includes both nulls. A failure returns 0 and leaves the reason in
  // the last error, which tells a short buffer, worth a larger try, from a missing drive.
  DWORD QueryDosDeviceW(LPCWSTR deviceName, LPWSTR buffer, DWORD size) const override {
    sizes.push_back(size);
    // The lookup is case-sensitive and the tests use upper-case keys, so the path s:\x\y finds its
    // mapping only if the code under test asks with an upper-case letter.
    const auto found = mappings.find(deviceName[0]);
    if (found == mappings.end()) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return 0;
    }
    const std::wstring& target = found->second;
    if (target.size() + 2 > size) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    target.copy(buffer, target.size());
    buffer[target.size()] = 0;
    buffer[target.size() + 1] = 0;
    return static_cast<DWORD>(target.size() + 2);
  }
  BOOL GetVolumePathNameW(LPCWSTR path, LPWSTR buffer, DWORD size) const override {
    asked.push_back(path);
    EXPECT_EQ(size, 32768u);
    // Counts down, so a value of 1 fails the first attempt and lets a retry succeed.
    if (failures > 0) {
      --failures;
      SetLastError(ERROR_INVALID_NAME);
      return FALSE;
    }
    // A fixed answer replaces the one derived from the drive letter. It is copied without a length
    // check, so a test must keep it shorter than the buffer.
    if (answer) {
      answer->copy(buffer, answer->size());
      buffer[answer->size()] = 0;
      return TRUE;
    }
    // "X:" of the path (or of "\\?\X:").
    std::wstring text(path);
    const std::size_t at = text.rfind(L"\\\\?\\", 0) == 0 ? 4 : 0;
    buffer[0] = text[at];
    buffer[1] = L':';
    buffer[2] = 0;
    return TRUE;
  }

  // Keyed by drive letter; a letter without an entry is a drive that does not exist.
  std::map<wchar_t, std::wstring> mappings;
  mutable int failures = 0;
  std::optional<std::wstring> answer;
  mutable std::vector<DWORD> sizes;
  mutable std::vector<std::wstring> asked;
};

TEST(VolumePathNameQuery, FollowsASubstChain) {
  FakeVolumes volumes;
  volumes.mappings[L'S'] = L"\\??\\T:\\a";
  volumes.mappings[L'T'] = L"\\??\\D:\\b\\";
  volumes.mappings[L'D'] = L"\\Device\\HarddiskVolume3";
  ncstring root(u"before");
  NcErr error;
  ASSERT_TRUE(volumes.TryGet(u"s:\\x\\y", root, error));
  EXPECT_EQ(root, u"D:\\");  // the trailing backslash is added
  ASSERT_EQ(volumes.asked.size(), 1u);
  EXPECT_EQ(volumes.asked[0], L"\\\\?\\D:\\b\\a\\x\\y");
  // Success fills in the error object too, with code 0 and a location, so a location alone does
  // not mean failure.
  EXPECT_EQ(error.code, 0u);
  EXPECT_EQ(std::u16string_view(error.location), u"VolumePathNameQuery::TryGet, line 972");
}

TEST(VolumePathNameQuery, DrivesMappedOntoEachOther) {
  FakeVolumes volumes;
  volumes.mappings[L'S'] = L"\\??\\T:\\";
  volumes.mappings[L'T'] = L"\\??\\S:\\";
  ncstring root(u"before");
  NcErr error;
  // S leads to T and T back to S, so following the mappings would never end. TryGet gives up with
  // 1921 (ERROR_CANT_RESOLVE_FILENAME) before any root is asked for, and leaves the caller's root
  // as it was.
  EXPECT_FALSE(volumes.TryGet(u"S:\\x", root, error));
  EXPECT_EQ(error.code, 1921u);
  EXPECT_EQ(std::u16string_view(error.location), u"VolumePathNameQuery::TryGet, line 847");
  EXPECT_EQ(GetLastError(), 1921u);
  EXPECT_EQ(root, u"before");
  EXPECT_TRUE(volumes.asked.empty());
}

TEST(VolumePathNameQuery, TargetsThatAreNotSubstMappings) {
  struct Case {
    std::wstring target;
    std::wstring asked;  // what the volume root is asked for
  };
  const std::wstring guid = L"Volume{01234567-89ab-cdef-0123-456789abcdef}";
  for (const Case& c : {
           Case{L"\\Device\\HarddiskVolume3", L"S:\\x"},
           Case{L"\\??\\D:", L"S:\\x"},        // a drive without its backslash
           Case{L"\\??\\Dx\\y", L"S:\\x"},
           Case{L"\\??\\UNC\\srv\\share\\d", L"\\\\?\\UNC\\srv\\share\\d\\x"},
           Case{L"\\??\\unc\\srv\\share", L"\\\\?\\unc\\srv\\share\\x"},
           Case{L"\\??\\" + guid + L"\\dir", L"\\\\?\\" + guid + L"\\dir\\x"},
           Case{L"\\??\\" + guid, L"S:\\x"},  // no backslash after the volume name
           Case{L"\\??\\Volume{short}\\dir", L"S:\\x"},
       }) {
    FakeVolumes volumes;
    volumes.mappings[L'S'] = c.target;
    // Needed because the fake would otherwise take the character at index 4 for a drive letter,
    // which is U in \\?\UNC\srv.
    volumes.answer = L"Z:\\";
    ncstring root;
    NcErr error;
    ASSERT_TRUE(volumes.TryGet(u"S:\\x", root, error)) << std::string(c.target.begin(), c.target.end());
    ASSERT_EQ(volumes.asked.size(), 1u);
    EXPECT_EQ(volumes.asked[0], c.asked) << std::string(c.target.begin(), c.target.end());
  }
}

TEST(VolumePathNameQuery, ARebuiltPathThatFailsIsRetriedOnTheFullPath) {
  FakeVolumes volumes;
  volumes.mappings[L'S'] = L"\\??\\D:\\sub";
  volumes.failures = 1;
  ncstring root;
  NcErr error;
  ASSERT_TRUE(volumes.TryGet(u"S:\\x", root, error));
  ASSERT_EQ(volumes.asked.size(), 2u);
  EXPECT_EQ(volumes.asked[0], L"\\\\?\\D:\\sub\\x");
  EXPECT_EQ(volumes.asked[1], L"S:\\x");
  // The root comes from the second query, so it names the mapped drive S and not its target D.
  EXPECT_EQ(root, u"S:\\");

  // Both attempts now fail, and the error reported is that of the system call.
  volumes.failures = 2;
  volumes.asked.clear();
  EXPECT_FALSE(volumes.TryGet(u"S:\\x", root, error));
  EXPECT_EQ(volumes.asked.size(), 2u);
  EXPECT_EQ(error.code, static_cast<std::uint32_t>(ERROR_INVALID_NAME));
  EXPECT_EQ(std::u16string_view(error.location), u"VolumePathNameQuery::TryGet, line 940: GetVolumePathNameW");
}

TEST(VolumePathNameQuery, BadAnswersAndArguments) {
  FakeVolumes volumes;
  ncstring root;
  NcErr error;
  // An empty path is refused as an invalid parameter (87).
  EXPECT_FALSE(volumes.TryGet(std::u16string_view(), root, error));
  EXPECT_EQ(error.code, 87u);
  EXPECT_EQ(std::u16string_view(error.location), u"VolumePathNameQuery::TryGet, line 821");

  // A call that succeeds but gives an empty root counts as invalid data (13). C has no mapping
  // here, and the root is still asked for.
  volumes.answer = L"";
  EXPECT_FALSE(volumes.TryGet(u"C:\\x", root, error));
  EXPECT_EQ(error.code, 13u);
  EXPECT_EQ(std::u16string_view(error.location), u"VolumePathNameQuery::TryGet, line 947: GetVolumePathNameW");

  // A target too long to be put in front of the path.
  volumes.mappings[L'S'] = L"\\??\\D:\\" + std::wstring(32760, L'd');
  // The target alone has 7 + 32760 = 32767 characters, which leaves no room for \abc. The root
  // query would succeed, so error 206 (ERROR_FILENAME_EXCED_RANGE) comes from the length of the
  // rebuilt path.
  volumes.answer = L"D:\\";
  EXPECT_FALSE(volumes.TryGet(u"S:\\abc", root, error));
  EXPECT_EQ(error.code, 206u);
  EXPECT_EQ(std::u16string_view(error.location), u"VolumePathNameQuery::TryGet, line 894");
}

TEST(VolumePathNameQuery, MappingBuffersGrowAndBadAnswersCountAsNoMapping) {
  FakeVolumes volumes;
  volumes.mappings[L'S'] = L"\\??\\D:\\" + std::wstring(900, L'd');
  ncstring target;
  NcErr error;
  EXPECT_EQ(volumes.QueryMapping(u'S', target, error), VolumePathNameQuery::kMapped);
  // The target has 7 + 900 = 907 characters and needs 909 with its two nulls, so 261 and 522 are
  // too small and 1044 fits.
  EXPECT_EQ(volumes.sizes, (std::vector<DWORD>{261, 522, 1044}));
  EXPECT_EQ(target.size(), 907u);

  volumes.sizes.clear();
  volumes.mappings[L'S'] = std::wstring(70000, L'x');  // never fits
  EXPECT_EQ(volumes.QueryMapping(u'S', target, error), VolumePathNameQuery::kNoMapping);
  // Doubling from 261 would go from 33408 to 66816; the last size tried is 65536, so growth is
  // capped and ends there without a mapping.
  EXPECT_EQ(volumes.sizes.back(), 65536u);

  // The fake returns a count of 2 for this, so a count above zero does not by itself mean that
  // there is a target.
  volumes.mappings[L'S'] = L"";  // an empty first string
  EXPECT_EQ(volumes.QueryMapping(u'S', target, error), VolumePathNameQuery::kNoMapping);
  EXPECT_EQ(volumes.QueryMapping(u'Q', target, error), VolumePathNameQuery::kNoMapping);  // no such drive
}

TEST(VolumePathNameQuery, TheSystemsAnswers) {
  testing::ScratchDir dir;
  ncstring root;
  NcErr error;
  // The folders below the scratch folder do not exist: a root can be found for a path that has yet
  // to be created.
  ASSERT_TRUE(VolumePathNameQuery::System().TryGet(dir.Join16(L"not\\yet\\there"), root, error));
  EXPECT_EQ(root, std::u16string(1, dir.Path16()[0]) + u":\\");

  ncstring mapping;
  EXPECT_EQ(VolumePathNameQuery::System().QueryMapping(dir.Path16()[0], mapping, error), VolumePathNameQuery::kMapped);
  EXPECT_TRUE(mapping.starts_with(u"\\Device\\")) << ToUtf8ForTest(mapping.view());

  DWORD flags = 0;
  ASSERT_TRUE(TryGetFileSystemFlags(flags, dir.Join16(L"not\\yet\\there"), error));
  EXPECT_NE(flags & FILE_PERSISTENT_ACLS, 0u);  // this platform claims it on every drive
  EXPECT_EQ(std::u16string_view(error.location), u"TryGetFileSystemFlags, line 1003");
}

TEST(TryGetFileSystemFlags, FailuresOfTheVolumeQueryStand) {
  FakeVolumes volumes;
  volumes.failures = 1;
  // Starts nonzero to show that a failure sets the flags to 0 and does not leave the caller's old
  // value.
  DWORD flags = 123;
  NcErr error;
  EXPECT_FALSE(TryGetFileSystemFlags(flags, u"C:\\x", error, volumes));
  EXPECT_EQ(flags, 0u);
  EXPECT_EQ(std::u16string_view(error.location), u"VolumePathNameQuery::TryGet, line 940: GetVolumePathNameW");

  // The one failure is used up, so the root query succeeds and the error comes from the next step,
  // GetVolumeInformationW, which asks the real system.
  volumes.answer = L"Q:\\";  // a drive that does not exist
  EXPECT_FALSE(TryGetFileSystemFlags(flags, u"Q:\\x", error, volumes));
  EXPECT_NE(error.code, 0u);
  EXPECT_EQ(std::u16string_view(error.location), u"TryGetFileSystemFlags, line 998: GetVolumeInformationW");
}

}  // namespace
}  // namespace kesto
