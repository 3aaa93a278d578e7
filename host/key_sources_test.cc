/*
 * Exercises the terminal and byte key sources by writing bytes into a pipe and asking the source
 * at its read end for keys. The pipe's writer stays open until a test closes it, which lets the
 * tests tell a pause in typing from the end of input. SIGINT is raised in the test process itself,
 * and Ctrl-Z calls a counter instead of stopping the job.
 */
#include "host/key_sources.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "dos/pc_keys.h"

namespace voidscan {
namespace {

// A pipe stands in for the terminal: the source only polls and reads it.
class KeySourceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::pipe2(fds_, O_CLOEXEC), 0); }
  void TearDown() override {
    if (fds_[0] >= 0) ::close(fds_[0]);
    close_writer();
  }
  // A failed ASSERT here returns from this helper only; the calling test runs on and fails at its
  // own expectations.
  void type(const std::string& bytes) {
    ASSERT_EQ(::write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // The -1 makes a second call harmless: TearDown calls this again after tests that have already
  // closed the writer.
  void close_writer() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    fds_[1] = -1;
  }
  int fds_[2] = {-1, -1};
};

TEST_F(KeySourceTest, TerminalKeysInTypingOrderAndKeptUntilTaken) {
  auto source = make_terminal_key_source(fds_[0], false);
  EXPECT_FALSE(source->redirected());
  EXPECT_EQ(source->poll(), std::nullopt);
  type("a\x1b[Ab");
  EXPECT_EQ(source->poll(), (PcKey{'a', 0x1E}));
  // Typed while Up and 'b' are still undelivered, so F1 (scan code 3Bh) must queue behind them.
  type("\x1bOP");
  EXPECT_EQ(source->wait(), (PcKey{0, 0x48}));
  EXPECT_EQ(source->wait(), (PcKey{'b', 0x30}));
  EXPECT_EQ(source->wait(), (PcKey{0, 0x3B}));
  EXPECT_EQ(source->poll(), std::nullopt);
}

TEST_F(KeySourceTest, LoneEscArrivesOnceNothingFollows) {
  auto source = make_terminal_key_source(fds_[0], false);
  type("\x1b");
  EXPECT_EQ(source->wait(), (PcKey{0x1B, 0x01}));
  type("\x1b\x1b[D");  // an ESC in front of a sequence adds Alt
  EXPECT_EQ(source->wait(), (PcKey{0, 0x9B}));
}

TEST_F(KeySourceTest, SigintIsCtrlBreakAfterTheKeysBeforeIt) {
  auto source = make_terminal_key_source(fds_[0], false);
  type("y");
  // raise() returns only after the handler has run, so the break is already pending while 'y' is
  // still unread in the pipe; 'y' must come out first all the same.
  ASSERT_EQ(::raise(SIGINT), 0);
  EXPECT_EQ(source->wait(), (PcKey{'y', 0x15}));
  EXPECT_EQ(source->wait(), kCtrlBreakKey);
  EXPECT_EQ(source->poll(), std::nullopt);
}

TEST_F(KeySourceTest, DiscardDropsEverythingTypedAhead) {
  auto source = make_terminal_key_source(fds_[0], false);
  type("abc");
  EXPECT_EQ(source->poll(), (PcKey{'a', 0x1E}));
  ASSERT_EQ(::raise(SIGINT), 0);
  // Has to drop 'b' and 'c', whether already read from the pipe or not, and the pending break as
  // well.
  source->discard();
  EXPECT_EQ(source->poll(), std::nullopt);
  type("d");
  EXPECT_EQ(source->wait(), (PcKey{'d', 0x20}));
}

TEST_F(KeySourceTest, HungUpTerminalEndsTheWait) {
  auto source = make_terminal_key_source(fds_[0], false);
  // The trailing ESC could begin a sequence; the hang-up settles it as a plain Esc key, and only
  // the wait after that reports the end.
  type("x\x1b");
  close_writer();
  EXPECT_EQ(source->wait(), (PcKey{'x', 0x2D}));
  EXPECT_EQ(source->wait(), (PcKey{0x1B, 0x01}));
  EXPECT_EQ(source->wait(), std::nullopt);
  EXPECT_TRUE(source->at_end());
}

