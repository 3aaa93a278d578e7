// The keys of a survey, pass by pass, in this process: a Ctrl-C that comes
// between two directories stops the run there, in each pass and mode, with
// the work files, the report and the exit status a stopped run leaves; keys
// typed ahead while a pass runs are kept for the prompts that follow.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "console/test_keys.h"
#include "dos/error_numbers.h"
#include "dos/upper_case.h"
#include "run/end_notice.h"
#include "survey/pass1.h"
#include "testsupport/capturing_sink.h"
#include "testsupport/keyed_survey.h"
#include "testsupport/run_helpers.h"

namespace voidscan {
namespace {

using testing::crlf_lines;
using testing::find_empty_dos_paths;
using testing::KeyedSurvey;
using testing::reported;
using testing_keys::operator+;

constexpr PcKey kCtrlC{0x03, 0x2E};
constexpr char kKeyWait[] = "Hit any key to return to system";

// The directories of the drive as DOS paths, sorted.
std::vector<std::string> dos_directories(const TempDrive& drive) {
  std::vector<std::string> paths;
  for (const std::string& dir : drive.directories()) paths.push_back(dos_path_of(dir));
  std::sort(paths.begin(), paths.end());
  return paths;
}

// A tree of 40 directories: empty ones at the top and below others, ones that
// hold a file, ones that hold only directories; and an empty protection list.
void make_survey_tree(const TempDrive& drive) {
  std::vector<std::string> dirs;
  for (int i = 0; i < 10; ++i) {
    const std::string n = std::to_string(i);
    dirs.insert(dirs.end(), {"p" + n + "/empty", "p" + n + "/full", "q" + n});
  }
  drive.make_dirs(dirs);
  for (int i = 0; i < 10; ++i) drive.write_file("p" + std::to_string(i) + "/full/file", "x");
  drive.write_file("nodelete.sub", "");
}

// The DOS path a line of the candidate list stands for ("C:\A\" -> "C:\A").
std::string candidate_path(const std::string& line) { return line.substr(0, line.size() - 1); }

// The points between two directories of a run: while pass 1's command lists
// the drive (one before each directory listed), while pass 1 reads that
// listing (one before each line), and in pass 2 (one before each directory
// tested).
enum class Phase { kDriveListed, kListingRead, kPass2 };

// Where the key comes: before the `look`th point (from 0) of `phase`; -1:
// before the last directory of pass 2.
struct BreakCase {
  const char* label;
  const char* command;
  Phase phase;
  int look;
  PcKey key;
};

// A Ctrl-C or Ctrl-Break typed between two directories, with no prompt on
// screen: the run stops there with "*Break*", the key wait and exit status
// 130, and what was typed ahead along with the key goes. A stop while the
// drive is listed leaves a listing of no more than the directories listed;
// pass 1 leaves the listing whole and the candidates of the lines it read;
// pass 2 leaves the candidate list, and has reported or removed the empty
// directories before the stop and none after.
TEST(PassBreakTest, ABreakBetweenTwoDirectoriesStopsTheRunThere) {
  const BreakCase cases[] = {
      {"drive listed, before the first directory", "/T", Phase::kDriveListed, 0, kCtrlC},
      {"drive listed, part way, Delete mode", "/D", Phase::kDriveListed, 12, kCtrlBreakKey},
      {"listing read, before the first line", "/T", Phase::kListingRead, 0, kCtrlBreakKey},
      {"listing read, part way, Test mode", "/T", Phase::kListingRead, 7, kCtrlC},
      {"listing read, part way, Delete mode", "/D", Phase::kListingRead, 7, kCtrlBreakKey},
      {"pass 2, before the first directory", "/T", Phase::kPass2, 0, kCtrlC},
      {"pass 2, part way, Test mode", "/T", Phase::kPass2, 9, kCtrlBreakKey},
      {"pass 2, part way, Interactive mode", "/I", Phase::kPass2, 9, kCtrlC},
      {"pass 2, part way, Delete mode", "/D", Phase::kPass2, 9, kCtrlBreakKey},
      {"pass 2, before the last directory, Delete mode", "/D", Phase::kPass2, -1, kCtrlC},
  };
  for (const BreakCase& c : cases) {
    SCOPED_TRACE(c.label);
    KeyedSurvey run;
    make_survey_tree(run.drive);
    const std::vector<std::string> empty_before = find_empty_dos_paths(run.drive);
    const std::vector<std::string> dirs_before = dos_directories(run.drive);
    ASSERT_GT(empty_before.size(), 3u);
    const int look = c.look >= 0 ? c.look : static_cast<int>(dirs_before.size());

    // Interactive mode answers every question "y", and the key wait after
    // the removal with "x".
    run.keys.at_wait = [&] { run.keys.add(testing_keys::typed("y\rx")); };
    bool draft_opened = false;  // pass 1 has begun to read its listing
    Phase phase = Phase::kDriveListed;
    int looks_in_phase = 0;
    run.keys.at_look = [&] {
      const Phase now = run.pass_now() == 2 ? Phase::kPass2
                        : draft_opened      ? Phase::kListingRead
                                            : Phase::kDriveListed;
      if (now != phase) {
        phase = now;
        looks_in_phase = 0;
      }
      if (phase == c.phase && looks_in_phase == look) {
        run.keys.add(testing_keys::typed("y\r") + c.key);
      }
      ++looks_in_phase;
    };
    const std::optional<RunEnd> end =
        run.survey(c.command, [&](const HookedFileSystem::Call& call) {
          if (call.call == "open_at" && upper_case(call.name) == "WORK.OUT") draft_opened = true;
        });
    ASSERT_TRUE(end) << run.screen();
    EXPECT_TRUE(end->stopped);
    EXPECT_EQ(end->error, 0);
    EXPECT_EQ(run.keys.waiting(), 0u);  // the type-ahead goes with the stop
    EXPECT_TRUE(phase == c.phase) << "stopped in another phase";
    EXPECT_EQ(looks_in_phase, look + 1) << "stopped at a later point than the key came";

    RunEnd deciding;
    run.keys.at_wait = nullptr;
    const std::vector<std::string> at_stop = dos_directories(run.drive);
    EXPECT_EQ(run.end_sequence(*end, &deciding), 130);
    EXPECT_EQ(dos_directories(run.drive), at_stop) << "removed after the stop";
    EXPECT_EQ(end_notice(deciding, c.command), "voidscan: *Break* (130)");
    const std::vector<std::string> rows = run.rows();
    const auto key_wait = std::find_if(
        rows.begin(), rows.end(), [](const std::string& row) { return row.starts_with(kKeyWait); });
    ASSERT_NE(key_wait, rows.end()) << run.screen();
    ASSERT_NE(key_wait, rows.begin()) << run.screen();
    EXPECT_TRUE(key_wait[-1].ends_with("*Break*")) << run.screen();
    EXPECT_EQ(run.screen().find("Finished!"), std::string::npos) << run.screen();

    // The work files as the stop leaves them.
    ASSERT_TRUE(run.drive.exists("work.tmp"));
    const std::vector<std::string> first = crlf_lines(run.drive.read_file("work.tmp"));
    size_t headers = 0;
    for (const std::string& line : first) headers += line.starts_with(" Directory of");
    if (c.phase != Phase::kPass2) {
      EXPECT_EQ(run.screen().find("Pass #2:"), std::string::npos) << run.screen();
      EXPECT_FALSE(run.drive.exists("work.sub"));
      EXPECT_FALSE(run.drive.exists("empty.sub"));
      EXPECT_EQ(dos_directories(run.drive), dirs_before);
    }
    if (c.phase == Phase::kDriveListed) {
      EXPECT_LE(headers, static_cast<size_t>(look));
      EXPECT_FALSE(run.drive.exists("work.out"));
      continue;
    }
    if (c.phase == Phase::kListingRead) {
      // The listing, whole; the candidates of the lines read before the stop.
      ASSERT_GT(first.size(), static_cast<size_t>(look));
      std::vector<std::string> expected;
      std::string candidate;
      for (int i = 0; i < look; ++i) {
        if (candidate_from_listing_line(first[i], candidate)) expected.push_back(candidate);
      }
      ASSERT_TRUE(run.drive.exists("work.out"));
      std::vector<std::string> draft = crlf_lines(run.drive.read_file("work.out"));
      if (!draft.empty() && draft.back().empty()) draft.pop_back();
      EXPECT_EQ(draft, expected);
      EXPECT_EQ(headers, dirs_before.size() + 1);  // every directory and the root
      continue;
    }
    // The candidate list, whole; the directories before the stop, and only
    // those, reported or removed.
    EXPECT_FALSE(run.drive.exists("work.out"));
    std::vector<std::string> candidates = first;
    if (!candidates.empty() && candidates.back().empty()) candidates.pop_back();
    ASSERT_EQ(candidates.size(), dirs_before.size() + 1);
    std::vector<std::string> expected;
    for (int i = 0; i < look; ++i) {
      const std::string path = candidate_path(candidates[i]);
      if (std::binary_search(empty_before.begin(), empty_before.end(), path)) {
        expected.push_back(path);
      }
    }
    std::sort(expected.begin(), expected.end());
    if (c.command == std::string("/T")) {
      EXPECT_EQ(reported(run.drive), expected);
      EXPECT_EQ(dos_directories(run.drive), dirs_before);
    } else {
      EXPECT_FALSE(run.drive.exists("empty.sub"));
      std::vector<std::string> removed;
      const std::vector<std::string> dirs_after = dos_directories(run.drive);
      std::set_difference(dirs_before.begin(), dirs_before.end(), dirs_after.begin(),
                          dirs_after.end(), std::back_inserter(removed));
      EXPECT_EQ(removed, expected);
    }
  }
}

// A Ctrl-C typed while Delete mode removes a directory: the removal under
// way ends, the run stops at the next point between two directories.
TEST(PassBreakTest, ACtrlCDuringARemovalStopsAfterIt) {
  constexpr int kTypedAt = 3;  // the removal during which the key comes
  KeyedSurvey run;
  make_survey_tree(run.drive);
  const std::vector<std::string> dirs_before = dos_directories(run.drive);
  int removals = 0;
  int looks_after = 0;
  run.keys.at_look = [&] { looks_after += removals == kTypedAt; };
  const std::optional<RunEnd> end = run.survey("/D", [&](const HookedFileSystem::Call& call) {
    if (KeyedSurvey::removes_a_directory(call) && ++removals == kTypedAt) run.keys.add(kCtrlC);
  });
  ASSERT_TRUE(end) << run.screen();
  EXPECT_TRUE(end->stopped);
  EXPECT_EQ(removals, kTypedAt);
  EXPECT_EQ(looks_after, 1);
  EXPECT_EQ(dos_directories(run.drive).size(), dirs_before.size() - kTypedAt);
  EXPECT_EQ(run.end_sequence(*end), 130);
  EXPECT_NE(run.screen().find(kKeyWait), std::string::npos) << run.screen();
  EXPECT_EQ(dos_directories(run.drive).size(), dirs_before.size() - kTypedAt);
}

// With standard output redirected, a break between two directories ends the
// run with no key wait: "*Break*" in the output, exit status 130 at once.
TEST(PassBreakTest, WithOutputRedirectedABreakEndsWithoutTheKeyWait) {
  KeyedSurvey run;
  testing::CapturingSink sink;
  run.redirect_output(sink);
  make_survey_tree(run.drive);
  const std::vector<std::string> empty_before = find_empty_dos_paths(run.drive);
  int looks = 0;
  run.keys.at_look = [&] {
    if (run.pass_now() == 2 && ++looks == 5) run.keys.add(kCtrlC);
  };
  const std::optional<RunEnd> end = run.survey("/D");
  ASSERT_TRUE(end) << sink.text;
  RunEnd deciding;
  EXPECT_EQ(run.end_sequence(*end, &deciding), 130);
  EXPECT_EQ(end_notice(deciding, "/D"), "voidscan: *Break* (130)");
  EXPECT_NE(sink.text.find("Pass #2:  Checking for empty Subdirectories (DELETE Mode)"),
            std::string::npos)
      << sink.text;
  EXPECT_NE(sink.text.find("*Break*"), std::string::npos) << sink.text;
  EXPECT_EQ(sink.text.find(kKeyWait), std::string::npos) << sink.text;
  // Stopped part way: what is left is still there, and still empty.
  const size_t left = find_empty_dos_paths(run.drive).size();
  EXPECT_GT(left, 0u);
  EXPECT_LT(left, empty_before.size());
}

// A Ctrl-C typed ahead while pass 2 tests an empty directory of Interactive
// mode is read by its question: "*Break*" after the question, the directory
// kept, and the listing file holds the listing of that directory, the last
// one listed.
TEST(PassBreakTest, ACtrlCTypedAheadOfAQuestionStopsAtIt) {
  KeyedSurvey run;
  run.drive.make_dirs({"A/B1", "A/B2", "A/E"});
  run.drive.write_file("A/B1/f", "x");
  run.drive.write_file("A/B2/f", "x");
  bool typed = false;
  const std::optional<RunEnd> end = run.survey("/I", [&](const HookedFileSystem::Call&) {
    if (typed || run.state.command_line != "dir C:\\A\\E\\*.* > \\work.sub") return;
    typed = true;
    run.keys.add(testing_keys::typed("y") + kCtrlC + testing_keys::typed("\r"));
  });
  ASSERT_TRUE(typed);
  ASSERT_TRUE(end) << run.screen();
  EXPECT_TRUE(end->stopped);
  EXPECT_EQ(run.keys.waiting(), 0u);
  EXPECT_EQ(run.end_sequence(*end), 130);
  const std::vector<std::string> rows = run.rows();
  const auto question = std::find_if(rows.begin(), rows.end(), [](const std::string& row) {
    return row.ends_with("Delete this Subdirectory [Y/N]? y*Break*");
  });
  ASSERT_NE(question, rows.end()) << run.screen();
  EXPECT_NE(run.screen().find("C:\\A\\E is Empty!"), std::string::npos) << run.screen();
  ASSERT_NE(question + 1, rows.end());
  EXPECT_EQ(question[1], kKeyWait) << run.screen();
  EXPECT_TRUE(run.drive.exists("A/E"));
  const std::string listing = run.drive.read_file("work.sub");
  EXPECT_NE(listing.find(" Directory of  C:\\A\\E\\*.*"), std::string::npos) << listing;
}

// Where the type-ahead comes, and what the prompts then find.
enum class Moment {
  kDriveListed,     // while pass 1's command lists the drive
  kFirstDirectory,  // between two directories, before pass 2's first
  kFirstRemoval,    // while the first removal is made
  kStart,           // before the run: redirected input, whole
};

struct AheadCase {
  const char* label;
  const char* command;
  Moment moment;
  std::vector<PcKey> typed;
  size_t answered_ahead;  // questions the type-ahead answers
  // The answer to each question that finds nothing typed (the last one
  // again for every later question); each takes the key wait after a
  // removal with it.
  std::vector<std::string> answers;
  // Which findings, in the order they were made, are removed ("all": every
  // one).
  std::set<size_t> removed;
  bool all = false;
  size_t left_waiting = 0;  // keys still typed ahead when the passes end
  bool redirected = false;
};

// Keys other than Ctrl-C typed while a pass runs are kept for the prompts
// that follow, in the order typed, and edited there as if typed at the
// prompt; in the modes that ask nothing they stay typed ahead. A Ctrl-C
// typed while a removal of Interactive mode is made is the key its "Press
// any key to continue" waits for, and a 03h byte of redirected input is no
// break between two directories.
TEST(PassTypeAheadTest, KeysTypedDuringAPassAreKeptForThePrompts) {
  using testing_keys::kEsc;
  using testing_keys::typed;
  const AheadCase cases[] = {
      {"y Enter during pass 1 answers the first question",
       "/I",
       Moment::kDriveListed,
       typed("y\rx"),
       1,
       {"n\r"},
       {0}},
      {"n Enter during pass 1 answers the first question",
       "/I",
       Moment::kDriveListed,
       typed("n\r"),
       1,
       {"y\rx"},
       {1, 2, 3}},
      {"two answers during pass 2 answer two questions",
       "/I",
       Moment::kFirstDirectory,
       typed("y\rxY\rx"),
       2,
       {"n\r"},
       {0, 1}},
      {"an answer that is neither Y nor N: the question again",
       "/I",
       Moment::kDriveListed,
       typed("q\r"),
       0,
       {"y\rx", "n\r"},
       {0}},
      {"editing keys typed ahead edit the answer",
       "/I",
       Moment::kDriveListed,
       typed("n") + kEsc + typed("y\rx"),
       1,
       {"n\r"},
       {0}},
      {"Ctrl-C during an answer's removal is the key it waits for",
       "/I",
       Moment::kFirstRemoval,
       {kCtrlC},
       0,
       {"y\r", "n\r"},
       {0}},
      {"Delete mode asks nothing: the keys stay",
       "/D",
       Moment::kFirstDirectory,
       typed("y\r"),
       0,
       {},
       {},
       true,
       2},
      {"a 03h byte of redirected input is no break",
       "/D",
       Moment::kStart,
       typed("\x03\x03"),
       0,
       {},
       {},
       true,
       2,
       true},
  };
  for (const AheadCase& c : cases) {
    SCOPED_TRACE(c.label);
    KeyedSurvey run(c.redirected);
    testing::CapturingSink sink;
    run.redirect_output(sink);
    run.drive.make_dirs({"full/inner", "a", "b", "c", "d"});
    run.drive.write_file("full/inner/file", "x");
    run.drive.write_file("nodelete.sub", "");
    const std::vector<std::string> dirs_before = dos_directories(run.drive);

    size_t questions = 0;
    if (!c.answers.empty()) {
      run.keys.at_wait = [&] {
        run.keys.add(typed(c.answers[std::min(questions++, c.answers.size() - 1)]));
      };
    }
    bool typed_yet = false;
    auto type_now = [&] {
      if (typed_yet) return;
      typed_yet = true;
      run.keys.add(c.typed);
    };
    if (c.moment == Moment::kStart) type_now();
    if (c.moment == Moment::kFirstDirectory) {
      run.keys.at_look = [&] {
        if (run.pass_now() == 2) type_now();
      };
    }
    const std::optional<RunEnd> end =
        run.survey(c.command, [&](const HookedFileSystem::Call& call) {
          if (c.moment == Moment::kDriveListed && run.pass_now() == 1) type_now();
          if (c.moment == Moment::kFirstRemoval && KeyedSurvey::removes_a_directory(call))
            type_now();
        });
    ASSERT_TRUE(typed_yet);
    EXPECT_FALSE(end) << sink.text;
    EXPECT_EQ(run.keys.waiting(), c.left_waiting);
    EXPECT_EQ(sink.text.find("*Break*"), std::string::npos) << sink.text;

    // The findings in the order they were made.
    std::vector<std::string> findings;
    for (const std::string& line : crlf_lines(sink.text)) {
      const size_t tail = line.find(" is Empty!");
      if (tail != std::string::npos && line.starts_with("C:\\")) {
        findings.push_back(line.substr(0, tail));
      }
    }
    ASSERT_EQ(findings.size(), 4u) << sink.text;
    // Every question the type-ahead did not answer waited for its answer.
    EXPECT_EQ(questions, c.answers.empty() ? 0 : findings.size() - c.answered_ahead);
    std::vector<std::string> expected;
    for (size_t i = 0; i < findings.size(); ++i) {
      if (c.all || c.removed.count(i) != 0) expected.push_back(findings[i]);
    }
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> removed;
    const std::vector<std::string> dirs_after = dos_directories(run.drive);
    std::set_difference(dirs_before.begin(), dirs_before.end(), dirs_after.begin(),
                        dirs_after.end(), std::back_inserter(removed));
    EXPECT_EQ(removed, expected) << sink.text;
    for (const std::string& finding : expected) {
      EXPECT_NE(sink.text.find(finding + " has been deleted!"), std::string::npos) << finding;
    }
  }
}

}  // namespace
}  // namespace voidscan
