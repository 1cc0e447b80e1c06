/*
 * Builds the two usage texts on first use and returns references to the same function-local
 * statics afterwards. The full text embeds the short one, so the options are spelled out in one
 * place.
 */
#include "driver/usage_text.h"

#include "installer/product.h"

namespace kesto {

const ncstring& ShortUsageText() {
  static const ncstring text(
      u" KestoInstaller -installDir=directory\n"
      u"    [-acceptEULA] [-force] [-noRollback]\n"
      u"    [-extract=n|y|flat] [-target=x86|x64|*]\n");
  return text;
}

const ncstring& FullUsageText() {
  // The version text comes from a call and cannot be part of a literal, so a lambda assembles the
  // whole once.
  static const ncstring text = [] {
    ncstring t(u"This program will install ");
    t += kProductTitlePrefix;
    t += ProductVersionText();
    t += u"\non the computer on which it is run.\n\n"
         u"If run without command line options, installation will be\n"
         u"performed in interactive mode. If run with command line options,\n"
         u"installation will be performed in unattended mode.\n\n"
         u"Usage (unattended mode only):\n\n";
    t += ShortUsageText();
    t += u"\nFor help with exit codes, run:\n  KestoInstaller -help-codes\n";
    return t;
  }();
  return text;
}

}  // namespace kesto
