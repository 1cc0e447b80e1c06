#pragma once

// Where an installation directory really is. Its path may lead through links (junctions, symbolic
// links, mount points) among its existing levels: the installation goes to the path they lead to
// (the final path), and the checks look at both that path and the links on the way, since whoever
// can rename a link can send the installation elsewhere. A directory that is itself a link is
// never installed into: securing it would take over whatever it leads to. Pure decisions: what
// each level is comes from the system elsewhere.

#include <functional>
#include <string_view>

#include "support/nc_string.h"

namespace kesto {

// One existing level of the path as the system shows it.
struct InstallDirLevel {
  bool exists = false;
  bool isLink = false;  // a reparse point by its own attributes
  ncstring finalPath;   // where the level leads (conventional form); empty when unknown
};

struct InstallDirResolution {
  ncstring asGiven;     // the full path as given
  ncstring finalPath;   // where the installation goes: asGiven unless a link leads elsewhere
  ncstring link;        // the deepest link among the existing levels; empty without one
  ncstring linkTarget;  // where it leads
  bool directoryIsLink = false;  // the directory itself is the link: refused

  bool LeadsThroughLink() const noexcept { return !link.empty() && !directoryIsLink; }
};

using InstallDirLevelLookup = std::function<InstallDirLevel(std::u16string_view level)>;

// Looks at the levels of the full path from its root down until one does not exist. The final
// path is the deepest existing level's final path and the rest of the path after it, when a link
// was on the way; otherwise the path as given (a short name or a substituted drive is no link).
InstallDirResolution ResolveInstallDir(std::u16string_view fullPath, const InstallDirLevelLookup& lookup);

// The console line of a directory that leads through a link.
ncstring LinkedInstallDirLine(const InstallDirResolution& resolution);
// The refusal of a directory that is a link.
ncstring LinkInstallDirRefusal(const InstallDirResolution& resolution);

}  // namespace kesto
