#include "host/tty_terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "console/screen.h"
#include "host/progress_line.h"

namespace voidscan {
namespace {

// A pseudo-terminal: the program's side is `terminal`, the emulator's side
// `emulator`, from which the program's output is read back.
class TtyTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    emulator_ = UniqueFd(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!emulator_.valid() || grantpt(emulator_.get()) != 0 || unlockpt(emulator_.get()) != 0) {
      GTEST_SKIP() << "no pseudo-terminals here";
    }
    UniqueFd program_side(::open(ptsname(emulator_.get()), O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_TRUE(program_side.valid());
    ASSERT_EQ(tcgetattr(program_side.get(), &found_), 0);
    fcntl(emulator_.get(), F_SETFL, O_NONBLOCK);
    terminal_ =
        std::make_unique<TtyTerminal>(std::move(program_side), ScreenRenderer::Charset::Utf8);
  }

  // What the program wrote since the last call.
  std::string output() {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(emulator_.get(), buffer, sizeof buffer)) > 0) text.append(buffer, n);
    return text;
  }

  termios mode() {
    termios t{};
    tcgetattr(terminal_->input_fd(), &t);
    return t;
  }

  Console screen_;  // outlives the terminal, which draws it at the end
  UniqueFd emulator_;
  termios found_{};
  std::unique_ptr<TtyTerminal> terminal_;
};

TEST_F(TtyTerminalTest, TakeOverSetsRawModeAndKeepsKeysTypedAhead) {
  ASSERT_EQ(::write(emulator_.get(), "ab", 2), 2);
  terminal_->take_over();
  const termios raw = mode();
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(raw.c_iflag & (IXON | ICRNL | INLCR | IGNCR | BRKINT | ISTRIP), 0u);
  EXPECT_EQ(raw.c_oflag & OPOST, found_.c_oflag & OPOST);
  EXPECT_EQ(raw.c_cc[VMIN], 1);
  EXPECT_EQ(raw.c_cc[VTIME], 0);
  EXPECT_NE(output().find("\x1b[?25l"), std::string::npos) << "cursor hidden";

  char keys[2] = {};
  ASSERT_EQ(::read(terminal_->input_fd(), keys, 2), 2);
  EXPECT_EQ(std::string(keys, 2), "ab");
}

TEST_F(TtyTerminalTest, HandBackAndRestoreGiveTheFoundModeAndAVisibleCursor) {
  terminal_->take_over();
  screen_.clear_screen();
  screen_.print_line("text");
  terminal_->flush(screen_);
  EXPECT_NE(output().find("text"), std::string::npos);

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "hand_back" : "restore");
    if (round == 0) {
      terminal_->hand_back();
    } else {
      terminal_->take_over();
      terminal_->restore();
    }
    const termios now = mode();
    EXPECT_EQ(now.c_lflag, found_.c_lflag);
    EXPECT_EQ(now.c_iflag, found_.c_iflag);
    const std::string out = output();
    // Cursor at the Console cursor (row 2, column 1), default shape, shown.
    EXPECT_NE(out.find("\x1b[2;1H\x1b[0 q\x1b[?25h"), std::string::npos) << out;
  }
  terminal_->restore();
  EXPECT_EQ(output(), "") << "a second restore does nothing";
}

TEST_F(TtyTerminalTest, ChangesAfterTheEndAreNotDrawn) {
  terminal_->take_over();
  terminal_->restore();
  output();
  screen_.print_line("late");
  terminal_->flush(screen_);
  terminal_->bell();
  EXPECT_EQ(output(), "");
}

// A held picture (standard output elsewhere): raw mode for the keys, but
// not a byte written to the terminal, through changes, flushes, a bell, a
// hand-back to another program and the end.
TEST_F(TtyTerminalTest, AHeldPictureWritesNothingToTheTerminal) {
  terminal_->hold_picture(nullptr);
  terminal_->take_over();
  EXPECT_EQ(mode().c_lflag & (ICANON | ECHO), 0u) << "keys read raw all the same";
  screen_.clear_screen();
  screen_.print_line("banner");
  terminal_->changed(screen_);
  terminal_->flush(screen_);
  terminal_->bell();
  terminal_->hand_back();
  EXPECT_EQ(mode().c_lflag & (ICANON | ECHO), found_.c_lflag & (ICANON | ECHO));
  terminal_->take_over();
  terminal_->refresh();
  terminal_->restore();
  EXPECT_EQ(output(), "");
  EXPECT_FALSE(terminal_->shows_picture());
  EXPECT_EQ(mode().c_lflag & (ICANON | ECHO), found_.c_lflag & (ICANON | ECHO));
}

// A key wait that needs the screen ends the hold: the progress line is
// erased and draws nothing more, and the whole grid is drawn from a clear.
TEST_F(TtyTerminalTest, AKeyWaitDrawsAHeldPictureAndStopsTheProgress) {
  int progress_pipe[2];
  ASSERT_EQ(pipe2(progress_pipe, O_NONBLOCK | O_CLOEXEC), 0);
  char drained[256];
  const auto progress_written = [&] {
    const ssize_t n = ::read(progress_pipe[0], drained, sizeof drained);
    return std::string(drained, n > 0 ? static_cast<size_t>(n) : 0);
  };
  {
    ProgressLine progress(progress_pipe[1]);
    progress.show("voidscan: pass 1: listing the drive");
    progress_written();
    terminal_->hold_picture(&progress);
    terminal_->take_over();
    screen_.clear_screen();
    screen_.print_line("banner");
    terminal_->flush(screen_);
    EXPECT_EQ(output(), "");

    screen_.print_line("Delete this Subdirectory [Y/N]? ");
    terminal_->before_key_wait(screen_);
    const std::string frame = output();
    EXPECT_NE(frame.find("\x1b[2J"), std::string::npos) << "the first frame clears";
    EXPECT_NE(frame.find("banner"), std::string::npos);
    EXPECT_NE(frame.find("Delete this Subdirectory"), std::string::npos);
    EXPECT_TRUE(terminal_->shows_picture());
    EXPECT_EQ(progress_written(), "\r\x1b[K");
    progress.show("voidscan: pass 2: 1 of 2 directories, 0 empty");
    EXPECT_EQ(progress_written(), "");

    terminal_->restore();
    EXPECT_NE(output().find("\x1b[?25h"), std::string::npos) << "the cursor shown again";
  }
  close(progress_pipe[0]);
  close(progress_pipe[1]);
}

}  // namespace
}  // namespace voidscan
