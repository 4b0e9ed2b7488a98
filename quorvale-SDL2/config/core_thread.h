// The core's thread: every Core_* call runs on the thread that runs the ticks (the main thread),
// but for the program's end, which may take the core over from a main thread held for good in a
// script. The test builds (QV_CORE_THREAD_CHECK) check every Core_* call of the front-end: one
// made on another thread stops the program, naming the call and both threads.
#pragma once

#ifdef QV_CORE_THREAD_CHECK
// The first call sets the core's thread.
void core_thread_check(const char* call);
// The calling thread becomes the core's thread.
void core_thread_take_over();
#else
inline void core_thread_check(const char*) {}
inline void core_thread_take_over() {}
#endif
