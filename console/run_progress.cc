/*
 * Keeps the counts of the pass under way and words them as one line, drawn at once when a pass
 * starts and after that only when the line says it is due.
 */
#include "console/run_progress.h"

#include "host/progress_line.h"

namespace voidscan {

void RunProgress::start_pass(int pass) {
  // Has to come before done_ is reset: 3 directories counted in pass 1 become "of 3" in pass 2.
  total_ = pass == 2 ? done_ : -1;
  pass_ = pass;
  done_ = 0;
  findings_ = 0;
  if (line_ != nullptr) line_->show(text());
}

void RunProgress::directory_done() {
  ++done_;
  draw_if_due();
}

void RunProgress::finding() {
  ++findings_;
  draw_if_due();
}

void RunProgress::stop() {
  if (line_ != nullptr) line_->stop();
  line_ = nullptr;
}

std::string RunProgress::text() const {
  if (pass_ == 1 && done_ == 0) return "voidscan: pass 1: listing the drive";
  std::string out = "voidscan: pass " + std::to_string(pass_) + ": " + std::to_string(done_);
  if (total_ >= 0) out += " of " + std::to_string(total_);
  out += done_ == 1 && total_ < 0 ? " directory" : " directories";
  if (pass_ == 2) out += ", " + std::to_string(findings_) + " empty";
  return out;
}

void RunProgress::draw_if_due() {
  if (line_ != nullptr && line_->due()) line_->show(text());
}

}  // namespace voidscan
