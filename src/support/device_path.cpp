/*
 * Compares an object name with known device prefixes and swaps the matching one for its Win32
 * form. The fixed redirector names come first and need no query; drives are asked for next,
 * volumes only when no drive matched, and the first match wins. Case is ignored for ASCII letters
 * alone.
 */
#include "support/device_path.h"

namespace kesto {
namespace {

char16_t FoldAscii(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c; }

bool StartsWithFolded(std::u16string_view text, std::u16string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (FoldAscii(text[i]) != FoldAscii(prefix[i])) return false;
  }
  return true;
}

// The name begins with the device followed by a backslash.
bool IsOnDevice(std::u16string_view name, std::u16string_view device) {
  // The backslash must follow directly, so that "\Device\HarddiskVolume1" does not claim
  // "\Device\HarddiskVolume10\x". A bare device name without a path does not match either.
  return !device.empty() && name.size() > device.size() && name[device.size()] == u'\\' &&
         StartsWithFolded(name, device);
}

}  // namespace

ncstring NtObjectNameToWin32Path(std::u16string_view objectName, const DosDeviceSource& devices) {
  static constexpr std::u16string_view kRedirectors[] = {
      u"\\Device\\Mup\\",
      u"\\Device\\LanmanRedirector\\",
      u"\\Device\\WebDavRedirector\\",
      u"\\Device\\VBoxMiniRdr\\",
  };
  for (std::u16string_view redirector : kRedirectors) {
    if (objectName.size() > redirector.size() && StartsWithFolded(objectName, redirector)) {
      return u"\\\\?\\UNC\\" + ncstring(objectName.substr(redirector.size()));
    }
  }
  for (const DriveDevice& drive : devices.Drives()) {
    if (IsOnDevice(objectName, drive.device.view())) {
      ncstring path(u"\\\\?\\");
      path += drive.letter;
      path += u':';
      path += objectName.substr(drive.device.size());
      return path;
    }
  }
  for (const VolumeDevice& volume : devices.Volumes()) {
    if (!volume.mountPath.empty() && IsOnDevice(objectName, volume.device.view())) {
      std::u16string_view mount = volume.mountPath.view();
      // The rest of the name brings its own backslash: "D:\mnt\" and "\dir\f" give
      // "\\?\D:\mnt\dir\f".
      if (mount.ends_with(u'\\')) mount.remove_suffix(1);
      ncstring path(u"\\\\?\\");
      path += mount;
      path += objectName.substr(volume.device.size());
      return path;
    }
  }
  return u"\\\\?\\GLOBALROOT" + ncstring(objectName);
}

}  // namespace kesto
