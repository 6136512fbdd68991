// The picker's loop. One thread draws and reads keys; it waits on the
// keyboard and on a pipe that the search thread, the refresh thread and the
// signal handlers write to. Every key that changes the query or a filter
// posts a new search at once, and the search thread drops the older one; the
// list keeps showing the last answer until the new one arrives, so the screen
// never blanks while typing.

#include "pick/picker.hpp"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <optional>

#include "pick/background_refresh.hpp"
#include "pick/conversation_view.hpp"
#include "pick/picker_trace.hpp"
#include "pick/query_line.hpp"
#include "pick/search_worker.hpp"
#include "pick/signal_pipe.hpp"
#include "pick/text_cells.hpp"
#include "present/resume_command.hpp"
#include "present/search_render.hpp"
#include "present/session_render.hpp"
#include "sources/catalogue.hpp"
#include "unicode/unicode.hpp"

namespace wendlow::pick {

namespace {

// How soon a preview that the index could not give is tried again.
constexpr int PREVIEW_RETRY_MS = 200;

struct State {
    QueryLine line;
    std::vector<models::SessionResult> results;
    std::vector<std::string> list_titles;  // the results' whole titles, for the list
    std::size_t selected = 0;
    std::size_t top = 0;  // first list row shown
    bool preview = true;
    std::vector<std::string> source_cycle;  // "" (every source) first
    std::size_t source_index = 0;
    bool here = false;
    std::uint64_t generation = 0;
    std::uint64_t shown_generation = 0;  // of the answer on screen
    std::optional<std::chrono::microseconds> took;
    store::SourceFreshness freshness;
    std::string error;
    std::string notice;
    std::map<std::string, SessionPreview> previews;  // by result id
};

SearchFilters filters_of(const State& state, const PickRequest& request) {
    return {state.source_cycle[state.source_index], state.here ? request.here_prefix : request.cwd_prefix,
            request.ranking, request.given};
}

// "" (every source), the indexed sources, and the one asked for if it has
// nothing indexed yet.
std::vector<std::string> source_cycle(const std::vector<std::string>& indexed, const std::string& given) {
    std::vector<std::string> cycle{""};
    cycle.insert(cycle.end(), indexed.begin(), indexed.end());
    if (!given.empty() && std::find(cycle.begin(), cycle.end(), given) == cycle.end()) cycle.push_back(given);
    return cycle;
}

// The sources a refresh reads: the one asked for, else every default source
// and every profile (as `search --fresh` reads them).
std::vector<std::string> refresh_sources(const PickRequest& request) {
    if (!request.source.empty()) return {request.source};
    std::vector<std::string> names(sources::DEFAULT_SOURCE_NAMES.begin(),
                                   sources::DEFAULT_SOURCE_NAMES.end());
    for (const auto& [name, profile] : request.profiles) names.push_back(name);
    return names;
}

bool needs_refresh(const store::SourceFreshness& freshness) {
    if (!freshness.known || !freshness.oldest_checked_at) return true;
    const auto age =
        present::stamp_age_seconds(*freshness.oldest_checked_at, std::chrono::system_clock::now());
    return !age || *age > REFRESH_AFTER_SECONDS;
}

class Picker {
public:
    explicit Picker(const PickRequest& request) : request_(request) {
        state_.line = query_line_with(request.query);
        state_.here = request.here;
        set_source_cycle({}, request.source);
    }

    PickOutcome run();

private:
    void post_search();
    void take_answer();
    void handle(const KeyPress& key, std::optional<PickOutcome>& outcome);
    // The conversation view of the highlighted session: opening it, its keys
    // and its screen. The list, the query and the selection wait behind it.
    void open_conversation_view();
    void handle_in_view(const KeyPress& key, std::optional<PickOutcome>& outcome);
    void draw_view();
    std::optional<PickOutcome> choose(PickEnd end);
    void move_selection(std::ptrdiff_t by);
    const SessionPreview* preview_of(const models::SessionResult& result);
    void draw();
    void suspend();
    // `current` is a copy: callers pass a name out of the cycle being replaced.
    void set_source_cycle(const std::vector<std::string>& indexed, std::string current);
    // The drawing thread's connection once it is open (waiting for it with
    // `wait`), else null. Throws what opening it threw.
    store::ThreadStore* opened_store(bool wait);

