// Installing the build the way a packager does (cmake --install, with and
// without DESTDIR), and the installed manual page as man renders it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace voidscan::testing {
namespace {

namespace fs = std::filesystem;

struct ToolResult {
  int exit_code = -1;  // -1 when it could not be started or did not exit
  std::string output;  // standard output
  std::string errors;  // standard error
};

std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The directory that holds the executable under test is its build tree.
fs::path build_dir() { return fs::path(VOIDSCAN_EXE).parent_path(); }

bool on_path(const std::string& tool) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path == nullptr ? "" : path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (!dir.empty() && access((fs::path(dir) / tool).c_str(), X_OK) == 0) return true;
  }
  return false;
}

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/voidscan-install-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    scratch_ = name;
    fs::create_directory(scratch_ / "logs");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(scratch_, ignored);
  }

  // Runs `argv` (looked up on PATH) with `extra` added to the environment,
  // standard input from /dev/null and no controlling terminal, so that the
  // program under test can never draw on the developer's terminal.
  ToolResult run_tool(const std::vector<std::string>& argv,
                      const std::map<std::string, std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      if (extra.count(entry.substr(0, entry.find('='))) == 0) env.push_back(entry);
    }
    for (const auto& [key, value] : extra) env.push_back(key + "=" + value);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (std::string& a : args) argp.push_back(a.data());
    argp.push_back(nullptr);

    const fs::path out = scratch_ / "logs" / ("out" + std::to_string(runs_));
    const fs::path err = scratch_ / "logs" / ("err" + std::to_string(runs_));
    ++runs_;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argp[0], &actions, &attr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);

    ToolResult result;
    if (rc != 0) return result;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    result.output = slurp(out);
    result.errors = slurp(err);
    return result;
  }

  // Installs the build with `prefix`, under `destdir` when it is not empty;
  // returns the directory where the prefix's files landed.
  fs::path install(const std::string& prefix, const std::string& destdir) {
    std::map<std::string, std::string> env;
    if (!destdir.empty()) env["DESTDIR"] = destdir;
    const ToolResult result =
        run_tool({"cmake", "--install", build_dir().string(), "--prefix", prefix}, env);
    EXPECT_EQ(result.exit_code, 0) << result.output << result.errors;
    return destdir.empty() ? fs::path(prefix) : fs::path(destdir + prefix);
  }

  fs::path scratch_;
  int runs_ = 0;
};

TEST_F(InstallTest, PutsTheProgramAndItsManualPageUnderThePrefix) {
  const fs::path source_page = fs::path(VOIDSCAN_SOURCE_DIR) / "docs" / "voidscan.1";
  ASSERT_TRUE(fs::exists(source_page));
  struct Case {
    const char* label;
    std::string prefix;
    std::string destdir;  // empty: installed straight into the prefix
  } cases[] = {
      {"prefix", (scratch_ / "prefix").string(), ""},
      {"DESTDIR", "/opt/voidscan", (scratch_ / "stage").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path root = install(c.prefix, c.destdir);
    const fs::path program = root / "bin" / "voidscan";
    const fs::path page = root / "share" / "man" / "man1" / "voidscan.1";
    EXPECT_EQ(access(program.c_str(), X_OK), 0) << program;
    ASSERT_TRUE(fs::exists(page)) << page
                                  << " (was the build configured before docs/voidscan.1 existed?)";
    EXPECT_EQ(slurp(page), slurp(source_page));

    // The installed copy is a working program: without a switch it shows the
    // help screen and ends with 0, touching nothing of the drive.
    const fs::path drive = scratch_ / ("drive-" + std::string(c.label));
    fs::create_directory(drive);
    const ToolResult help = run_tool({program.string()}, {{"VOIDSCAN_DRIVE", drive.string()}});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.output.find("SYNTAX:"), std::string::npos) << help.output;
    EXPECT_TRUE(fs::is_empty(drive));

    // voidscan-paths lands beside it, with its own page.
    const fs::path paths = root / "bin" / "voidscan-paths";
    const fs::path paths_page = root / "share" / "man" / "man1" / "voidscan-paths.1";
    EXPECT_EQ(access(paths.c_str(), X_OK), 0) << paths;
    EXPECT_EQ(slurp(paths_page),
              slurp(fs::path(VOIDSCAN_SOURCE_DIR) / "docs" / "voidscan-paths.1"));
    const ToolResult version =
        run_tool({paths.string(), "--version"}, {{"VOIDSCAN_DRIVE", drive.string()}});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.output.rfind("voidscan-paths (VOIDSCAN) ", 0), 0u) << version.output;
  }
}

// Source paths are recorded relative to the project: the program holds no
// path of the machine it was built on, and so its fatal-error locations do
// not depend on where it was built.
TEST(BuildTest, TheProgramHoldsNoPathOfTheBuildMachine) {
  if (VOIDSCAN_SANITIZED)
    GTEST_SKIP() << "the sanitizers record the source paths of their own checks";
  const std::string program = slurp(VOIDSCAN_EXE);
  ASSERT_FALSE(program.empty());
  for (const std::string& path : {std::string(VOIDSCAN_SOURCE_DIR), build_dir().string()}) {
    EXPECT_EQ(program.find(path), std::string::npos) << path;
  }
}

TEST_F(InstallTest, ManualPageRendersWithoutWarningsAndHasEverySection) {
  if (!on_path("man")) GTEST_SKIP() << "man is not installed; the manual page was not rendered";
  const fs::path pages = install((scratch_ / "prefix").string(), "") / "share" / "man" / "man1";
  const struct {
    const char* page;
    std::vector<std::string> headings;
  } cases[] = {
      {"voidscan.1",
       {"NAME", "SYNOPSIS", "DESCRIPTION", "THE DRIVE", "FILES", "PROTECTION LIST", "INTERACTIVE",
        "ENVIRONMENT", "EXIT STATUS", "ERRORS", "EXAMPLES", "SAFETY", "CAVEATS", "SEE ALSO"}},
      {"voidscan-paths.1",
       {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "THE DRIVE", "EXIT STATUS", "EXAMPLES",
        "CAVEATS", "SEE ALSO"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    const fs::path page = pages / c.page;
    ASSERT_TRUE(fs::exists(page)) << page;

    const ToolResult shown =
        run_tool({"man", "--warnings", "-l", page.string()}, {{"MANWIDTH", "80"}});
    EXPECT_EQ(shown.exit_code, 0);
    EXPECT_EQ(shown.errors, "");
    for (const std::string& heading : c.headings) {
      EXPECT_NE(shown.output.find("\n" + heading + "\n"), std::string::npos) << heading;
    }
    // The page is laid out for 80 columns: no rendered line is wider.
    std::istringstream lines(shown.output);
    std::string line;
    while (std::getline(lines, line)) {
      size_t columns = 0;
      for (unsigned char byte : line) columns += (byte & 0xC0) != 0x80;  // UTF-8 lead bytes
      EXPECT_LE(columns, 80u) << line;
    }
  }
}

}  // namespace
}  // namespace voidscan::testing
