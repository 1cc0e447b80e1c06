#include "operations/install_dir_resolution.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace kesto {
namespace {

// The levels that exist: path -> (link?, where it leads).
using Machine = std::map<std::u16string, std::pair<bool, std::u16string>>;

InstallDirResolution Resolve(const std::u16string& path, const Machine& machine) {
  return ResolveInstallDir(path, [&machine](std::u16string_view level) {
    InstallDirLevel state;
    const auto found = machine.find(std::u16string(level));
    if (found == machine.end()) return state;
    state.exists = true;
    state.isLink = found->second.first;
    state.finalPath = found->second.second;
    return state;
  });
}

TEST(InstallDirResolution, TheFinalPathOnlyThroughALink) {
  // No link: the path as given, even when the system names it otherwise (a short name).
  const Machine plain = {{u"C:\\", {false, u"C:\\"}}, {u"C:\\PROGRA~1", {false, u"C:\\Program Files"}}};
  InstallDirResolution r = Resolve(u"C:\\PROGRA~1\\Kesto", plain);
  EXPECT_EQ(r.finalPath.view(), u"C:\\PROGRA~1\\Kesto");
  EXPECT_FALSE(r.LeadsThroughLink());
  EXPECT_FALSE(r.directoryIsLink);

  // A link among the parents: the rest of the path goes below where the deepest level leads.
  const Machine linked = {{u"C:\\", {false, u"C:\\"}},
                          {u"C:\\Apps", {true, u"D:\\Real\\Apps"}},
                          {u"C:\\Apps\\Halvern", {false, u"D:\\Real\\Apps\\Halvern"}}};
  r = Resolve(u"C:\\Apps\\Halvern\\Kesto", linked);
  EXPECT_TRUE(r.LeadsThroughLink());
  EXPECT_EQ(r.link.view(), u"C:\\Apps");
  EXPECT_EQ(r.finalPath.view(), u"D:\\Real\\Apps\\Halvern\\Kesto");
  EXPECT_EQ(LinkedInstallDirLine(r).view(),
            u"The installation directory's path leads through the link \"C:\\Apps\": the installation goes to "
            u"\"D:\\Real\\Apps\\Halvern\\Kesto\"");

  // The directory itself is the link: refused, whatever lies below.
  const Machine directory = {{u"C:\\", {false, u"C:\\"}}, {u"C:\\Kesto", {true, u"C:\\Windows"}}};
  r = Resolve(u"C:\\Kesto", directory);
  EXPECT_TRUE(r.directoryIsLink);
  EXPECT_FALSE(r.LeadsThroughLink());
  EXPECT_EQ(LinkInstallDirRefusal(r).view(),
            u"Installation directory is insecure: \"C:\\Kesto\" is a link to \"C:\\Windows\"; the installation would "
            u"take over what it leads to.");

  // An existing level below a link that is itself the directory's parent.
  r = Resolve(u"C:\\Apps\\Kesto", linked);
  EXPECT_EQ(r.finalPath.view(), u"D:\\Real\\Apps\\Kesto");
  EXPECT_FALSE(r.directoryIsLink);
}

}  // namespace
}  // namespace kesto
