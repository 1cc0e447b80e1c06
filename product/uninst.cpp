// uninst.exe: the uninstaller of Halvern Kesto. Windows starts it from the product's uninstall
// entry with the entry's quoted key name; it then carries out the uninstall journal that the
// installation stored in the entry ("UninstallParam", or the parameter file it names): it ends the
// product's processes ("-killProc="), deletes the files ("-delFile=") and the directories
// ("-delDir=", deepest first, only when empty), and finally the entry itself ("-delRegKey="). What
// cannot be deleted now (its own file, files in use) is deleted at the next restart. It deletes
// nothing the journal does not name.
//
// A newer installer starts it with the key name and "-mode=upgrade" and the objects it shares with
// it (uninst_upgrade.h): the installation is then taken away so that it can be put back as long as
// the installer may still abort.
#include <windows.h>

#include <string>

#include "product_console.h"
#include "support/dll_search_win.h"
#include "uninst_removal.h"
#include "uninst_upgrade.h"

int wmain(int argc, wchar_t** argv) {
  // First of all: no library comes from this program's folder or the current directory.
  kesto::RestrictDllSearch(kesto::SystemDllSearchCalls());
  using namespace kesto::product;
  try {
    WriteLine(std::string("Halvern Kesto ") + KESTO_PRODUCT_VERSION + " uninstaller (uninst.exe, " + kBitness + ")");
    if (argc < 2) {
      WriteLine("Windows starts it from the product's uninstall entry; it is not meant to be run by hand.");
      return 0;
    }
    if (argc == 2 && argv[1][0] != L'-') return static_cast<int>(Remove(argv[1]));
    return static_cast<int>(Upgrade(argc, argv));
  } catch (...) {
    return static_cast<int>(kExceptionCaught);
  }
}
