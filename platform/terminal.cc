// Placeholder until the renderer lands: no terminal is drawn.
#include "platform/terminal.h"

namespace voidscan {

namespace {
Terminal* g_terminal = nullptr;
}

std::unique_ptr<Terminal> Terminal::open() { return nullptr; }
Terminal* active_terminal() { return g_terminal; }
void set_active_terminal(Terminal* terminal) { g_terminal = terminal; }

}  // namespace voidscan
