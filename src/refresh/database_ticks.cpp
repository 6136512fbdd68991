#include "refresh/database_ticks.hpp"

#include <sqlite3.h>

namespace wendlow::refresh {

namespace {

// About a millisecond of work between calls: often enough for a clock shown
// to the second, rare enough to cost nothing measurable.
constexpr int STEPS_PER_TICK = 20000;

int call_tick(void* tick) {
    (*static_cast<const std::function<void()>*>(tick))();
    return 0;  // never interrupts the statement
}

}  // namespace

DatabaseTicks::DatabaseTicks(sqlite::Database& db, const std::function<void()>& tick)
    : db_(db), installed_(static_cast<bool>(tick)) {
    if (installed_)
        sqlite3_progress_handler(db_.handle(), STEPS_PER_TICK, call_tick,
                                 const_cast<std::function<void()>*>(&tick));
}

DatabaseTicks::~DatabaseTicks() {
    if (installed_) sqlite3_progress_handler(db_.handle(), 0, nullptr, nullptr);
}

}  // namespace wendlow::refresh
