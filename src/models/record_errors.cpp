/*
 * Collects reading errors per thread without passing a collector through the readers. Live scopes
 * form a chain through outer_, and current_scope points at the innermost, which alone receives
 * notes. With no scope, notes are dropped.
 */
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

// Scopes must end in reverse order on their own thread. Notes not taken by then are lost, not
// handed to the outer scope.
RecordErrorScope::~RecordErrorScope() { current_scope = outer_; }

// Leaves unread_sessions_ in place; take_notes empties both.
std::vector<std::string> RecordErrorScope::take() { return std::exchange(errors_, {}); }

RecordNotes RecordErrorScope::take_notes() {
    return {std::exchange(errors_, {}), std::exchange(unread_sessions_, {})};
}

void note_taken(RecordNotes notes) {
    if (current_scope == nullptr) return;
    for (std::string& error : notes.errors) current_scope->errors_.push_back(std::move(error));
    for (std::string& thread : notes.unread_sessions)
        current_scope->unread_sessions_.push_back(std::move(thread));
}

void note_record_error(std::string message) {
    if (current_scope != nullptr) current_scope->errors_.push_back(std::move(message));
}

void note_session_error(std::string thread_id, std::string message) {
    if (current_scope == nullptr) return;
    current_scope->errors_.push_back(std::move(message));
    current_scope->unread_sessions_.push_back(std::move(thread_id));
}

std::vector<std::string> unread_sessions() {
    return current_scope != nullptr ? current_scope->unread_sessions_ : std::vector<std::string>{};
}

}  // namespace wendlow::models
