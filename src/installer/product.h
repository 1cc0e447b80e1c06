#pragma once

// The product this installer carries, and the texts derived from it.

#include <string_view>

#include "installer/hv_version.h"

namespace kesto {

inline constexpr std::u16string_view kMakerName = u"Halvern";
// The maker's folder under Common Files: the installer lock, extracted uninstallers, crash dumps.
inline constexpr std::u16string_view kMakerFolderName = u"Halvern";
// Maker, blank, product word, hyphen: "Halvern Kesto-9.67-69".
inline constexpr std::u16string_view kProductDisplayPrefix = u"Halvern Kesto-";
// With the trailing blank: "Halvern Kesto 9.67-69".
inline constexpr std::u16string_view kProductTitlePrefix = u"Halvern Kesto ";
inline constexpr std::u16string_view kUninstallKeyPrefix = u"HalvernKesto-";
inline constexpr std::u16string_view kProductMainProgram = u"Kesto.exe";
inline constexpr std::u16string_view kUninstallerFile = u"uninst.exe";
inline constexpr std::u16string_view kShortProductWord = u"Kesto";
// Prefix of flat-extracted file names: the product word's first letter.
inline constexpr std::u16string_view kFlatPrefix = kShortProductWord.substr(0, 1);
inline constexpr std::u16string_view kPayloadResourceType = u"BINARY";
inline constexpr unsigned kPayloadResourceId = 130;
// The dialog's documents: the license agreement and the package contents, rich text.
inline constexpr std::u16string_view kDocumentResourceType = u"RTF";
inline constexpr unsigned kLicenseResourceId = 129;
inline constexpr unsigned kPackageContentsResourceId = 130;
// The product's download page, opened from the dialog.
inline constexpr std::u16string_view kProductWebPage = u"https://kesto.halvern.example/download";

inline constexpr std::int32_t kProductVersionNumber = 0x943;  // 9.67
inline constexpr std::string_view kProductVersionSuffix = "-69";

inline HvVersion ProductVersion() { return HvVersion(kProductVersionNumber, kProductVersionSuffix); }

// "9.67-69" and "9.67".
inline ncstring ProductVersionText() { return ProductVersion().FullText(); }
inline ncstring ProductCoreVersionText() { return ProductVersion().CoreText(); }

// The maker's notice of rights, printed after the product name in the banner.
inline constexpr std::u16string_view kRightsNotice = u" - Copyright (C) 2011-2026 Halvern. All rights reserved.";

}  // namespace kesto
