// ViDada32.exe: the crash-dump tool that the installer starts when it fails fatally
// ("-pid=", "-tid=", "-ep=", ...). This build identifies itself and refuses to write dumps.
#include "product_console.h"

int wmain(int argc, wchar_t** argv) {
  using namespace kesto::product;
  WriteLine(std::string("Halvern crash-dump tool ") + KESTO_PRODUCT_VERSION + " (ViDada32.exe, " + kBitness + ")");
  if (argc < 2) {
    WriteLine("It writes a dump of a failing Halvern program, which starts it with -pid=, -tid= and -ep=.");
    return 0;
  }
  WriteLine("This build of the crash-dump tool cannot write dumps yet; no dump was written.");
  WriteLine("Requested: " + ArgumentsText(argc, argv));
  return 1;
}
