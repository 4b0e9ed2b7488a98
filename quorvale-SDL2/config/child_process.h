// Programs the front-end starts (the file dialogs, a script's os.execute and io.popen): each in a
// process group of its own, with the signals a new program expects; waited for while the caller
// looks at the program's stop; ended, group and all, when the caller stops or the program ends.
#pragma once

#include <functional>
#include <spawn.h>
#include <sys/types.h>

// How often a wait asks whether to go on.
constexpr int kChildLookMs = 50;

// Starts path (looked up on PATH when it holds no '/') with argv in a new process group, the
// file actions fa (may be null) applied; its group is remembered until it is empty. -1, errno
// set, when it cannot start.
pid_t child_start(const char* path, const char* const* argv, const posix_spawn_file_actions_t* fa);

// Waits for the child pid (started by child_start) to end; *status as waitpid gives it. go_on is
// asked every kChildLookMs and after every signal: when it answers false, the child's group
// ends (child_end_group) and the answer is false.
bool child_wait(pid_t pid, int* status, const std::function<bool()>& go_on);

// The child's group ends: SIGTERM (and SIGCONT, for one stopped), SIGKILL to what is left after
// 200 ms; the child is reaped.
void child_end_group(pid_t pid);

// The program ends: every group child_start made that still has a process ends as above. Any
// thread.
void child_end_all();
