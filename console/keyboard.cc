#include "console/keyboard.h"

#include <time.h>

#include "console/answer_item.h"
#include "console/key_poll.h"
#include "console/line_editor.h"
#include "console/screen.h"
#include "console/termination.h"
#include "termcodes/key_source.h"

namespace voidscan {

namespace {

// The key poll is called in a loop by the key wait; this much idling per
// empty poll keeps that loop off the processor.
constexpr long kIdlePollNanoseconds = 20L * 1000 * 1000;

// What an answer that cannot come is about, in the end's message.
constexpr std::string_view kStandardInput = "standard input";

// The longest string the program handles: redirected input that gives no
// line end within this many bytes of an answer holds no answer, and ends
// the run as input that has run out does, rather than being read for ever
// (a device such as /dev/zero never ends a line, nor ends).
constexpr size_t kLongestAnswerLine = 32767;

void idle_briefly() {
  timespec pause{0, kIdlePollNanoseconds};
  nanosleep(&pause, nullptr);
}

}  // namespace

void Keyboard::set_source(KeySource* source) {
  source_ = source;
  line_ended_by_cr_ = false;
}

// True for the LF of a CR LF line end, which is dropped; any key clears the mark.
bool Keyboard::ends_crlf(const PcKey& key) {
  const bool rest_of_line_end = line_ended_by_cr_ && key.ch == 0x0A;
  line_ended_by_cr_ = false;
  return rest_of_line_end;
}

void Keyboard::put_text(std::string_view text) {
  for (char c : text) screen_.put_byte(static_cast<uint8_t>(c));
}

// The next key for the line editor. Keys typed ahead are taken at once;
// otherwise the picture is brought up to date and the cursor shown, in the
// shape of the edit mode, for as long as the wait lasts.
PcKey Keyboard::next_typed_key(const EditLine& line) {
  if (source_ == nullptr) fatal_error(err::kInputPastEnd, kStandardInput);
  if (!source_->redirected()) {
    if (std::optional<PcKey> key = source_->poll()) return *key;
  }
  screen_.set_cursor_shape(line.insert ? CursorShape::Block : CursorShape::Underline);
  screen_.flush();
  const std::optional<PcKey> key = source_->wait();
  screen_.set_cursor_shape(CursorShape::Hidden);
  // Redirected input has run out, or the terminal has gone away: no key
  // can come any more.
  if (!key) fatal_error(err::kInputPastEnd, kStandardInput);
  return *key;
}

PcKey Keyboard::next_edit_key(const EditLine& line) {
  for (;;) {
    const PcKey key = next_typed_key(line);
    if (!ends_crlf(key)) return key;
  }
}

// Edits one line after the prompt; returns it once Enter is pressed.
std::string Keyboard::edit_line() {
  EditLine line = start_edit_line(screen_);
  size_t taken = 0;  // bytes of redirected input in the line, its end not counted
  for (;;) {
    const PcKey key = next_edit_key(line);
    switch (apply_key(screen_, line, key)) {
      case EditOutcome::kContinue:
        if (source_->redirected() && ++taken > kLongestAnswerLine) {
          fatal_error(err::kInputPastEnd, kStandardInput);
        }
        break;
      case EditOutcome::kEnter:
        line_ended_by_cr_ = key.ch == 0x0D;
        return line.text;
      case EditOutcome::kBreak:
        cursor_to_end(screen_, line);
        discard_type_ahead();
        screen_.write_plain("*Break*");
        break_stop();
    }
  }
}

std::string Keyboard::input_line(std::string_view prompt) {
  // The question is asked of the user at the terminal, who must see it even
  // when the passes drew nothing there.
  if (source_ != nullptr && !source_->redirected()) screen_.flush_for_key_wait();
  for (;;) {
    put_text(prompt);
    put_text("? ");
    const std::string typed = edit_line();
    // The cursor stays where Enter found it; the line end follows from there.
    screen_.line_end();
    if (std::optional<std::string> item = answer_item(typed)) return *item;
    screen_.line_end();
    put_text("Redo from start");
    screen_.line_end();
  }
}

std::string Keyboard::poll_key() {
  if (source_ == nullptr) end_run(EndCause::InputEnded);
  if (source_->redirected()) {
    std::optional<PcKey> key = source_->poll();
    while (key && ends_crlf(*key)) key = source_->poll();
    if (!key) end_run(EndCause::InputEnded);
    return std::string(1, static_cast<char>(key->ch));
  }
  // Keys that the poll does not report are consumed on the way; a second
  // look after a short idle lets a key that is just arriving through.
  for (int look = 0; look < 2; ++look) {
    while (std::optional<PcKey> key = source_->poll()) {
      if (ends_crlf(*key)) continue;
      std::string text = poll_key_text(*key);
      if (!text.empty()) return text;
    }
    if (source_->at_end()) end_run(EndCause::InputEnded);
    if (look == 0) {
      screen_.flush_for_key_wait();
      idle_briefly();
    }
  }
  return "";
}

void Keyboard::between_directories() {
  screen_.refresh();
  // Redirected output that could not take what was printed stops the run
  // here, before the next directory is looked at.
  screen_.check_output();
  if (source_ == nullptr || !source_->break_waiting()) return;
  break_between_directories();
}

void Keyboard::break_between_directories() {
  discard_type_ahead();
  screen_.write_plain("*Break*");
  break_stop();
}

void Keyboard::discard_type_ahead() {
  line_ended_by_cr_ = false;
  if (source_ != nullptr) source_->discard();
}

void Keyboard::wait_for_key() {
  if (source_ == nullptr) return;
  if (source_->redirected()) {
    screen_.flush();
  } else {
    screen_.flush_for_key_wait();
  }
  (void)source_->wait();
}

}  // namespace voidscan
