// Placeholder until the key layer lands: standard input read as bytes.
#include "platform/key_sources.h"

#include <unistd.h>

namespace voidscan {

namespace {
class ByteSource : public KeySource {
 public:
  std::optional<PcKey> poll() override { return wait(); }
  std::optional<PcKey> wait() override {
    unsigned char b;
    if (::read(0, &b, 1) != 1) {
      end_ = true;
      return std::nullopt;
    }
    return PcKey{b, 0};
  }
  void discard() override {}
  bool redirected() const override { return true; }
  bool at_end() const override { return end_; }

 private:
  bool end_ = false;
};
}  // namespace

std::unique_ptr<KeySource> make_key_source(Terminal*) { return std::make_unique<ByteSource>(); }

}  // namespace voidscan
