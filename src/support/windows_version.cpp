/*
 * Works out which Windows version is really running by putting yes-or-no questions to a
 * VersionSource, and answers version tests the same way. DetermineRealWindowsVersion starts from
 * the reported version; when the kernel denies it, ProbeVersion settles major and minor first,
 * then service pack and build. Questions are built with VersionQuery's chained setters and end in
 * VersionSource::Verify, mostly through Ask, which sorts the status into three answers. Nothing is
 * kept between calls, and a zero major or build means "not found yet".
 */
#include "support/windows_version.h"

#include "support/number_text.h"

namespace kesto {
namespace {

using version_condition::kEqual;
using version_condition::kGreater;
using version_condition::kGreaterEqual;

// The probes end at this value (minor and service-pack numbers).
constexpr std::uint32_t kProbeLimit = 9999;
constexpr std::uint32_t kMaxMajor = 99;

enum class Answer { kYes, kNo, kBroken };

// Keeps a denial apart from a failure: a mismatch lets a probe go on to the next value, while
// another status means further questions are pointless.
Answer Ask(VersionSource& source, const VersionQuery& query) {
  const std::uint32_t status = source.Verify(query);
  if (status == kStatusSuccess) return Answer::kYes;
  if (status == kStatusRevisionMismatch) return Answer::kNo;
  return Answer::kBroken;
}

// The first value in [first, last] (walking by step) that the kernel confirms as equal.
template <class MakeQuery>
std::optional<std::uint32_t> ProbeEqual(VersionSource& source, std::int64_t first, std::int64_t last, int step,
                                        MakeQuery makeQuery) {
  // The counter is 64-bit and signed so that the walk ends even when last is 0xFFFFFFFF, where a
  // 32-bit counter would wrap to 0, and so that a downward walk can pass below its end.
  for (std::int64_t v = first; step > 0 ? v <= last : v >= last; v += step) {
    const Answer answer = Ask(source, makeQuery(static_cast<std::uint32_t>(v)));
    if (answer == Answer::kYes) return static_cast<std::uint32_t>(v);
    if (answer == Answer::kBroken) break;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> ProbeMajor(VersionSource& source) {
  // The lambda's return type is deduced by value, so the query is copied out before the temporary
  // that Major refers to is destroyed.
  const auto equal = [](std::uint32_t v) { return VersionQuery().Major(v, kEqual); };
  // One question picks the direction: above 9 the walk goes up from 10, otherwise it tries 6, 5
  // and 4. A major of 7 to 9 is therefore never found here.
  switch (Ask(source, VersionQuery().Major(9, kGreater))) {
    case Answer::kYes:
      return ProbeEqual(source, 10, kMaxMajor, 1, equal);
    case Answer::kNo:
      return ProbeEqual(source, 6, 4, -1, equal);
    case Answer::kBroken:
      break;
  }
  return std::nullopt;
}

// Halves the range while the build stays within [lower, upper], then tries the few values left.
// For build 19045 and the range 19044 to 19048, middle is 19046, the answer is no, upper becomes
// 19046, and the walk confirms 19045 on its second question. Gives 0 when nothing is confirmed.
std::uint32_t ProbeBuild(VersionSource& source) {
  std::uint32_t lower = 0;
  std::uint32_t upper = 0xFFFFFFFF;
  while (upper - lower >= 4) {
    // Adding half the distance avoids the overflow that lower + upper could cause.
    const std::uint32_t middle = lower + (upper - lower) / 2;
    switch (Ask(source, VersionQuery().Build(middle, kGreater))) {
      case Answer::kYes:
        lower = middle + 1;
        break;
      case Answer::kNo:
        upper = middle;
        break;
      case Answer::kBroken:
        return 0;
    }
  }
  return ProbeEqual(source, lower, upper, 1, [](std::uint32_t v) { return VersionQuery().Build(v, kEqual); })
      .value_or(0);
}

bool Confirmed(VersionSource& source, const VersionQuery& query) { return Ask(source, query) == Answer::kYes; }

// Major and minor (and build) from the system's files when the kernel would not name the major.
void MajorFromSystemFiles(VersionSource& source, WindowsVersion& version) {
  // A file's version counts only once the kernel confirms its major and minor; the build is
  // confirmed separately, and stays 0 for ProbeBuild if denied.
  if (const auto file = source.Kernel32Version()) {
    if (Confirmed(source, VersionQuery().Major(file->major, kEqual).Minor(file->minor, kEqual))) {
      version.major = file->major;
      version.minor = file->minor;
      if (Confirmed(source, VersionQuery().Build(file->build, kEqual))) version.build = file->build;
      return;
    }
  }
  if (const auto workstation = source.WorkstationVersion()) {
    if (Confirmed(source, VersionQuery().Major(workstation->first, kEqual).Minor(workstation->second, kEqual))) {
      version.major = workstation->first;
      version.minor = workstation->second;
    }
  }
}

WindowsVersion ProbeVersion(VersionSource& source, const WindowsVersion& reported) {
  WindowsVersion version;
  if (const auto major = ProbeMajor(source)) {
    const auto minor = ProbeEqual(source, 0, kProbeLimit, 1, [](std::uint32_t v) {
      return VersionQuery().Minor(v, kEqual);
    });
    // Major and minor are stored together or not at all, so a major without a minor still leads to
    // the system files.
    if (minor) {
      version.major = *major;
      version.minor = *minor;
    }
  }
  if (version.major == 0) MajorFromSystemFiles(source, version);
  if (version.major == 0) return reported;
  version.servicePackMajor =
      ProbeEqual(source, 0, kProbeLimit, 1, [](std::uint32_t v) { return VersionQuery().ServicePackMajor(v, kEqual); })
          .value_or(0);
  if (version.build == 0) version.build = ProbeBuild(source);
  return version;
}

}  // namespace

VersionQuery& VersionQuery::Major(std::uint32_t v, std::uint8_t c) {
  typeMask |= version_field::kMajor;
  major = v;
  majorCondition = c;
  return *this;
}

VersionQuery& VersionQuery::Minor(std::uint32_t v, std::uint8_t c) {
  typeMask |= version_field::kMinor;
  minor = v;
  minorCondition = c;
  return *this;
}

VersionQuery& VersionQuery::ServicePackMajor(std::uint32_t v, std::uint8_t c) {
  typeMask |= version_field::kServicePackMajor;
  servicePackMajor = v;
  servicePackCondition = c;
  return *this;
}

VersionQuery& VersionQuery::Build(std::uint32_t v, std::uint8_t c) {
  typeMask |= version_field::kBuild;
  build = v;
  buildCondition = c;
  return *this;
}

WindowsVersion DetermineRealWindowsVersion(VersionSource& source) {
  WindowsVersion version = source.ReportedVersion().value_or(WindowsVersion());
  version.ubr = 0;
  const VersionQuery same = VersionQuery()
                                .Major(version.major, kEqual)
                                .ServicePackMajor(version.servicePackMajor, kEqual)
                                .Build(version.build, kEqual);
  // Only a definite mismatch starts the probing. With any other failure the reported version
  // stands, since a kernel that cannot verify could not answer the probes either.
  if (source.Verify(same) == kStatusRevisionMismatch) version = ProbeVersion(source, version);
  if (version.major > 9 && version.build != 0) version.ubr = source.UpdateBuildRevision();
  return version;
}

ncstring FormatWindowsVersion(const WindowsVersion& version, bool windows64Bit) {
  ncstring text = DecimalText(version.major);
  text += u'.';
  text += DecimalText(version.minor);
  if (version.build != 0) {
    text += u'.';
    text += DecimalText(version.build);
    if (version.ubr != 0) {
      text += u'.';
      text += DecimalText(version.ubr);
    }
  }
  if (version.servicePackMajor != 0) {
    text += u" SP";
    text += DecimalText(version.servicePackMajor);
  }
  text += windows64Bit ? u" 64-bit" : u" 32-bit";
  return text;
}

// The kernel compares these three fields in order of rank: on 10.0, asking for 6.1 succeeds
// because the greater major decides before the minor is looked at.
bool VersionAtLeast(VersionSource& source, std::uint32_t major, std::uint32_t minor, std::uint32_t servicePackMajor) {
  return Confirmed(source, VersionQuery()
                               .Major(major, kGreaterEqual)
                               .Minor(minor, kGreaterEqual)
                               .ServicePackMajor(servicePackMajor, kGreaterEqual));
}

bool VersionExactly(VersionSource& source, std::uint32_t major, std::uint32_t minor) {
  return Confirmed(source, VersionQuery().Major(major, kEqual).Minor(minor, kEqual));
}

bool BuildAtLeast(VersionSource& source, std::uint32_t build) {
  return Confirmed(source,
                   VersionQuery().Major(10, kGreaterEqual).Minor(0, kGreaterEqual).Build(build, kGreaterEqual));
}

bool DecideWindows64Bit(bool process64Bit, std::optional<bool> processUnderWow64, std::uint32_t nativeArchitecture) {
  if (process64Bit) return true;
  if (processUnderWow64) return *processUnderWow64;
  return nativeArchitecture == 9;  // PROCESSOR_ARCHITECTURE_AMD64
}

}  // namespace kesto
