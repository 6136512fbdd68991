#include <string>
#include <utility>
#include <vector>

#include "models/message_sink.hpp"

namespace wendlow::models {
namespace {

// Each thread reads its own files (the picker refreshes on a thread of its own).
thread_local RecordErrorScope* current_scope = nullptr;

}  // namespace

RecordErrorScope::RecordErrorScope() : outer_(current_scope) { current_scope = this; }

RecordErrorScope::~RecordErrorScope() { current_scope = outer_; }

std::vector<std::string> RecordErrorScope::take() { return std::exchange(errors_, {}); }

void note_record_error(std::string message) {
    if (current_scope != nullptr) current_scope->errors_.push_back(std::move(message));
}

}  // namespace wendlow::models
