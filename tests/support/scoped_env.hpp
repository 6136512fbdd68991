#pragma once
// One environment variable of the test process set (or removed) for the
// length of a scope, and put back as it was afterwards, also when an
// assertion ends the test early.

#include <stdlib.h>

#include <optional>
#include <string>
#include <utility>

namespace wendlow::testing {

class ScopedEnv {
public:
    // Sets `name` to `value`, or removes it when `value` is nullopt.
    ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
        if (const char* old = ::getenv(name_.c_str())) saved_ = old;
        apply(value);
    }
    ScopedEnv(std::string name, const char* value)
        : ScopedEnv(std::move(name), value ? std::optional<std::string>(value) : std::nullopt) {}

    // Restores the value the variable had before, or its absence.
    ~ScopedEnv() { apply(saved_); }

    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void apply(const std::optional<std::string>& value) const {
        if (value) {
            ::setenv(name_.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }

    std::string name_;
    std::optional<std::string> saved_;
};

}  // namespace wendlow::testing
