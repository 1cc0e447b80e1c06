/*
 * Builds the description once while the DLL loads; the returned pointer lasts until it unloads.
 */
#define KESTO_CORE_BUILDING
#include "kesto_core.h"

#include "product_console.h"

namespace {
const std::string g_description =
    std::string("KestoCore.dll ") + KESTO_PRODUCT_VERSION + " (" + kesto::product::kBitness + ")";
}  // namespace

const char* KestoCoreDescription() { return g_description.c_str(); }
