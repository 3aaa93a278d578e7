/*
 * Runs a child process with its standard streams on pipes and gathers what it writes and how it
 * ended. The input is written and closed first, then output is read until its end or the time
 * limit, then the rest of the errors, and last the child is reaped. If a pipe cannot be made or
 * the spawn fails, the result keeps its defaults, an exit code of -1 with signal 0.
 */
#include "testsupport/program_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

extern char** environ;

namespace voidscan::testing {

namespace {

std::vector<std::string> merged_environment(const ProgramRun& run) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool dropped = run.environment.count(name) > 0;
    for (const std::string& u : run.unset) dropped = dropped || u == name;
    if (!dropped) env.push_back(entry);
  }
  // Added after the dropping, so a name in both `unset` and `environment` ends up set.
  for (const auto& [name, value] : run.environment) env.push_back(name + "=" + value);
  return env;
}

}  // namespace

ProgramResult run_program(const ProgramRun& run, int timeout_seconds) {
  ProgramResult result;
  int out_pipe[2];
  int in_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  // Close-on-exec keeps the pipe ends themselves out of the child, which gets just the copies that
  // dup2 makes on 0, 1 and 2; with a write end of its own input still open it would never see that
  // input end.
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return result;
  if (run.capture_errors && pipe2(err_pipe, O_CLOEXEC) != 0) return result;
  if (run.input && pipe2(in_pipe, O_CLOEXEC) != 0) return result;

  const std::vector<std::string> env = merged_environment(run);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  std::vector<std::string> args = run.launcher;
  args.push_back(run.program.empty() ? std::string(VOIDSCAN_EXE) : run.program);
  args.insert(args.end(), run.arguments.begin(), run.arguments.end());
  std::vector<char*> argv;
  // Taken once `args` is complete: adding to it later could move the strings and leave these
  // pointers dangling.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (run.input) {
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  if (run.capture_errors) posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  if (!run.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, run.cwd.c_str());
  // A new session: the program has no controlling terminal, as under CI.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  const int rc = run.launcher.empty()
                     ? posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data())
                     : posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // While this process held a write end, reading the pipe would never reach its end.
  close(out_pipe[1]);
  if (run.capture_errors) close(err_pipe[1]);
  if (run.input) close(in_pipe[0]);
  if (rc != 0) {
    close(out_pipe[0]);
    if (run.capture_errors) close(err_pipe[0]);
    if (run.input) close(in_pipe[1]);
    return result;
  }
  if (run.input) {
    // Small inputs fit the pipe; the program reads them as it goes.
    const std::string& bytes = *run.input;
    size_t done = 0;
    // A program that exits without reading its input then makes write fail, which ends the loop,
    // instead of killing the test process.
    signal(SIGPIPE, SIG_IGN);
    while (done < bytes.size()) {
      const ssize_t n = write(in_pipe[1], bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    close(in_pipe[1]);
  }

  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  char buffer[65536];
  // Standard output ends the wait; standard error is read alongside, so
  // that neither pipe can fill up and stall the program.
  bool errors_open = run.capture_errors;
  for (;;) {
    // poll skips a descriptor of -1 and leaves its revents 0, so standard error drops out once it
    // has ended.
    pollfd p[2] = {{out_pipe[0], POLLIN, 0}, {errors_open ? err_pipe[0] : -1, POLLIN, 0}};
    // Waking after a second at the latest lets the time limit be checked even when the program
    // writes nothing.
    const int ready = poll(p, 2, 1000);
    if (ready > 0 && p[1].revents != 0) {
      const ssize_t n = read(err_pipe[0], buffer, sizeof buffer);
      if (n <= 0)
        errors_open = false;
      else
        result.errors.append(buffer, static_cast<size_t>(n));
    }
    if (ready > 0 && p[0].revents != 0) {
      const ssize_t n = read(out_pipe[0], buffer, sizeof buffer);
      if (n <= 0) break;
      result.output.append(buffer, static_cast<size_t>(n));
    }
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Whole seconds are compared: with a limit of 120, a difference of 121 is the first that
    // kills.
    if (now.tv_sec - start.tv_sec > timeout_seconds) {
      kill(pid, SIGKILL);
      break;
    }
  }
  close(out_pipe[0]);
  if (run.capture_errors) {
    // What is left of standard error once the program has closed its output.
    for (;;) {
      pollfd p{err_pipe[0], POLLIN, 0};
      if (!errors_open || poll(&p, 1, 5000) <= 0) break;
      const ssize_t n = read(err_pipe[0], buffer, sizeof buffer);
      if (n <= 0) break;
      result.errors.append(buffer, static_cast<size_t>(n));
    }
    close(err_pipe[0]);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

}  // namespace voidscan::testing
