#include "console/keyboard.h"

#include <time.h>

#include "console/answer_item.h"
#include "console/key_poll.h"
#include "console/line_editor.h"
#include "console/screen.h"
#include "console/termination.h"
#include "platform/key_source.h"

namespace voidscan {

namespace {

KeySource* g_source = nullptr;

// Set when CR ended an answer line: an LF that comes next is the rest of the
// same line end (CR LF), not an empty answer of its own.
bool g_line_ended_by_cr = false;

// True for the LF of a CR LF line end, which is dropped; any key taken
// clears the mark.
bool ends_crlf(const PcKey& key) {
  const bool rest_of_line_end = g_line_ended_by_cr && key.ch == 0x0A;
  g_line_ended_by_cr = false;
  return rest_of_line_end;
}

// The key poll is called in a loop by the key wait; this much idling per
// empty poll keeps that loop off the processor.
constexpr long kIdlePollNanoseconds = 20L * 1000 * 1000;

void idle_briefly() {
  timespec pause{0, kIdlePollNanoseconds};
  nanosleep(&pause, nullptr);
}

void put_text(std::string_view text) {
  for (char c : text) console().put_byte(static_cast<uint8_t>(c));
}

// The next key for the line editor. Keys typed ahead are taken at once;
// otherwise the picture is brought up to date and the cursor shown, in the
// shape of the edit mode, for as long as the wait lasts.
PcKey next_typed_key(const EditLine& line) {
  if (g_source == nullptr) fatal_error(err::kInputPastEnd);
  if (!g_source->redirected()) {
    if (std::optional<PcKey> key = g_source->poll()) return *key;
  }
  Console& screen = console();
  screen.set_cursor_shape(line.insert ? CursorShape::Block : CursorShape::Underline);
  screen.flush();
  const std::optional<PcKey> key = g_source->wait();
  screen.set_cursor_shape(CursorShape::Hidden);
  // Redirected input has run out (or the terminal has gone away).
  if (!key) fatal_error(err::kInputPastEnd);
  return *key;
}

PcKey next_edit_key(const EditLine& line) {
  for (;;) {
    const PcKey key = next_typed_key(line);
    if (!ends_crlf(key)) return key;
  }
}

// Edits one line after the prompt; returns it once Enter is pressed.
std::string edit_line() {
  EditLine line = start_edit_line();
  for (;;) {
    const PcKey key = next_edit_key(line);
    switch (apply_key(line, key)) {
      case EditOutcome::kContinue:
        break;
      case EditOutcome::kEnter:
        g_line_ended_by_cr = key.ch == 0x0D;
        return line.text;
      case EditOutcome::kBreak:
        cursor_to_end(line);
        discard_type_ahead();
        console().write_plain("*Break*");
        break_stop();
    }
  }
}

}  // namespace

void set_key_source(KeySource* source) {
  g_source = source;
  g_line_ended_by_cr = false;
}
KeySource* key_source() { return g_source; }

std::string input_line(std::string_view prompt) {
  Console& screen = console();
  for (;;) {
    put_text(prompt);
    put_text("? ");
    const std::string typed = edit_line();
    // The cursor stays where Enter found it; the line end follows from there.
    screen.line_end();
    if (std::optional<std::string> item = answer_item(typed)) return *item;
    screen.line_end();
    put_text("Redo from start");
    screen.line_end();
  }
}

std::string poll_key() {
  if (g_source == nullptr) end_run();
  if (g_source->redirected()) {
    std::optional<PcKey> key = g_source->poll();
    while (key && ends_crlf(*key)) key = g_source->poll();
    if (!key) end_run();
    return std::string(1, static_cast<char>(key->ch));
  }
  // Keys that the poll does not report are consumed on the way; a second
  // look after a short idle lets a key that is just arriving through.
  for (int look = 0; look < 2; ++look) {
    while (std::optional<PcKey> key = g_source->poll()) {
      if (ends_crlf(*key)) continue;
      std::string text = poll_key_text(*key);
      if (!text.empty()) return text;
    }
    if (g_source->at_end()) end_run();
    if (look == 0) {
      console().flush();
      idle_briefly();
    }
  }
  return "";
}

void between_directories() {
  Console& screen = console();
  screen.refresh();
  if (g_source == nullptr || !g_source->break_waiting()) return;
  break_between_directories();
}

void break_between_directories() {
  discard_type_ahead();
  console().write_plain("*Break*");
  break_stop();
}

void discard_type_ahead() {
  g_line_ended_by_cr = false;
  if (g_source != nullptr) g_source->discard();
}

void wait_for_key() {
  if (g_source == nullptr) return;
  console().flush();
  (void)g_source->wait();
}

}  // namespace voidscan
