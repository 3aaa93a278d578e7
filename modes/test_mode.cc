#include "modes/test_mode.h"

#include "platform/work_files.h"
#include "textfile/text_channel.h"

namespace voidscan {

void report_finding(RunState& state, std::string_view finding_line) {
  if (state.report_count == 0) {
    open_channel(kReportFile, 2, ChannelMode::Output);
  } else {
    open_channel(kReportFile, 2, ChannelMode::Append);
  }
  ++state.report_count;
  write_line(2, finding_line);
  close_channel(2);
}

}  // namespace voidscan
