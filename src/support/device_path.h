#pragma once

// Turning the object-manager name of an open file ("\Device\HarddiskVolume2\dir\file") into a
// Win32 path in extended-length form.

#include <string_view>
#include <vector>

#include "support/nc_string.h"

namespace kesto {

struct DriveDevice {
  char16_t letter;
  ncstring device;  // "\Device\HarddiskVolume2"
};

struct VolumeDevice {
  ncstring device;     // "\Device\HarddiskVolume3"
  ncstring mountPath;  // its first mount path ("D:\mnt\"), empty when it has none
};

// The system's DOS devices, asked only when needed.
class DosDeviceSource {
 public:
  virtual ~DosDeviceSource() = default;
  virtual std::vector<DriveDevice> Drives() const = 0;
  virtual std::vector<VolumeDevice> Volumes() const = 0;
};

// Network redirectors ("\Device\Mup\", "\Device\LanmanRedirector\", "\Device\WebDavRedirector\",
// "\Device\VBoxMiniRdr\") become "\\?\UNC\"; a drive's device becomes "\\?\X:"; a mounted
// volume's device becomes "\\?\" + its mount path; anything else is kept behind
// "\\?\GLOBALROOT".
ncstring NtObjectNameToWin32Path(std::u16string_view objectName, const DosDeviceSource& devices);

}  // namespace kesto