    const PickRequest& request_;
    State state_;
    // Declared first so that it goes last: the threads write to it until
    // they are joined, and the terminal is put back before its handlers go.
    SignalPipe pipe_;
    std::unique_ptr<Screen> screen_;
    std::unique_ptr<SearchWorker> worker_;
    std::unique_ptr<BackgroundRefresh> refresh_;
    bool refresh_considered_ = false;
    // The drawing thread's own connection: previews and the chosen session.
    // Opening an index takes a while on a large one, so it is opened on a
    // thread of its own while the first search runs; until then the list
    // shows without its preview.
    std::future<std::unique_ptr<store::ThreadStore>> opening_;
    std::unique_ptr<store::ThreadStore> store_;
    std::string open_error_;
    std::optional<ConversationView> view_;
    // A preview could not be read at the last drawing (a refresh held the
    // index): the loop wakes by itself to try again.
    bool preview_failed_ = false;

    PickerTrace trace_;
};

void Picker::set_source_cycle(const std::vector<std::string>& indexed, std::string current) {
    state_.source_cycle = source_cycle(indexed, current);
    const auto at = std::find(state_.source_cycle.begin(), state_.source_cycle.end(), current);
    state_.source_index =
        at == state_.source_cycle.end() ? 0 : static_cast<std::size_t>(at - state_.source_cycle.begin());
}

store::ThreadStore* Picker::opened_store(bool wait) {
    if (!store_ && opening_.valid()) {
        if (!wait && opening_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return nullptr;
        try {
            store_ = opening_.get();
        } catch (const std::exception& e) {
            open_error_ = e.what();
        }
    }
    if (!store_ && !open_error_.empty()) throw sqlite::DatabaseError(1, open_error_);
    return store_.get();
}

void Picker::post_search() {
    ++state_.generation;
    worker_->post({state_.generation, state_.line.text, filters_of(state_, request_)});
}

void Picker::take_answer() {
    std::optional<SearchAnswer> answer = worker_->take_answer();
    if (!answer || answer->generation != state_.generation) return;
    state_.shown_generation = answer->generation;
    state_.error = answer->error;
    if (answer->error.empty()) {
        state_.results = std::move(answer->results);
        state_.list_titles = std::move(answer->list_titles);
        state_.freshness = std::move(answer->freshness);
        state_.took = answer->took;
        set_source_cycle(answer->sources, state_.source_cycle[state_.source_index]);
    } else {
        state_.results.clear();
        state_.list_titles.clear();
        state_.took.reset();
    }
    state_.selected = 0;
    state_.top = 0;
    // An answer that comes while a session is read (after a refresh) keeps
    // that session selected for the way back.
    if (view_) {
        for (std::size_t i = 0; i < state_.results.size(); ++i) {
            if (state_.results[i].result_id == view_->result.result_id) state_.selected = i;
        }
    }
    trace_.answered(answer->generation, answer->took, answer->cpu);
    // The first answer tells how fresh the index is; the user never waits for
    // the refresh it may call for.
    if (!refresh_considered_ && answer->error.empty()) {
        refresh_considered_ = true;
        if (needs_refresh(state_.freshness)) {
            refresh_ =
                std::make_unique<BackgroundRefresh>(request_.db, refresh_sources(request_), request_.profiles,
                                                    request_.home, [] { wake_picker(WAKE_REFRESH); });
        }
    }
}

std::optional<PickOutcome> Picker::choose(PickEnd end) {
    if (state_.results.empty()) {
        state_.notice = "no session to choose";
        return std::nullopt;
    }
    const models::SessionResult& chosen = state_.results[state_.selected];
    PickOutcome outcome;
    outcome.end = request_.choose_only && end == PickEnd::Resume ? PickEnd::Print : end;
    outcome.chosen = chosen;
    outcome.freshness = state_.freshness;
    try {
        outcome.facts = load_session_preview(*opened_store(true), chosen, request_.profiles);
    } catch (const std::exception& e) {
        state_.notice = std::string("cannot read the session: ") + e.what();
        return std::nullopt;
    }
    // With --json the whole result is printed; it needs no command.
    const bool needs_command = !(request_.choose_only && request_.json);
    if (needs_command && outcome.facts.resume_command.empty()) {
        state_.notice = "no resume command for " + chosen.source + " sessions";
        return std::nullopt;
    }
    // Said here, where the user can choose again, rather than by a failing `cd`.
    if (needs_command) {
        const std::string missing =
            present::missing_folder_notice(outcome.facts.resume_command, outcome.facts.folder);
        if (!missing.empty()) {
            state_.notice = missing;
            return std::nullopt;
        }
    }
    return outcome;
}

void Picker::move_selection(std::ptrdiff_t by) {
    if (state_.results.empty()) return;
    const auto last = static_cast<std::ptrdiff_t>(state_.results.size()) - 1;
    const std::ptrdiff_t target =
        std::clamp(static_cast<std::ptrdiff_t>(state_.selected) + by, std::ptrdiff_t{0}, last);
    state_.selected = static_cast<std::size_t>(target);
}

void Picker::open_conversation_view() {
    if (state_.results.empty()) {
        state_.notice = "no session to read";
        return;
    }
    try {
        view_ = open_conversation(*opened_store(true), state_.results[state_.selected],
                                  present::match_words(state_.line.text));
    } catch (const std::exception& e) {
        state_.notice = std::string("cannot read the session: ") + e.what();
    }
}

void Picker::handle_in_view(const KeyPress& key, std::optional<PickOutcome>& outcome) {
    ConversationView& view = *view_;
    store::ThreadStore& store = *store_;
    const auto columns = static_cast<std::size_t>(screen_->columns());
    const auto page = static_cast<std::ptrdiff_t>(std::max(1, screen_->rows() - 3));
    const Action action = action_for(key);
    if (action != Action::Resize) view.notice.clear();
    if (view.finding) {
        if (!key.function_key && (key.code == '\r' || key.code == '\n')) {
            view.finding = false;
            find_in_conversation(view, store, view.find_text);
        } else if (action == Action::Quit) {
            view.finding = false;
        } else if (action == Action::DeleteBefore) {
            while (!view.find_text.empty() &&
                   (static_cast<unsigned char>(view.find_text.back()) & 0xC0) == 0x80)
                view.find_text.pop_back();
            if (!view.find_text.empty()) view.find_text.pop_back();
        } else if (action == Action::Insert) {
            unicode::append_utf8(view.find_text, static_cast<char32_t>(key.code));
        }
        return;
    }
    if (!key.function_key && !key.alt) {
        switch (key.code) {
            case 'n':
                step_to_hit(view, store, true);
                return;
            case 'N':
                step_to_hit(view, store, false);
                return;
            case '/':
                view.finding = true;
                view.find_text.clear();
                return;
            case 'q':
                view_.reset();
                return;
            case ' ':
                scroll_conversation(view, store, page, columns);
                return;
            case 'j':
                scroll_conversation(view, store, 1, columns);
                return;
            case 'k':
                scroll_conversation(view, store, -1, columns);
                return;
            case 'g':
                scroll_to_start(view);
                return;
            case 'G':
                scroll_to_end(view);
                return;
            case 0x03:
                outcome = PickOutcome{};
                return;  // Ctrl-C leaves the picker, as in the list
            default:
                break;
        }
    }
    switch (action) {
        case Action::Up:
            scroll_conversation(view, store, -1, columns);
            break;
        case Action::Down:
            scroll_conversation(view, store, 1, columns);
            break;
        case Action::PageUp:
            scroll_conversation(view, store, -page, columns);
            break;
        case Action::PageDown:
            scroll_conversation(view, store, page, columns);
            break;
        case Action::First:
            scroll_to_start(view);
            break;
        case Action::Last:
            scroll_to_end(view);
            break;
        case Action::Quit:
            view_.reset();
            break;
        case Action::Resume:
        case Action::PrintCommand:
            outcome = choose(action == Action::Resume ? PickEnd::Resume : PickEnd::Print);
            if (!outcome) view.notice = state_.notice;
            break;
        case Action::Suspend:
            suspend();
            break;
        case Action::Redraw:
            screen_->repaint_all();
            break;
        default:
            break;
    }
}

void Picker::draw_view() {
    Screen& screen = *screen_;
    const std::vector<Segments> rows = conversation_screen(
        *view_, *store_, static_cast<std::size_t>(screen.rows()), static_cast<std::size_t>(screen.columns()));
    for (std::size_t i = 0; i < rows.size(); ++i) screen.draw(static_cast<int>(i), rows[i]);
    screen.place_cursor(screen.rows() - 1, 0);
    screen.show();
    trace_.view_drawn();
}

void Picker::handle(const KeyPress& key, std::optional<PickOutcome>& outcome) {
    if (view_) {
        handle_in_view(key, outcome);
        return;
    }
    const Action action = action_for(key);
    const std::size_t page = static_cast<std::size_t>(
        std::max(1, screen_layout(screen_->rows(), screen_->columns(), state_.preview).list_rows));
    const std::string before = state_.line.text;
    const SearchFilters filters_before = filters_of(state_, request_);
    if (action != Action::None && action != Action::Resize) state_.notice.clear();
    switch (action) {
        case Action::None:
            break;
        case Action::Insert: {
            std::string utf8;
            unicode::append_utf8(utf8, static_cast<char32_t>(key.code));
            insert_text(state_.line, utf8);
            break;
        }
        case Action::CursorLeft:
            move_left(state_.line);
            break;
        case Action::CursorRight:
            move_right(state_.line);
            break;
        case Action::LineStart:
            move_to_start(state_.line);
            break;
        case Action::LineEnd:
            move_to_end(state_.line);
            break;
        case Action::DeleteBefore:
            delete_before(state_.line);
            break;
        case Action::DeleteUnder:
            delete_under(state_.line);
            break;
        case Action::KillToStart:
            kill_to_start(state_.line);
            break;
        case Action::KillWord:
            kill_word_before(state_.line);
            break;
        case Action::Up:
            move_selection(-1);
            break;
        case Action::Down:
            move_selection(1);
            break;
        case Action::PageUp:
            move_selection(-static_cast<std::ptrdiff_t>(page));
            break;
        case Action::PageDown:
            move_selection(static_cast<std::ptrdiff_t>(page));
            break;
        case Action::First:
            state_.selected = 0;
            break;
        case Action::Last:
            state_.selected = state_.results.empty() ? 0 : state_.results.size() - 1;
            break;
        case Action::Resume:
            outcome = choose(PickEnd::Resume);
            break;
        case Action::PrintCommand:
            outcome = choose(PickEnd::Print);
            break;
        case Action::TogglePreview:
            state_.preview = !state_.preview;
            break;
        case Action::OpenConversation:
            open_conversation_view();
            break;
        case Action::CycleSource:
            state_.source_index = (state_.source_index + 1) % state_.source_cycle.size();
            break;
        case Action::CycleSourceBack:
            state_.source_index =
                (state_.source_index + state_.source_cycle.size() - 1) % state_.source_cycle.size();
            break;
        case Action::ToggleHere:
            state_.here = !state_.here;
            break;
        case Action::Quit:
            outcome = PickOutcome{};
            break;
        case Action::Suspend:
            suspend();
            break;
        case Action::Redraw:
            screen_->repaint_all();
            break;
        case Action::Resize:
            break;  // the terminal library has resized already; the loop redraws
    }
    if (state_.line.text != before || !(filters_of(state_, request_) == filters_before)) post_search();
}

const SessionPreview* Picker::preview_of(const models::SessionResult& result) {
    auto found = state_.previews.find(result.result_id);
    if (found != state_.previews.end()) return &found->second;
    try {
        if (opened_store(false) == nullptr) return nullptr;
        auto [at, inserted] = state_.previews.emplace(
            result.result_id, load_session_preview(*store_, result, request_.profiles));
        return &at->second;
    } catch (const std::exception&) {
        // The snippets still show; a busy index does not end the picker. The
        // loop draws again shortly, since nothing else may wake it.
        preview_failed_ = true;
        return nullptr;
    }
}

void Picker::draw() {
    preview_failed_ = false;
    if (view_) {
        draw_view();
        return;
    }
    Screen& screen = *screen_;
    const int rows = screen.rows();
    const auto columns = static_cast<std::size_t>(screen.columns());
    const Layout layout = screen_layout(rows, screen.columns(), state_.preview);
    const auto now = std::chrono::system_clock::now();

    // Keep the selection in view.
    const auto list_rows = static_cast<std::size_t>(std::max(layout.list_rows, 1));
    if (state_.selected < state_.top) state_.top = state_.selected;
    if (state_.selected >= state_.top + list_rows) state_.top = state_.selected + 1 - list_rows;

    for (int i = 0; i < layout.list_rows; ++i) {
        const std::size_t index = state_.top + static_cast<std::size_t>(i);
        if (index < state_.results.size()) {
            screen.draw(
                layout.list_top + i,
                list_row(state_.results[index], columns, request_.home, now,
                         index < state_.list_titles.size() ? state_.list_titles[index] : std::string()),
                index == state_.selected);
        } else if (index == 0 && !state_.error.empty()) {
            screen.draw(layout.list_top + i, {{"  search failed: " + state_.error, Paint::Warn}});
        } else if (index == 0 && state_.shown_generation != 0) {
            screen.draw(layout.list_top + i, {{"  no sessions match", Paint::Dim}});
        } else {
            screen.draw(layout.list_top + i, {});
        }
    }
    if (layout.preview_top > 0) {
        screen.draw(layout.preview_top, {{std::string(columns, '-'), Paint::Dim}});
        std::vector<Segments> body;
        if (!state_.results.empty()) {
            const models::SessionResult& result = state_.results[state_.selected];
            body = preview_body(result, preview_of(result), columns,
                                static_cast<std::size_t>(layout.preview_rows), request_.home);
        }
        for (int i = 0; i < layout.preview_rows; ++i) {
            const auto index = static_cast<std::size_t>(i);
            screen.draw(layout.preview_top + 1 + i, index < body.size() ? body[index] : Segments{});
        }
    }

    StatusInfo status;
    status.count = state_.results.size();
    status.took = state_.took;
    status.searching = state_.shown_generation != state_.generation;
    if (state_.freshness.oldest_checked_at) {
        status.index_age = present::format_age(*state_.freshness.oldest_checked_at, now);
        const auto age = present::stamp_age_seconds(*state_.freshness.oldest_checked_at, now);
        status.stale = age && *age > present::STALE_AFTER_SECONDS;
    }
    status.source = state_.source_cycle[state_.source_index];
    status.here = state_.here;
    status.refreshing = refresh_ && refresh_->running();
    status.notice = state_.notice;
    if (status.notice.empty() && refresh_ && !refresh_->running() && !refresh_->error().empty())
        status.notice = "refresh failed: " + refresh_->error();
    screen.draw(layout.status_row, status_row(status, columns));

    const QueryRow query = query_row(state_.line.text, state_.line.cursor, columns);
    screen.draw(0, query.segments);
    screen.place_cursor(0, static_cast<int>(query.cursor_column));
    screen.show();
    trace_.drawn(state_.shown_generation, state_.generation);
}

void Picker::suspend() {
    screen_->leave();
    stop_process();
    screen_->come_back();
}

PickOutcome Picker::run() {
    screen_ = std::make_unique<Screen>(request_.keys, request_.screen, request_.colour);
    worker_ =
        std::make_unique<SearchWorker>(request_.db, request_.profiles, [] { wake_picker(WAKE_ANSWER); });
    post_search();
    {
        const BlockedSignals blocked;
        opening_ = std::async(std::launch::async, [db = request_.db] {
            auto store = std::make_unique<store::ThreadStore>(db);
            wake_picker(WAKE_ANSWER);  // the preview can be drawn now
            return store;
        });
    }
    draw();  // the query line at once; the list follows with the first answer

    std::optional<PickOutcome> outcome;
    while (!outcome) {
        pollfd waits[2] = {{fileno(request_.keys), POLLIN, 0}, {pipe_.read_fd(), POLLIN, 0}};
        const int wait_ms = preview_failed_ ? PREVIEW_RETRY_MS : -1;
        if (::poll(waits, 2, wait_ms) < 0 && errno != EINTR) throw std::runtime_error("cannot wait for keys");
        for (const char why : pipe_.drain()) {
            switch (why) {
                case WAKE_ANSWER:
                    take_answer();
                    break;
                case WAKE_REFRESH:
                    // The refresh committed: what the index holds changed.
                    state_.previews.clear();
                    post_search();
                    break;
                case WAKE_RESIZE:
                    screen_->fit_to_terminal();
                    break;
                case WAKE_STOP:
                    suspend();
                    break;
                case WAKE_CONTINUE:
                    screen_->come_back();
                    break;
                case WAKE_QUIT:
                    outcome = PickOutcome{};
                    outcome->end = PickEnd::Signal;
                    outcome->signal = SignalPipe::quit_signal();
                    break;
                default:
                    break;
            }
        }
        while (!outcome) {
            const std::optional<KeyPress> key = screen_->read_key();
            if (!key) break;
            trace_.key();
            handle(*key, outcome);
        }
        if (!outcome) draw();
    }
    // Threads first (a refresh still going is abandoned), then the index and
    // the terminal.
    refresh_.reset();
    worker_.reset();
    if (opening_.valid()) opening_.wait();
    store_.reset();
    screen_.reset();
    return *outcome;
}

}  // namespace

PickOutcome run_picker(const PickRequest& request) {
    ensure_utf8_ctype();
    Picker picker(request);
    return picker.run();
}

}  // namespace wendlow::pick
