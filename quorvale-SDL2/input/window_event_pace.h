// Key events of the window system handed to SDL's event code a bounded number at a time.
// SDL's X11 code looks through the whole of Xlib's event queue for every key-up it takes (its
// auto-repeat guess), so a queue of n key events costs n * n: a flood of them (a tool that sends
// keys as fast as they go) would hold the main loop for minutes. While the window system's queue
// holds kWindowQueueBound events, the key events read behind them wait here, in order, and go
// back to the head of that queue at most kWindowQueueBound at a time, before SDL takes it: what
// SDL looks through stays within the bound, whatever the flood, and every event goes in order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>

constexpr size_t kWindowQueueBound = 256;

template <typename Event>
class WindowEventPace {
public:
    // An event read from the window system, with `queued` events in its queue: true, it joins
    // the queue; false, it waits here behind the events that wait already.
    bool admit(const Event& e, size_t queued) {
        if (held_.empty() && queued < kWindowQueueBound) return true;
        held_.push_back(e);
        return false;
    }

    // Right before SDL takes the window system's queue (which then holds no event read before
    // the ones waiting here): the oldest waiting events, at most kWindowQueueBound, each put at
    // the queue's head by put_back, so the newest of them first. The number handed back.
    template <typename PutBack>
    size_t hand_back(PutBack put_back) {
        const size_t n = std::min(held_.size(), kWindowQueueBound);
        for (size_t i = n; i-- > 0;) put_back(held_[i]);
        held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(n));
        return n;
    }

    size_t held() const { return held_.size(); }

private:
    std::deque<Event> held_;
};
