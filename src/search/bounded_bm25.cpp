// bounded_bm25: FTS5's bm25 that skips the rows that cannot reach the best
// `keep`; see the header for why.

#include "search/bounded_bm25.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "search/bm25_score.hpp"
#include "search/row_filter.hpp"
#include "sqlite/fts5_api.hpp"
#include "store/fts_row_length.hpp"

namespace wendlow::search {

namespace {

// Scores are compared with the bound only after this relative margin, far
// above the rounding of a few floating-point operations: a row is skipped only
// when its exact score is certainly below the lowest kept one.
constexpr double BOUND_MARGIN = 1e-9;

struct HitCount {
    std::int64_t hits = 0;
    std::int64_t enough = 0;  // from here on the idf is the floor anyway
};

int count_hit(const Fts5ExtensionApi*, Fts5Context*, void* user) {
    auto* count = static_cast<HitCount*>(user);
    count->hits += 1;
    return count->hits >= count->enough ? SQLITE_DONE : SQLITE_OK;
}

// The query-wide figures of bm25: the average row length and each phrase's idf.
// A phrase held by at least half the rows has idf ln(<= 1) <= 0, which bm25
// raises to 1e-6, so counting its rows stops there.
int prepare(const Fts5ExtensionApi* api, Fts5Context* fts, BoundedBm25& state) {
    sqlite3_int64 rows = 0;
    sqlite3_int64 tokens = 0;
    int rc = api->xRowCount(fts, &rows);
    if (rc == SQLITE_OK) rc = api->xColumnTotalSize(fts, -1, &tokens);
    if (rc != SQLITE_OK) return rc;
    state.average_length = static_cast<double>(tokens) / static_cast<double>(rows);
    const int phrases = api->xPhraseCount(fts);
    state.idf.assign(static_cast<std::size_t>(phrases), 0.0);
    state.frequency.assign(static_cast<std::size_t>(phrases), 0.0);
    state.column_floor.assign(static_cast<std::size_t>(std::max(0, api->xColumnCount(fts))), 0);
    const bool hits_known =
        state.known_hits != nullptr && state.known_hits->size() == static_cast<std::size_t>(phrases);
    for (int i = 0; i < phrases; ++i) {
        HitCount count{0, std::max<std::int64_t>(1, (rows + 1) / 2)};
        if (hits_known) {
            count.hits = (*state.known_hits)[static_cast<std::size_t>(i)];
        } else {
            rc = api->xQueryPhrase(fts, i, &count, count_hit);
            if (rc != SQLITE_OK) return rc;
        }
        state.idf[static_cast<std::size_t>(i)] =
            bm25_idf(static_cast<double>(rows), static_cast<double>(count.hits));
    }
    state.ready = true;
    return SQLITE_OK;
}

double score_for_length(const BoundedBm25& state, double length) {
    return bm25_sum(state.idf, state.frequency, length, state.average_length);
}

// A row's length as FTS5 keeps it: the sum of its column sizes, stored in
// messages_fts_docsize as one SQLite varint per column. FTS5's own lookup
// (xColumnSize) finds each row from the top of that table; rows come here in
// row id order, often next to each other, so a statement that walks the table
// reaches most of them in a step or two. nullopt whenever anything is not as
// expected (the caller then asks FTS5 itself, which also reports any damage).
constexpr std::int64_t MAX_STEPS_AHEAD = 4;

std::optional<int> stored_length(BoundedBm25& state, sqlite3* db, std::int64_t row, int columns) {
    if (state.lengths_unavailable) return std::nullopt;
    if (state.lengths == nullptr &&
        sqlite3_prepare_v2(db, "select id, sz from messages_fts_docsize where id >= ?1", -1, &state.lengths,
                           nullptr) != SQLITE_OK) {
        sqlite3_finalize(state.lengths);
        state.lengths = nullptr;
        state.lengths_unavailable = true;
        return std::nullopt;
    }
    if (state.lengths_row < 0 || row < state.lengths_row || row - state.lengths_row > MAX_STEPS_AHEAD) {
        sqlite3_reset(state.lengths);
        sqlite3_bind_int64(state.lengths, 1, row);
        state.lengths_row =
            sqlite3_step(state.lengths) == SQLITE_ROW ? sqlite3_column_int64(state.lengths, 0) : -1;
    }
    while (state.lengths_row >= 0 && state.lengths_row < row) {
        state.lengths_row =
            sqlite3_step(state.lengths) == SQLITE_ROW ? sqlite3_column_int64(state.lengths, 0) : -1;
    }
    if (state.lengths_row != row) return std::nullopt;
    const auto* blob = static_cast<const unsigned char*>(sqlite3_column_blob(state.lengths, 1));
    return store::decode_fts_row_length(blob, sqlite3_column_bytes(state.lengths, 1), columns);
}

void bounded_bm25(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context, int argc,
                  sqlite3_value** argv) {
    auto* state =
        argc == 1 ? static_cast<BoundedBm25*>(sqlite3_value_pointer(argv[0], BOUNDED_BM25_STATE)) : nullptr;
    if (state == nullptr) {
        sqlite3_result_error(context, "bounded_bm25 needs its state", -1);
        return;
    }
    if (state->filter != nullptr && !state->filter->passes(api->xRowid(fts))) {
        sqlite3_result_null(context);
        return;
    }
    int rc = state->ready ? SQLITE_OK : prepare(api, fts, *state);
    // Each column holds at least as many tokens as its last phrase occurrence
    // reaches, so their sum is a floor for the row's length.
    std::fill(state->column_floor.begin(), state->column_floor.end(), 0);
    for (std::size_t i = 0; rc == SQLITE_OK && i < state->frequency.size(); ++i) {
        Fts5PhraseIter it;
        int column = 0;
        int offset = 0;
        int count = 0;
        const int phrase_tokens = api->xPhraseSize(fts, static_cast<int>(i));
        rc = api->xPhraseFirst(fts, static_cast<int>(i), &it, &column, &offset);
        for (; rc == SQLITE_OK && column >= 0; api->xPhraseNext(fts, &it, &column, &offset)) {
            ++count;
            if (static_cast<std::size_t>(column) < state->column_floor.size()) {
                int& floor = state->column_floor[static_cast<std::size_t>(column)];
                floor = std::max(floor, offset + phrase_tokens);
            }
        }
        state->frequency[i] = static_cast<double>(count);
    }
    if (rc != SQLITE_OK) {
        sqlite3_result_error_code(context, rc);
        return;
    }

    const bool full = state->keep >= 0 && static_cast<std::int64_t>(state->best.size()) >= state->keep;
    double length_floor = 0.0;
    for (int floor : state->column_floor) length_floor += floor;
    if (full && (state->keep == 0 ||
                 score_for_length(*state, length_floor) * (1.0 + BOUND_MARGIN) < state->best.top())) {
        sqlite3_result_null(context);
        return;
    }
    std::optional<int> known =
        stored_length(*state, sqlite3_context_db_handle(context), api->xRowid(fts), api->xColumnCount(fts));
    int length = 0;
    if (known) {
        length = *known;
    } else {
        rc = api->xColumnSize(fts, -1, &length);
        if (rc != SQLITE_OK) {
            sqlite3_result_error_code(context, rc);
            return;
        }
    }
    const double score = score_for_length(*state, static_cast<double>(length));
    state->scored += 1;
    if (state->keep > 0) {
        if (!full) {
            state->best.push(score);
        } else if (score > state->best.top()) {
            state->best.pop();
            state->best.push(score);
        }
    }
    sqlite3_result_double(context, -1.0 * score);
}

bool known_on(sqlite::Database& db) {
    sqlite3_stmt* probe = nullptr;
    const int rc =
        sqlite3_prepare_v2(db.handle(), "select bounded_bm25(messages_fts, null) from messages_fts where 0",
                           -1, &probe, nullptr);
    sqlite3_finalize(probe);
    return rc == SQLITE_OK;
}

}  // namespace

BoundedBm25::~BoundedBm25() { sqlite3_finalize(lengths); }

void register_bounded_bm25(sqlite::Database& db) {
    if (known_on(db)) return;
    fts5_api* api = sqlite::fts5_api_of(db);
    const int rc = api->xCreateFunction(api, "bounded_bm25", nullptr, bounded_bm25, nullptr);
    if (rc != SQLITE_OK) throw sqlite::DatabaseError(rc, "could not register bounded_bm25");
}

}  // namespace wendlow::search
