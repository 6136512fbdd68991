/*
 * Appends one text line per event to the file that the environment names. The constructor either
 * opens that file or leaves the pointer null, and each mark returns at once when it is null, so
 * untraced runs read no clock. Each line is flushed as it is written, so another process can read
 * it without waiting for a buffer to fill.
 */
#include "pick/picker_trace.hpp"

#include <time.h>

#include <cstdlib>

namespace wendlow::pick {

namespace {

long long monotonic_micros() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Seconds are widened before the multiplication; 2 s and 5,000,000 ns give 2005000.
    return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

}  // namespace

PickerTrace::PickerTrace() {
    const char* path = std::getenv("WENDLOW_PICK_TRACE");
    // Append mode keeps the marks of earlier runs, and `e` closes the descriptor on exec. A failed
    // open returns null, which simply turns tracing off.
    if (path != nullptr && *path != '\0') file_ = std::fopen(path, "ae");
}

PickerTrace::~PickerTrace() {
    if (file_ != nullptr) std::fclose(file_);
}

void PickerTrace::key() {
    if (file_ == nullptr) return;
    std::fprintf(file_, "key %lld\n", monotonic_micros());
    std::fflush(file_);
}

void PickerTrace::drawn(std::uint64_t shown, std::uint64_t newest) {
    if (file_ == nullptr) return;
    timespec cpu{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    std::fprintf(file_, "draw %lld %llu %llu %lld\n", monotonic_micros(), static_cast<unsigned long long>(shown),
                 static_cast<unsigned long long>(newest),
                 static_cast<long long>(cpu.tv_sec) * 1000000 + cpu.tv_nsec / 1000);
    std::fflush(file_);
}

void PickerTrace::view_drawn() {
    if (file_ == nullptr) return;
    std::fprintf(file_, "view %lld\n", monotonic_micros());
    std::fflush(file_);
}

void PickerTrace::answered(std::uint64_t generation, std::chrono::microseconds wall,
                           std::chrono::microseconds cpu) {
    if (file_ == nullptr) return;
    std::fprintf(file_, "answer %lld %llu %lld %lld\n", monotonic_micros(),
                 static_cast<unsigned long long>(generation), static_cast<long long>(wall.count()),
                 static_cast<long long>(cpu.count()));
    std::fflush(file_);
}

}  // namespace wendlow::pick
