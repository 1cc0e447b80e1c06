/*
 * Gives the process-wide state its product-specific values: a title made of prefix and version,
 * and starting options.
 */
#include "installer/installer_state.h"

#include "installer/product.h"

namespace kesto {

void InstallerState::InitializeProduct(std::u16string_view versionText) {
  m_productTitle = ncstring(kProductTitlePrefix) + versionText;
  m_flatPrefix = kFlatPrefix;
  m_installDirRequired = true;
  m_continueOnErrorCodes.clear();
}

}  // namespace kesto
