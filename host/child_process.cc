/*
 * Spawns a program directly, without a shell or a PATH search, and blocks until it ends. SIGINT
 * and SIGQUIT are ignored process-wide from before the spawn until after the wait, then restored
 * whether or not the start succeeded.
 */
#include "host/child_process.h"

#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace voidscan {

ChildOutcome run_child(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<std::string> words;
  words.reserve(arguments.size() + 1);
  words.push_back(program);
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers lead into words, so it is filled completely first and must stay unchanged until
  // the spawn.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction old_int {
  }, old_quit{};
  ::sigaction(SIGINT, &ignore, &old_int);
  ::sigaction(SIGQUIT, &ignore, &old_quit);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  // Ignored signals stay ignored across exec; without this reset the child would inherit SIG_IGN.
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  // posix_spawn reports a failed exec itself, so a missing or unusable
  // program is told apart from one that ran and failed.
  pid_t child = 0;
  ChildOutcome outcome;
  outcome.start_error =
      ::posix_spawn(&child, program.c_str(), nullptr, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  int status = 0;
  if (outcome.start_error == 0) {
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A child that catches SIGINT and exits normally, even with status 130, does not count.
    outcome.interrupted = WIFSIGNALED(status) && WTERMSIG(status) == SIGINT;
  }
  ::sigaction(SIGINT, &old_int, nullptr);
  ::sigaction(SIGQUIT, &old_quit, nullptr);
  return outcome;
}

}  // namespace voidscan
