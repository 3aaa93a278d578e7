// The Console's keyboard side: the prompted line editor and the key poll,
// reading PC keys from the terminal or bytes from redirected standard input.
#pragma once

#include <string>
#include <string_view>

namespace voidscan {

class Console;
class KeySource;
struct EditLine;
struct PcKey;

class Keyboard {
 public:
  // Echo, prompts and "*Break*" go to `screen`.
  explicit Keyboard(Console& screen) : screen_(screen) {}
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  // The source of keys: the terminal's or redirected input, set by the entry
  // (or a test); nullptr before that.
  void set_source(KeySource* source);
  KeySource* source() const { return source_; }

  Console& screen() const { return screen_; }

  // Shows prompt + "? ", lets the user edit one line and returns its one
  // item. Ctrl-C or Ctrl-Break: break stop. Redirected input exhausted,
  // or giving no line end within 32767 bytes: error 62.
  std::string input_line(std::string_view prompt);

  // One waiting key without waiting: "", one byte, or 00h + scan code.
  // Redirected input exhausted: normal end of the run.
  std::string poll_key();

  // Drops every key typed ahead.
  void discard_type_ahead();

  // The end sequence's wait: one key, not echoed, Ctrl-C counts as a key.
  // Redirected input: one byte, or nothing at its end.
  void wait_for_key();

  // A point between two directories of a pass, with no prompt on screen: a
  // change of the picture held back by the refresh limit is drawn once the
  // limit allows, a write to redirected standard output that failed since
  // the last look ends the run with its error, and a Ctrl-C
  // or Ctrl-Break typed since stops the run as the break stop does
  // ("*Break*" at the cursor). Other keys stay typed ahead.
  void between_directories();

  // The break stop of a pass: "*Break*" at the cursor, the type-ahead
  // discarded, then the break stop itself.
  [[noreturn]] void break_between_directories();

 private:
  bool ends_crlf(const PcKey& key);
  void put_text(std::string_view text);
  PcKey next_typed_key(const EditLine& line);
  PcKey next_edit_key(const EditLine& line);
  std::string edit_line();

  Console& screen_;
  KeySource* source_ = nullptr;
  // Set when CR ended an answer line: an LF that comes next is the rest of
  // the same line end (CR LF), not an empty answer of its own.
  bool line_ended_by_cr_ = false;
};

}  // namespace voidscan
