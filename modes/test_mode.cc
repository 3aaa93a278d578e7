/*
 * Writes one finding line to the report, using the run's count of findings to choose between
 * starting the file anew and extending it.
 */
#include "modes/test_mode.h"

#include "dos/work_files.h"
#include "textfile/text_channel.h"

namespace voidscan {

void report_finding(RunState& state, std::string_view finding_line) {
  if (state.report_count == 0) {
    state.dos.channels.open(kReportFile, 2, ChannelMode::Output);
  } else {
    state.dos.channels.open(kReportFile, 2, ChannelMode::Append);
  }
  ++state.report_count;
  state.dos.channels.write_line(2, finding_line);
  state.dos.channels.close(2);
}

}  // namespace voidscan
