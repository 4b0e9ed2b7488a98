// The test builds check every Core_* call of the front-end for the thread it runs on.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "config/core_params.h"
#include "config/core_thread.h"

namespace {

#ifdef QV_CORE_THREAD_CHECK
// Two Core_* calls of the front-end (Core_Mapping_Joystick, Core_Set_State_Joystick).
void front_end_core_calls() {
    CORE_PARAM_IN in;
    std::memset(&in, 0, sizeof in);
    in.JOYSTICK_ON = 1;
    restore_joystick_state(&in);
}
#endif

TEST(CoreThreadDeathTest, CallOffTheCoresThreadStopsTheProgram) {
#ifndef QV_CORE_THREAD_CHECK
    GTEST_SKIP() << "checked in the test builds only";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The first call makes its thread the core's; another thread's call stops the program.
    EXPECT_DEATH(
        {
            front_end_core_calls();
            std::thread(front_end_core_calls).join();
        },
        "core thread check: Core_Mapping_Joystick called on thread [0-9]+, the core's thread is [0-9]+");
    // Taken over (the program's end, the main thread held for good): the old thread's next call
    // stops the program, the new one's do not.
    EXPECT_DEATH(
        {
            front_end_core_calls();
            std::thread([] {
                core_thread_take_over();
                front_end_core_calls();
            }).join();
            front_end_core_calls();
        },
        "core thread check: Core_Mapping_Joystick called on thread");
    front_end_core_calls();
    front_end_core_calls();
#endif
}

}  // namespace
