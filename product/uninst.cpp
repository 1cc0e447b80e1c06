// uninst.exe: the uninstaller of Halvern Kesto. This build identifies itself and refuses the work
// it cannot do yet: removing an installation (the journal parameters, "-paramFile=") and the
// upgrade run started by a newer installer ("-mode=upgrade").
#include "product_console.h"

namespace {

// A failure without detail text, as newer installers read uninstaller results.
constexpr int kFailed = 0x100000;

}  // namespace

int wmain(int argc, wchar_t** argv) {
  using namespace kesto::product;
  WriteLine(std::string("Halvern Kesto ") + KESTO_PRODUCT_VERSION + " uninstaller (uninst.exe, " + kBitness + ")");
  if (argc < 2) {
    WriteLine("Windows starts it from the product's uninstall entry; it is not meant to be run by hand.");
    return 0;
  }
  WriteLine("This build of the uninstaller cannot remove installations yet; nothing was changed.");
  WriteLine("Requested: " + ArgumentsText(argc, argv));
  return kFailed;
}
