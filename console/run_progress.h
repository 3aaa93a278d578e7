// What the passes have done so far, for the one-line progress shown on a
// terminal that does not show the screen: the pass, the directories done
// (of how many, where that is known) and the findings.
#pragma once

#include <string>

namespace voidscan {

class ProgressLine;

class RunProgress {
 public:
  // Where the progress is drawn; nullptr (the default): nowhere, and every
  // call below only counts.
  void set_line(ProgressLine* line) { line_ = line; }

  // A pass begins. Pass 2 takes the directories pass 1 found as its total.
  void start_pass(int pass);
  // One more directory of the current pass is done; one more finding.
  void directory_done();
  void finding();
  // The progress leaves the terminal for good (the run ends, or the screen
  // is drawn there from now on).
  void stop();

  // The text as it stands: "voidscan: pass 2: 120 of 1234 directories, 7 empty".
  std::string text() const;

 private:
  void draw_if_due();

  ProgressLine* line_ = nullptr;
  int pass_ = 0;
  long done_ = 0;
  long total_ = -1;  // unknown
  long findings_ = 0;
};

}  // namespace voidscan
