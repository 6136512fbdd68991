#pragma once
// Timing marks for the picker's benchmark: when WENDLOW_PICK_TRACE names a
// file, every key read and every screen drawn is appended to it with the
// monotonic clock in microseconds, so that a driver on the other side of the
// pseudo-terminal can tell when the list for its last key was on screen.
// Without the variable nothing is written.

#include <chrono>
#include <cstdint>
#include <cstdio>

namespace wendlow::pick {

class PickerTrace {
public:
    PickerTrace();
    ~PickerTrace();
    PickerTrace(const PickerTrace&) = delete;
    PickerTrace& operator=(const PickerTrace&) = delete;

    // "key <microseconds>"
    void key();
    // "draw <microseconds> <generation on screen> <newest generation> <process processor microseconds>"
    void drawn(std::uint64_t shown, std::uint64_t newest);
    // "view <microseconds>": a screen of the conversation view drawn
    void view_drawn();
    // "answer <microseconds> <generation> <search wall microseconds> <search processor microseconds>"
    void answered(std::uint64_t generation, std::chrono::microseconds wall, std::chrono::microseconds cpu);

private:
    std::FILE* file_ = nullptr;
};

}  // namespace wendlow::pick
