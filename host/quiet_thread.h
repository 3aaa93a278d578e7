// Threads of the program's own that take no signal: every signal stays with
// the main thread, whose handlers look after the terminal and the run.
#pragma once

#include <functional>
#include <thread>

namespace voidscan {

// Starts `body` on a new thread with every signal blocked; false (and
// `thread` left as it was) when no thread could be started.
bool start_quiet_thread(std::thread& thread, std::function<void()> body);

}  // namespace voidscan
