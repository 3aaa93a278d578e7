/*
 * Runs a program inside a tmux server of its own, so that a test can type to it, read its screen
 * and check the state it leaves the terminal in. The constructor builds one shell script that runs
 * the command, saves the cursor, the stty settings and the exit status in state_dir_, and then
 * becomes an interactive bash. Typing and screen reads each start a tmux client through tmux(),
 * and waiting is done by polling. The exit file appears last, so stty_after and cursor_after are
 * to be called once wait_exit has returned a status.
 */
#include "testsupport/tmux_session.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace voidscan::testing {

namespace {

constexpr std::chrono::milliseconds kPollInterval{20};

// Inside single quotes the shell treats only the quote itself as special, so each one closes the
// string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shell_quote(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

// Runs `argv` without a shell and returns its standard output. TMUX is
// cleared so that a test run from inside tmux still gets a server of its own.
std::string run(const std::vector<std::string>& argv, int* status) {
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "TMUX=", 5) != 0 && std::strncmp(*e, "TMUX_PANE=", 10) != 0) {
      env_strings.emplace_back(*e);
    }
  }
  // Pointers are taken only once env_strings is complete, because a growing vector moves its
  // strings and would leave earlier pointers dangling. The same holds for args below.
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> args_p;
  for (auto& s : args) args_p.push_back(s.data());
  args_p.push_back(nullptr);

  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child keeps the pipe only as its standard output; both original descriptors are closed in
  // it.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args_p[0], &actions, nullptr, args_p.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to drop its write end before reading, or the read loop would never see end of
  // file.
  close(out[1]);
  std::string text;
  if (rc == 0) {
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, n);
  }
  close(out[0]);
  int wstatus = -1;
  // The child is waited for only after its output has been drained, so it cannot block on a full
  // pipe. The status is -1 when it did not start or was ended by a signal.
  if (rc == 0) waitpid(pid, &wstatus, 0);
  if (status != nullptr) *status = rc == 0 && WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  return text;
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

void trim_right(std::string& s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
}

pid_t parent_of(pid_t pid) {
  // Other tests' processes come and go while /proc is scanned; one that ends
  // between the open and the read fails the read with ESRCH, which a stream
  // iterator would throw. Such a process is simply not the one looked for.
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buffer[1024];
  const ssize_t got = read(fd, buffer, sizeof buffer);
  close(fd);
  if (got <= 0) return 0;
  const std::string content(buffer, static_cast<size_t>(got));
  // The command name in parentheses may hold blanks; the fields follow the
  // last ')': state, then the parent.
  const size_t close = content.rfind(')');
  if (close == std::string::npos) return 0;
  // For "12 (a b) S 7 ..." the text after the last ')' is " S 7 ...", which gives state S and
  // parent 7.
  std::istringstream fields(content.substr(close + 1));
  std::string state;
  pid_t parent = 0;
  fields >> state >> parent;
  return parent;
}

// The condition is tested before the clock, so it runs at least once even with a zero deadline,
// and once more after the last sleep.
template <typename Done>
bool poll_until(std::chrono::milliseconds deadline, Done done) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

}  // namespace

std::string TmuxSession::unavailable_reason() {
  // The static makes the probe run once per process; later calls return the stored text, which is
  // empty when sessions can be made.
  static const std::string reason = [] {
    int status = -1;
    run({"tmux", "-V"}, &status);
    if (status != 0) return std::string("tmux is not installed");
    // tmux gives each pane a pseudo-terminal; a container without /dev/ptmx
    // or /dev/pts cannot have one.
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0)
      return "no pseudo-terminal can be made (" + std::string(std::strerror(errno)) + ")";
    std::string why;
    // The slave side can be opened only after grantpt and unlockpt have succeeded on the master.
    const char* name = grantpt(master) == 0 && unlockpt(master) == 0 ? ptsname(master) : nullptr;
    const int slave = name != nullptr ? open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    // The message is built before the descriptors are closed, since close may change errno.
    if (slave < 0)
      why = "no pseudo-terminal can be opened (" + std::string(std::strerror(errno)) + ")";
    if (slave >= 0) close(slave);
    close(master);
    return why;
  }();
  return reason;
}

bool TmuxSession::available() { return unavailable_reason().empty(); }

