/*
 * Checks how names from the NT object namespace are turned into Win32 paths, using a fake source
 * of drives and volumes. Network redirectors are recognised first, then drives, then volumes with
 * a mount point, and what remains goes under GLOBALROOT. The fake counts its queries, so the tests
 * can also check that a lookup is made only when it is needed.
 */
#include "support/device_path.h"

#include <gtest/gtest.h>

#include "common/text_printers.h"

namespace kesto {
namespace {

class FakeDevices : public DosDeviceSource {
 public:
  std::vector<DriveDevice> Drives() const override {
    ++driveQueries;
    std::vector<DriveDevice> drives;
    drives.push_back({u'C', u"\\Device\\HarddiskVolume2"});
    drives.push_back({u'D', u"\\Device\\HarddiskVolume12"});
    return drives;
  }
  std::vector<VolumeDevice> Volumes() const override {
    ++volumeQueries;
    std::vector<VolumeDevice> volumes;
    volumes.push_back({u"\\Device\\HarddiskVolume5", u""});  // not mounted anywhere
    volumes.push_back({u"\\Device\\HarddiskVolume7", u"C:\\mnt\\data\\"});
    return volumes;
  }
  // Mutable because the queries that count themselves are const in the interface.
  mutable int driveQueries = 0;
  mutable int volumeQueries = 0;
};

TEST(DevicePath, ObjectNamesBecomeWin32Paths) {
  struct Case {
    std::u16string_view objectName;
    std::u16string_view path;
  };
  const FakeDevices devices;
  for (const Case& c : {
           Case{u"\\Device\\HarddiskVolume2\\dir\\file", u"\\\\?\\C:\\dir\\file"},
           Case{u"\\device\\harddiskvolume2\\dir", u"\\\\?\\C:\\dir"},
           // A longer device number is not mistaken for a shorter one.
           Case{u"\\Device\\HarddiskVolume12\\x", u"\\\\?\\D:\\x"},
           Case{u"\\Device\\HarddiskVolume7\\x\\y", u"\\\\?\\C:\\mnt\\data\\x\\y"},
           Case{u"\\Device\\HarddiskVolume5\\x", u"\\\\?\\GLOBALROOT\\Device\\HarddiskVolume5\\x"},
           Case{u"\\Device\\Mup\\srv\\share\\f", u"\\\\?\\UNC\\srv\\share\\f"},
           Case{u"\\Device\\LanmanRedirector\\srv\\share", u"\\\\?\\UNC\\srv\\share"},
           Case{u"\\DEVICE\\WEBDAVREDIRECTOR\\srv\\s", u"\\\\?\\UNC\\srv\\s"},
           Case{u"\\Device\\VBoxMiniRdr\\srv\\s", u"\\\\?\\UNC\\srv\\s"},
           // The redirector alone is not a network path.
           Case{u"\\Device\\Mup\\", u"\\\\?\\GLOBALROOT\\Device\\Mup\\"},
           // The device itself without a path after it is not on it.
           Case{u"\\Device\\HarddiskVolume2", u"\\\\?\\GLOBALROOT\\Device\\HarddiskVolume2"},
           Case{u"\\??\\C:\\x", u"\\\\?\\GLOBALROOT\\??\\C:\\x"},
       }) {
    EXPECT_EQ(NtObjectNameToWin32Path(c.objectName, devices), c.path) << ToUtf8ForTest(c.objectName);
  }
}

TEST(DevicePath, VolumesAreAskedOnlyWhenNoDriveMatches) {
  const FakeDevices devices;
  NtObjectNameToWin32Path(u"\\Device\\Mup\\srv\\share", devices);
  // A redirector is known by its name alone, so not even the drives are asked.
  EXPECT_EQ(devices.driveQueries, 0);
  NtObjectNameToWin32Path(u"\\Device\\HarddiskVolume2\\x", devices);
  EXPECT_EQ(devices.driveQueries, 1);
  EXPECT_EQ(devices.volumeQueries, 0);
  NtObjectNameToWin32Path(u"\\Device\\HarddiskVolume7\\x", devices);
  // The counters run on over all three calls, so this 1 belongs to the last one.
  EXPECT_EQ(devices.volumeQueries, 1);
}

}  // namespace
}  // namespace kesto
