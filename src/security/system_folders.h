#pragma once

// Folders that an installation directory must never be: securing one would take it over (its
// owner and access list replaced by the installation's), and with it what the system and every
// user keep there. Pure text: the folders themselves come from the system elsewhere.

#include <string_view>
#include <vector>

#include "support/nc_string.h"

namespace kesto {

struct NamedFolder {
  ncstring path;
  ncstring what;  // "the Windows directory"
};

// The folders of one machine that an installation may not take over, with what they are.
struct SystemFolders {
  std::vector<NamedFolder> folders;  // the folder itself is refused, not what lies below it
  ncstring profiles;                 // the folder of the user profiles: it and each profile in it
};

// What the directory is when an installation may not take it over: "the root of drive C:" for any
// drive or share root, what the list names for one of its folders, "the folder of the user
// profiles" and "a user profile" for the profiles folder and a folder directly in it; empty when
// it is none of them. Compared in conventional form, without regard to case, trailing backslashes
// left out.
ncstring SystemFolderKind(std::u16string_view directory, const SystemFolders& system);

}  // namespace kesto