TmuxSession::TmuxSession(const TmuxOptions& options) : height_(options.height) {
  static std::atomic<int> counter{0};
  // The process id keeps parallel test processes apart, and the counter keeps apart the sessions
  // within one process.
  socket_ = "voidscan-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  char dir_template[] = "/tmp/voidscan-tmux-XXXXXX";
  if (mkdtemp(dir_template) == nullptr) throw std::runtime_error("mkdtemp failed");
  state_dir_ = dir_template;

  // The program runs in a non-interactive shell, which leaves the terminal as
  // the program left it, so that what is recorded right after it is the
  // program's doing; the interactive shell comes only afterwards.
  std::string script = "unset LC_ALL LC_CTYPE LANGUAGE;";
  // Unsetting comes before exporting, so a name given in both lists ends up with its value from
  // env. Names go into the script unquoted and must be valid shell names.
  for (const auto& name : options.unset) script += " unset " + name + ";";
  for (const auto& [name, value] : options.env) {
    script += " export " + name + "=" + shell_quote(value) + ";";
  }
  // If cd fails, the shell ends before the program starts and no exit file is written, so
  // wait_exit runs into its deadline.
  if (!options.cwd.empty()) script += " cd " + shell_quote(options.cwd) + " || exit 1;";
  script += " ";
  for (const auto& word : options.command) script += shell_quote(word) + " ";
  // The redirection is opened after the cd, so a relative stdin_file is looked up from
  // options.cwd.
  if (!options.stdin_file.empty()) script += "< " + shell_quote(options.stdin_file) + " ";
  // The status is written to a .part file and then renamed, so a poll finds either no exit file or
  // the whole number. $? is saved first because the commands after the program would overwrite it.
  const std::string exit_file = shell_quote(state_dir_ + "/exit");
  // Through $TMUX, tmux in the pane asks this server where the cursor is.
  script += "; status=$?; tmux display-message -p '#{cursor_y} #{cursor_x} #{cursor_flag}' > " +
            shell_quote(state_dir_ + "/cursor") + "; stty -a > " +
            shell_quote(state_dir_ + "/stty") + "; echo $status > " + exit_file + ".part && mv " +
            exit_file + ".part " + exit_file + ";";
  // exec keeps the shell's process id, so pane_pid_ stays right after the program has ended, and
  // the pane stays open for reading.
  script += " PS1=" + shell_quote(std::string(kPrompt)) +
            " HISTFILE=/dev/null exec bash --norc --noprofile -i";

  int status = -1;
  tmux({"new-session", "-d", "-s", "main", "-x", std::to_string(options.width), "-y",
        std::to_string(options.height), "bash", "--norc", "--noprofile", "-c", script},
       &status);
  if (status != 0) throw std::runtime_error("tmux new-session failed");
  pane_pid_ = std::atoi(tmux({"display-message", "-p", "-t", "main", "#{pane_pid}"}).c_str());
}

TmuxSession::~TmuxSession() {
  // The server goes first, so that the files are removed after the session that writes them. rmdir
  // needs an empty directory, which is why each file the script may leave is named.
  tmux({"kill-server"});
  for (const char* name : {"exit", "exit.part", "stty", "cursor"}) {
    std::remove((state_dir_ + "/" + name).c_str());
  }
  rmdir(state_dir_.c_str());
}

