/*
 * Routes standard output to the target of the latest StdOutRedirect, or to the default stream;
 * redirects must end in reverse order.
 */
#include "support/out_stream.h"

namespace kesto {
namespace {

OutStream* g_redirect = nullptr;

}  // namespace

OutStream& StdOut() { return g_redirect ? *g_redirect : DefaultStdOut(); }

StdOutRedirect::StdOutRedirect(OutStream& target) noexcept : m_previous(g_redirect) { g_redirect = &target; }

StdOutRedirect::~StdOutRedirect() { g_redirect = m_previous; }

}  // namespace kesto
