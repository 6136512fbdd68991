/*
 * Turns the contents of an index into lists of strings, so that a test can compare two indexes
 * with a plain equality check and see the differing rows when it fails. Rows and searches are put
 * in a fixed order, which keeps the order of insertion out of the comparison. The term index check
 * works on a single store instead, setting its counts against those that FTS5 reports.
 */
#pragma once
// What an index holds, in forms two indexes can be compared by: its rows
// without their ids, its file records and full-text vocabulary, the results
// of a set of searches, and its term index checked against FTS5 itself.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "search/session_search.hpp"
#include "store/term_index.hpp"
#include "store/thread_store.hpp"

namespace wendlow::testing {

using wendlow::sqlite::Database;
using wendlow::sqlite::Statement;
using wendlow::store::ThreadStore;

// Joins the columns of each row with "|" and writes NULL for a null column, so null and empty text
// stay distinct: an empty middle column gives "a||b".
inline std::vector<std::string> rows_of(Database& db, const std::string& sql) {
    Statement query(db, sql);
    std::vector<std::string> rows;
    while (query.step()) {
        std::string row;
        for (int i = 0; i < query.column_count(); ++i)
            row += (i ? "|" : "") + (query.is_null(i) ? "NULL" : query.text(i));
        rows.push_back(std::move(row));
    }
    return rows;
}

// Seventeen significant digits tell any two different doubles apart, so even a change in the last
// bit of a score shows; 0.1 becomes 0.10000000000000001.
inline std::string exact(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

inline std::vector<std::string> search_picture(ThreadStore& store, const std::vector<std::string>& queries) {
    std::vector<std::string> picture;
    for (const auto& query : queries) {
        for (const auto& result : wendlow::search::search_sessions(store, query, 50)) {
            std::string line = query + ": " + result.result_id + " " + exact(result.score);
            for (const auto& term : result.matched_terms) line += " " + term;
            for (const auto& snippet : result.best_snippets)
                line += " [" + snippet.message_id + " " + snippet.snippet + "]";
            picture.push_back(line);
        }
    }
    // Results with equal scores may come in either order; sorting keeps that from counting as a
    // difference.
    std::sort(picture.begin(), picture.end());
    return picture;
}

// What an index holds, without its row ids.
inline std::vector<std::string> index_picture(ThreadStore& store) {
    Database& db = store.conn();
    std::vector<std::string> picture = rows_of(
        db,
        "SELECT doc_key, source, thread_id, message_id, path, line, timestamp, role, cwd, title, text, "
        "metadata_json FROM messages ORDER BY doc_key");
    for (auto& row : rows_of(db,
                             "SELECT source, path, size, mtime_ns, message_count FROM indexed_files ORDER BY "
                             "source, path"))
        picture.push_back("file " + row);
    // The row form of fts5vocab has one row for each term, with the number of rows holding it and
    // its total occurrences. It is created in temp, which keeps it out of the index file, and IF
    // NOT EXISTS allows a second picture over the same connection.
    db.exec("CREATE VIRTUAL TABLE IF NOT EXISTS temp.vocab_row USING fts5vocab(main, messages_fts, row)");
    for (auto& row : rows_of(db, "SELECT term, doc, cnt FROM temp.vocab_row ORDER BY term"))
        picture.push_back("term " + row);
    return picture;
}

// Compares, for each term in the term index, the rows and counts stored there with those counted
// from the full-text table. The expectations are not fatal, so one run reports every term that
// differs.
inline void check_term_index(ThreadStore& store) {
    Database& db = store.conn();
    db.exec(
        "CREATE VIRTUAL TABLE IF NOT EXISTS temp.vocab_instance USING fts5vocab(main, messages_fts, "
        "instance)");
    EXPECT_TRUE(wendlow::store::term_index_is_current(db));
    std::vector<std::string> terms;
    for (auto& row : rows_of(db, "SELECT term FROM term_index_terms")) terms.push_back(row);
    for (const std::string& term : terms) {
        std::vector<std::string> from_index;
        // The lists are compared in order, so the cursor has to return rows by ascending id, as
        // the query below does.
        wendlow::store::TermRowCursor cursor(db, term);
        wendlow::store::TermRow row;
        while (cursor.next(row))
            from_index.push_back(std::to_string(row.id) + "|" + std::to_string(row.count));
        // The instance form has one row for each occurrence, so grouping by doc counts them: a
        // term found three times in row 7 gives "7|3".
        Statement fts(
            db, "SELECT doc, count(*) FROM temp.vocab_instance WHERE term = ?1 GROUP BY doc ORDER BY doc");
        fts.bind(1, term);
        std::vector<std::string> from_fts;
        while (fts.step())
            from_fts.push_back(std::to_string(fts.integer(0)) + "|" + std::to_string(fts.integer(1)));
        EXPECT_EQ(from_index, from_fts) << term;
    }
}

}  // namespace wendlow::testing
