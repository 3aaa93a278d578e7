// Placeholder until the line editor lands.
#include "console/keyboard.h"

#include "platform/key_source.h"
#include "system/termination.h"

namespace voidscan {

namespace {
KeySource* g_source = nullptr;
}

void set_key_source(KeySource* source) { g_source = source; }
KeySource* key_source() { return g_source; }

std::string input_line(std::string_view) { fatal_error(err::kInputPastEnd); }
std::string poll_key() { end_run(); }
void discard_type_ahead() {}
void wait_for_key() {}

}  // namespace voidscan
