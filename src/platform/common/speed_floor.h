#pragma once
// The HTTP clients' speed floor (HttpClient::MinBytesPerSecond over
// SlowWindowMs), shared by the backends.
#include <chrono>
#include <cstdint>
#include <deque>

namespace torvane::platform {

// The body must bring at least `minPerSecond` bytes a second on average over
// any window of `windowMs`. Samples of the byte count are kept about a tenth
// of a window apart; 0 in either number switches the floor off.
template <typename Clock>
class SpeedFloor {
public:
    SpeedFloor(int minPerSecond, int windowMs, typename Clock::time_point start)
        : min_(minPerSecond), window_(std::chrono::milliseconds(windowMs)) {
        if (On()) samples_.push_back({start, 0});
    }
    bool On() const { return min_ > 0 && window_.count() > 0; }

    // False once the last window brought too little; `received` counts the
    // body's bytes from the start.
    bool Holds(typename Clock::time_point now, std::uint64_t received) {
        if (!On()) return true;
        if (now - samples_.back().at >= window_ / 10) samples_.push_back({now, received});
        // The oldest sample kept is the newest one at least a window old.
        while (samples_.size() > 1 && now - samples_[1].at >= window_) samples_.pop_front();
        const Sample& from = samples_.front();
        const auto span = now - from.at;
        if (span < window_) return true;
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(span).count();
        return (received - from.bytes) * 1000 >= static_cast<std::uint64_t>(min_) * static_cast<std::uint64_t>(ms);
    }

private:
    struct Sample {
        typename Clock::time_point at;
        std::uint64_t bytes;
    };
    int min_;
    typename Clock::duration window_;
    std::deque<Sample> samples_;
};

} // namespace torvane::platform