std::string TmuxSession::tmux(const std::vector<std::string>& arguments, int* status) {
  // -L picks this session's own socket, and -f /dev/null keeps the user's tmux configuration out
  // of the test.
  std::vector<std::string> argv = {"tmux", "-L", socket_, "-f", "/dev/null"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return run(argv, status);
}

std::vector<std::string> TmuxSession::rows() {
  std::vector<std::string> lines = split_lines(tmux({"capture-pane", "-p", "-t", "main"}));
  // Padding or cutting to height_ lets callers index any row of the screen; index 0 is row 1.
  lines.resize(height_);
  for (auto& line : lines) trim_right(line);
  return lines;
}

std::string TmuxSession::screen() {
  std::string text;
  int n = 1;
  for (const auto& row : rows()) text += std::to_string(n++) + "|" + row + "\n";
  return text;
}

// The text is looked for in one row at a time, so text that wraps onto the next row is not found.
bool TmuxSession::wait_for(std::string_view text, std::chrono::milliseconds deadline) {
  return wait_for(
      [text](const std::vector<std::string>& lines) {
        for (const auto& line : lines) {
          if (line.find(text) != std::string::npos) return true;
        }
        return false;
      },
      deadline);
}

bool TmuxSession::wait_for(const std::function<bool(const std::vector<std::string>&)>& predicate,
                           std::chrono::milliseconds deadline) {
  return poll_until(deadline, [&] { return predicate(rows()); });
}

void TmuxSession::send_text(std::string_view text) {
  // With -l tmux types the text literally: "Enter" arrives as five letters here, but as the key in
  // send_key.
  tmux({"send-keys", "-t", "main", "-l", std::string(text)});
}

void TmuxSession::send_key(std::string_view key_name) {
  tmux({"send-keys", "-t", "main", std::string(key_name)});
}

namespace {

// "row column visible" as tmux gives them, counted from 0.
TmuxSession::Cursor parse_cursor(const std::string& text) {
  std::istringstream in(text);
  TmuxSession::Cursor c;
  int visible = 0;
  // tmux's "0 4 1" becomes row 1, column 5, visible. Text that does not parse, such as that of a
  // missing file, leaves the defaults of Cursor.
  if (in >> c.row >> c.column >> visible) {
    ++c.row;
    ++c.column;
    c.visible = visible != 0;
  }
  return c;
}

}  // namespace

TmuxSession::Cursor TmuxSession::cursor() {
  return parse_cursor(
      tmux({"display-message", "-p", "-t", "main", "#{cursor_y} #{cursor_x} #{cursor_flag}"}));
}

std::string TmuxSession::display(std::string_view format) {
  std::string text = tmux({"display-message", "-p", "-t", "main", std::string(format)});
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

void TmuxSession::resize(int width, int height) {
  tmux({"resize-window", "-t", "main", "-x", std::to_string(width), "-y", std::to_string(height)});
  // rows() sizes its result by height_, so it has to follow the window.
  height_ = height;
}

bool TmuxSession::signal_program(int signal) {
  const pid_t pid = program_pid();
  // A pid of 0 means that no program was found, and kill would take it as the caller's own process
  // group.
  return pid > 0 && kill(pid, signal) == 0;
}

pid_t TmuxSession::program_pid() {
  // The program is the one child of the pane's shell while it runs.
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return 0;
  pid_t found = 0;
  while (dirent* entry = readdir(proc)) {
    // atoi gives 0 for entries such as "self", which the next test skips.
    const pid_t pid = std::atoi(entry->d_name);
    if (pid > 0 && parent_of(pid) == pane_pid_) {
      found = pid;
      break;
    }
  }
  closedir(proc);
  return found;
}

// A missing file reads as an empty string, which wait_exit takes to mean that the program has not
// finished.
std::string TmuxSession::read_state_file(const char* name) {
  std::ifstream in(state_dir_ + "/" + name);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::optional<int> TmuxSession::wait_exit(std::chrono::milliseconds deadline) {
  std::string text;
  if (!poll_until(deadline, [&] { return !(text = read_state_file("exit")).empty(); })) {
    return std::nullopt;
  }
  return std::atoi(text.c_str());
}

std::optional<int> TmuxSession::type_until_exit(std::string_view text, int attempts) {
  std::optional<int> status;
  for (int attempt = 0; attempt < attempts && !status; ++attempt) {
    send_text(text);
    status = wait_exit(std::chrono::milliseconds(1500));
  }
  return status;
}

std::string TmuxSession::stty_after() { return read_state_file("stty"); }

TmuxSession::Cursor TmuxSession::cursor_after() { return parse_cursor(read_state_file("cursor")); }

int TmuxSession::prompt_row(std::chrono::milliseconds deadline) {
  int row = 0;
  poll_until(deadline, [&] {
    const std::vector<std::string> lines = rows();
    for (size_t i = 0; i < lines.size(); ++i) {
      // rows() trims trailing blanks, so the prompt is compared without its last character, and
      // only at the start of a row. The topmost match wins; 0 means none appeared in time.
      if (lines[i].rfind(std::string(kPrompt.substr(0, kPrompt.size() - 1)), 0) == 0) {
        row = static_cast<int>(i) + 1;
        return true;
      }
    }
    return false;
  });
  return row;
}

std::string TmuxSession::check_terminal_usable() {
  std::string problems;
  std::istringstream words(stty_after());
  bool echo = false;
  bool icanon = false;
  std::string word;
  // stty writes a setting that is off with a leading '-', so comparing whole words tells "echo"
  // from "-echo" and from "echoe".
  while (words >> word) {
    if (word == "echo") echo = true;
    if (word == "icanon") icanon = true;
  }
  if (!echo) problems += "echo is off; ";
  if (!icanon) problems += "canonical input is off; ";
  if (!cursor_after().visible) problems += "the cursor is hidden; ";
  return problems;
}

}  // namespace voidscan::testing