TEST_F(KeySourceTest, SigintHandlerIsPutBackWithTheSource) {
  struct sigaction before {};
  // With a null new action sigaction only reads the current one, so neither query disturbs the
  // handler being compared.
  sigaction(SIGINT, nullptr, &before);
  { auto source = make_terminal_key_source(fds_[0], false); }
  struct sigaction after {};
  sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

// Ctrl-Z from the terminal stops the job where the source reads it and is no
// key; the keys on either side of it keep their order. Each case types its
// bytes, then asks the source the way one place of a run does.
TEST_F(KeySourceTest, CtrlZSuspendsWhereItIsReadAndIsNoKey) {
  using Ask = std::string (*)(KeySource&);
  // Dereferences each wait unchecked and would block on a missing key, so its cases must type at
  // least two keys besides Ctrl-Z.
  const Ask wait_two = [](KeySource& s) {
    std::string got;
    for (int i = 0; i < 2; ++i) got += static_cast<char>(s.wait()->ch);
    return got;
  };
  const Ask poll_all = [](KeySource& s) {
    std::string got;
    while (std::optional<PcKey> key = s.poll()) got += static_cast<char>(key->ch);
    return got;
  };
  // A point between two directories of a pass: the stop happens there, and
  // the other keys stay typed ahead for the next prompt.
  const Ask between_directories = [](KeySource& s) {
    // Asked before any poll, so this call has to read past the Ctrl-Z to find the Ctrl-C. The 03h
    // is still delivered as a key afterwards, hence "break \x03".
    std::string got = s.break_waiting() ? "break " : "";
    while (std::optional<PcKey> key = s.poll()) got += static_cast<char>(key->ch);
    return got;
  };
  const Ask discard = [](KeySource& s) {
    s.discard();
    return s.poll() ? std::string("kept") : std::string();
  };
  struct Case {
    const char* what;
    std::string typed;
    Ask ask;
    std::string keys;  // what the place took, as characters
    int suspends;
  };
  // Alt-Z has character code 0, so its row expects one NUL character: a string of length 1 shows
  // that a key came, where an empty one would mean none.
  const Case cases[] = {
      {"at the question, between two typed keys", "y\x1an", wait_two, "yn", 1},
      {"twice in a row", "\x1a\x1ay\r", wait_two, "y\r", 2},
      {"in a key wait's poll", "\x1a", poll_all, "", 1},
      {"typed during a pass", "y\x1a\r", between_directories, "y\r", 1},
      {"with a Ctrl-C after it, during a pass", "\x1a\x03", between_directories, "break \x03", 1},
      {"typed ahead of a discard", "ab\x1a", discard, "", 1},
      {"cutting an unfinished sequence short", "\x1b[1\x1ay", poll_all, "y", 1},
      {"Alt with Ctrl-Z, which is Alt-Z", "\x1b\x1a", poll_all, std::string(1, '\0'), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int suspends = 0;
    auto source = make_terminal_key_source(fds_[0], false, nullptr, [&] { ++suspends; });
    type(c.typed);
    EXPECT_EQ(c.ask(*source), c.keys);
    EXPECT_EQ(suspends, c.suspends);
    // All cases share one pipe, so leftovers of a failed case must not reach the next.
    source->discard();
  }
}

TEST_F(KeySourceTest, RedirectedBytesAreKeysToTheEndOfData) {
  type(std::string("y\r\n\x03\x1b[A", 7));
  close_writer();
  auto source = make_byte_key_source(fds_[0]);
  EXPECT_TRUE(source->redirected());
  std::string got;
  while (std::optional<PcKey> key = source->poll()) {
    // Holds even after the seventh and last byte: the end is reported only once a poll has come
    // back empty.
    EXPECT_FALSE(source->at_end());
    got += static_cast<char>(key->ch);
  }
  EXPECT_EQ(got, std::string("y\r\n\x03\x1b[A", 7));  // no decoding
  EXPECT_TRUE(source->at_end());
  EXPECT_EQ(source->wait(), std::nullopt);
}

TEST_F(KeySourceTest, RedirectedNulByteIsCtrlTwoNotCtrlBreak) {
  // The explicit length keeps the leading NUL, at which a plain C string would end. Character code
  // 0 is shared with keys such as Up, so the scan code has to identify the key.
  type(std::string("\0y", 2));
  close_writer();
  auto source = make_byte_key_source(fds_[0]);
  const std::optional<PcKey> nul = source->poll();
  ASSERT_TRUE(nul);
  EXPECT_EQ(nul->ch, 0);
  EXPECT_EQ(nul->scan, scan::kCtrl2);
  EXPECT_EQ(source->poll()->ch, 'y');
}

}  // namespace
}  // namespace voidscan
