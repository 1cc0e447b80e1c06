// HvEventSource.exe: the message program of the Windows Event Log source "Halvern Installer",
// carried in a 32-bit and a 64-bit variant. Run with "register" it is to register that source;
// this build identifies itself and refuses to do so.
#include "product_console.h"

int wmain(int argc, wchar_t** argv) {
  using namespace kesto::product;
  WriteLine(std::string("Halvern event-source message program ") + KESTO_PRODUCT_VERSION + " (HvEventSource.exe, " +
            kBitness + ")");
  if (argc < 2) {
    WriteLine("Run with \"register\" it registers the event source \"Halvern Installer\".");
    return 0;
  }
  if (argc == 2 && std::wstring_view(argv[1]) == L"register") {
    WriteLine("This build cannot register the event source \"Halvern Installer\" yet; nothing was registered.");
  } else {
    WriteLine("Unknown request: " + ArgumentsText(argc, argv) + " (the only command is \"register\").");
  }
  return 1;
}
