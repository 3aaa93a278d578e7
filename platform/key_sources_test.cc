/*
 * Drives both key sources through a real pipe: a test writes bytes or raises SIGINT, then compares
 * what poll and wait return with the expected keys. A source only borrows the read end, and each
 * test's source is a local, so it is gone before TearDown closes the pipe. Closing the write end
 * is how a test makes the end of data.
 */
#include "platform/key_sources.h"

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
  void type(const std::string& bytes) {
    ASSERT_EQ(::write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Leaves -1 behind so that TearDown, which calls this again, does not close the descriptor
  // twice.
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
  // One poll reads all five bytes: 'a' is returned while Up and 'b' stay queued, so F1, written
  // later, comes out last.
  type("a\x1b[Ab");
  EXPECT_EQ(source->poll(), (PcKey{'a', 0x1E}));
  type("\x1bOP");
  EXPECT_EQ(source->wait(), (PcKey{0, 0x48}));
  EXPECT_EQ(source->wait(), (PcKey{'b', 0x30}));
  EXPECT_EQ(source->wait(), (PcKey{0, 0x3B}));
  EXPECT_EQ(source->poll(), std::nullopt);
}

TEST_F(KeySourceTest, LoneEscArrivesOnceNothingFollows) {
  auto source = make_terminal_key_source(fds_[0], false);
  type("\x1b");
  // The decoder holds the ESC until 50 ms pass without another byte, and wait limits its poll to
  // what is left of that.
  EXPECT_EQ(source->wait(), (PcKey{0x1B, 0x01}));
  type("\x1b\x1b[D");  // an ESC in front of a sequence adds Alt
  EXPECT_EQ(source->wait(), (PcKey{0, 0x9B}));
}

TEST_F(KeySourceTest, SigintIsCtrlBreakAfterTheKeysBeforeIt) {
  auto source = make_terminal_key_source(fds_[0], false);
  type("y");
  // The handler has run by the time raise returns, so one pump finds both: it decodes the bytes
  // first and appends the break after them.
  ASSERT_EQ(::raise(SIGINT), 0);
  EXPECT_EQ(source->wait(), (PcKey{'y', 0x15}));
  EXPECT_EQ(source->wait(), kCtrlBreakKey);
  EXPECT_EQ(source->poll(), std::nullopt);
}

TEST_F(KeySourceTest, DiscardDropsEverythingTypedAhead) {
  auto source = make_terminal_key_source(fds_[0], false);
  type("abc");
  EXPECT_EQ(source->poll(), (PcKey{'a', 0x1E}));
  // By now 'b' and 'c' are decoded in the queue while the break is only noted, so discard has to
  // clear both places.
  ASSERT_EQ(::raise(SIGINT), 0);
  source->discard();
  EXPECT_EQ(source->poll(), std::nullopt);
  type("d");
  EXPECT_EQ(source->wait(), (PcKey{'d', 0x20}));
}

TEST_F(KeySourceTest, HungUpTerminalEndsTheWait) {
  auto source = make_terminal_key_source(fds_[0], false);
  // The ESC is still held when a read returns 0; that end of file releases it as the Esc key.
  type("x\x1b");
  close_writer();
  EXPECT_EQ(source->wait(), (PcKey{'x', 0x2D}));
  EXPECT_EQ(source->wait(), (PcKey{0x1B, 0x01}));
  EXPECT_EQ(source->wait(), std::nullopt);
  EXPECT_TRUE(source->at_end());
}

TEST_F(KeySourceTest, SigintHandlerIsPutBackWithTheSource) {
  struct sigaction before {};
  sigaction(SIGINT, nullptr, &before);
  { auto source = make_terminal_key_source(fds_[0], false); }
  struct sigaction after {};
  sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST_F(KeySourceTest, RedirectedBytesAreKeysToTheEndOfData) {
  type(std::string("y\r\n\x03\x1b[A", 7));
  close_writer();
  auto source = make_byte_key_source(fds_[0]);
  EXPECT_TRUE(source->redirected());
  std::string got;
  while (std::optional<PcKey> key = source->poll()) {
    // The end shows only when a read returns nothing, so it is still false just after the last
    // byte.
    EXPECT_FALSE(source->at_end());
    got += static_cast<char>(key->ch);
  }
  EXPECT_EQ(got, std::string("y\r\n\x03\x1b[A", 7));  // no decoding
  EXPECT_TRUE(source->at_end());
  EXPECT_EQ(source->wait(), std::nullopt);
}

TEST_F(KeySourceTest, RedirectedNulByteIsCtrlTwoNotCtrlBreak) {
  // The length is given because a plain C string would end at the NUL.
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
