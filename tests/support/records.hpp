#pragma once
// Records as a reader hands them out, and their fields compared with a table
// of expected rows, one row per record, so that a test reads like the data.
//
//   EXPECT_TRUE(records_match(records, {"thread_id", "line", "title"},
//                             {{"S", 2, "p"},
//                              {"S", 5, any}}));  // `any`: not checked here

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "models/message_sink.hpp"
#include "models/thread_message.hpp"

namespace wendlow::testing {

// Every record a reader hands out for one file.
template <typename Reader>
std::vector<models::ThreadMessage> collect(Reader reader, const std::string& path) {
    std::vector<models::ThreadMessage> out;
    reader(path, [&](models::ThreadMessage&& m) {
        out.push_back(std::move(m));
        return true;
    });
    return out;
}

// A cell that a row leaves unchecked.
struct AnyValue {};
inline constexpr AnyValue any{};

// One expected field value, as text (a line number as its decimal digits).
struct Cell {
    std::optional<std::string> value;
    Cell(const char* text) : value(text) {}
    Cell(std::string text) : value(std::move(text)) {}
    Cell(int number) : value(std::to_string(number)) {}
    Cell(std::int64_t number) : value(std::to_string(number)) {}
    Cell(AnyValue) {}
};
using Row = std::vector<Cell>;

// The text field `field` of `m` ("line" as its digits). Metadata is JSON and
// is compared as JSON elsewhere. Throws std::invalid_argument for other names.
inline std::string record_field(const models::ThreadMessage& m, const std::string& field) {
    if (field == "source") return m.source;
    if (field == "thread_id") return m.thread_id;
    if (field == "message_id") return m.message_id;
    if (field == "path") return m.path;
    if (field == "line") return std::to_string(m.line);
    if (field == "timestamp") return m.timestamp;
    if (field == "role") return m.role;
    if (field == "cwd") return m.cwd;
    if (field == "title") return m.title;
    if (field == "text") return m.text;
    throw std::invalid_argument("no record field named " + field);
}

// Success when there are as many records as rows and every checked cell
// equals its record's field; otherwise every difference, one per line.
inline ::testing::AssertionResult records_match(const std::vector<models::ThreadMessage>& records,
                                                const std::vector<std::string>& fields,
                                                const std::vector<Row>& rows) {
    std::ostringstream differences;
    if (records.size() != rows.size()) {
        differences << "\n  " << records.size() << " record(s) where the table has " << rows.size();
    }
    for (std::size_t r = 0; r < rows.size() && r < records.size(); ++r) {
        if (rows[r].size() != fields.size()) {
            differences << "\n  row " << r << " has " << rows[r].size() << " cell(s) for " << fields.size()
                        << " field(s)";
            continue;
        }
        for (std::size_t f = 0; f < fields.size(); ++f) {
            if (!rows[r][f].value) continue;
            const std::string actual = record_field(records[r], fields[f]);
            if (actual != *rows[r][f].value) {
                differences << "\n  record " << r << " " << fields[f] << ": expected \"" << *rows[r][f].value
                            << "\", got \"" << actual << "\"";
            }
        }
    }
    const std::string text = differences.str();
    if (text.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "records differ from the table:" << text;
}

}  // namespace wendlow::testing
