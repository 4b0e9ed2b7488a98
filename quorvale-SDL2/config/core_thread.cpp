// The core's thread, checked in the test builds.
#include "config/core_thread.h"

#ifdef QV_CORE_THREAD_CHECK
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <unistd.h>

#include "config/logging.h"

namespace {
std::atomic<pthread_t> s_core_thread{0};
std::atomic<pid_t> s_core_tid{0};
}  // namespace

void core_thread_check(const char* call) {
    const pthread_t self = pthread_self();
    pthread_t owner = s_core_thread.load(std::memory_order_relaxed);
    if (pthread_equal(owner, self)) return;
    if (owner == 0 && s_core_thread.compare_exchange_strong(owner, self)) {
        s_core_tid = gettid();
        return;
    }
    char line[256];
    const int n = snprintf(line, sizeof line, "core thread check: %s called on thread %d, the core's thread is %d\n",
                           call, static_cast<int>(gettid()), static_cast<int>(s_core_tid.load()));
    // Said without waiting (the terminal or pipe may be full), in the log file too.
    if (n > 0) {
        log_terminal().write_line(line, static_cast<size_t>(n));
        if (Logger::log_file && write(fileno(Logger::log_file), line, static_cast<size_t>(n)) < 0) {
            // the terminal has it, or nothing can
        }
    }
    abort();
}

void core_thread_take_over() {
    s_core_thread = pthread_self();
    s_core_tid = gettid();
}
#endif
