// The JSON reader: RapidJSON's SAX parser feeding a handler that builds `Json`.
//
// The text is copied into a padded scratch buffer and parsed in place, which lets
// RapidJSON use its SSE2 string scanning (it needs a NUL-terminated buffer that
// may be read in aligned 16-byte blocks) and hands us every string and number
// as a pointer into that buffer. Numbers arrive as their raw text, so integers
// keep every digit and fractional numbers are converted once, correctly rounded.
//
// Differences from what RapidJSON does on its own, and how they are bridged:
// - An escaped lone high surrogate is a RapidJSON error. Only when that error
//   occurs, the text is rewritten with every unpaired surrogate escape turned
//   into \uFFFD (same length, so error offsets still match) and parsed again.
// - An escaped lone low surrogate comes out as the three bytes ED B0..BF xx,
//   which is no valid UTF-8; each such sequence in a string becomes U+FFFD.
// - RapidJSON refuses numbers beyond the double range (1e400, integers of
//   more than about 308 digits). Only when that error occurs, every number is
//   replaced by "0" with its spelling kept aside, and the text parsed again.
// - RapidJSON also accepts "Inf", "-Inf" and "-NaN"; the handler refuses them.
// - A repeated member name keeps the last value at the position of the first.

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "json/json.hpp"
#include "json/reader_paths.hpp"
#include "json/text_scan.hpp"

namespace wendlow::json {
namespace {

using namespace text_scan;

// Deeper nesting than this is refused rather than risking the stack: RapidJSON
// and every consumer of `Json` recurse once per level.
constexpr std::size_t MAX_DEPTH = 1000;
// Objects up to this size are checked for repeated names pairwise; larger
// ones with a hash table.
constexpr std::size_t LINEAR_DEDUP_LIMIT = 32;
// RapidJSON's SSE2 scanner reads aligned 16-byte blocks, possibly past the end.
constexpr std::size_t PADDING = 32;

constexpr unsigned PARSE_FLAGS = rapidjson::kParseInsituFlag | rapidjson::kParseNanAndInfFlag |
                                 rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseStopWhenDoneFlag;

enum class Refusal { None, TooDeep, BadLiteral, TooManyValues };

double parse_fraction(std::string_view text) {
    double value = 0.0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc::result_out_of_range) {
        // Beyond the double range: overflow is an infinity, underflow zero,
        // which is what strtod says (the text is plain JSON, so the locale
        // cannot change how it reads).
        std::string copy(text);
        return std::strtod(copy.c_str(), nullptr);
    }
    (void)ptr;
    return value;
}

// Values and member names pile up on two flat stacks; a container's end
// moves its last N entries into a vector allocated once at its exact size
// (RapidJSON reports N). The stacks are reused from line to line, so a run of
// parses allocates little besides the strings and containers it returns.
struct Builder {
    std::vector<Json> values;
    std::vector<std::string> keys;
    std::size_t depth = 0;
    Refusal refusal = Refusal::None;
    // In place (a large text whose containers were counted first): every
    // value goes straight into its container, reserved at its final size, so
    // no value is built twice and no stack holds them meanwhile.
    const std::vector<std::uint32_t>* counts = nullptr;  // per container, in order of opening
    std::size_t next_container = 0;
    std::vector<Json*> open_containers;
    std::string pending_key;
    Json root;
    // Streaming (in place only): the items of the root object's array member
    // of this name, or of the root array itself with `stream_root`, are
    // handed to `on_item` one at a time, each as soon as the next begins or
    // the array ends, and the array stays empty.
    std::string_view stream_name;
    bool stream_root = false;
    const std::function<void(Json&&)>* on_item = nullptr;
    Json* streamed = nullptr;

    void hand_out_streamed() {
        for (Json& item : streamed->items) (*on_item)(std::move(item));
        streamed->items.clear();
    }
    // When set, the numbers of the text were replaced by "0" and these are
    // their original spellings, in text order (the order they are reported).
    const std::vector<std::string>* original_numbers = nullptr;
    std::size_t next_number = 0;

    void reset(const std::vector<std::string>* numbers, const std::vector<std::uint32_t>* container_counts) {
        values.clear();
        keys.clear();
        depth = 0;
        refusal = Refusal::None;
        original_numbers = numbers;
        next_number = 0;
        counts = container_counts;
        next_container = 0;
        open_containers.clear();
        pending_key.clear();
        root = Json();
        stream_name = {};
        stream_root = false;
        on_item = nullptr;
        streamed = nullptr;
    }

    // The place of the next value: its container's next slot in place, else
    // the top of the value stack.
    Json& push(JsonKind kind) {
        Json* value = nullptr;
        if (counts == nullptr) {
            value = &values.emplace_back();
        } else if (open_containers.empty()) {
            value = &root;
        } else if (Json* parent = open_containers.back(); parent->kind == JsonKind::Array) {
            if (parent == streamed) hand_out_streamed();
            value = &parent->items.emplace_back();
        } else {
            value = &parent->members.emplace_back(std::move(pending_key), Json()).second;
        }
        value->kind = kind;
        return *value;
    }

    bool Null() {
        push(JsonKind::Null);
        return true;
    }
    bool Bool(bool b) {
        push(JsonKind::Bool).boolean = b;
        return true;
    }
    // Unused with raw numbers, but part of the handler concept.
    bool Int(int i) { return Int64(i); }
    bool Uint(unsigned u) { return Int64(u); }
    bool Int64(std::int64_t i) {
        push(JsonKind::Integer) = Json::integer(i);
        return true;
    }
    bool Uint64(std::uint64_t u) {
        push(JsonKind::Integer) = Json::integer_text(std::to_string(u));
        return true;
    }
    bool Double(double d) {
        push(JsonKind::Number).number = d;
        return true;
    }

    bool RawNumber(const char* str, rapidjson::SizeType length, bool) {
        std::string_view text(str, length);
        if (original_numbers != nullptr) {
            if (next_number >= original_numbers->size() ||
                !is_json_number((*original_numbers)[next_number])) {
                refusal = Refusal::BadLiteral;
                return false;
            }
            text = (*original_numbers)[next_number++];
        }
        char first = text.empty() ? '\0' : text[0] == '-' && text.size() > 1 ? text[1] : text[0];
        if (first == 'N' || first == 'I') {
            double d;
            if (text == "NaN")
                d = std::numeric_limits<double>::quiet_NaN();
            else if (text == "Infinity")
                d = std::numeric_limits<double>::infinity();
            else if (text == "-Infinity")
                d = -std::numeric_limits<double>::infinity();
            else {
                refusal = Refusal::BadLiteral;
                return false;
            }
            return Double(d);
        }
        if (text.find_first_of(".eE") != std::string_view::npos) return Double(parse_fraction(text));
        // "-0" is the integer zero; keep one spelling of it.
        if (text == "-0") text = "0";
        Json& value = push(JsonKind::Integer);
        value.text.assign(text);
        if (text.size() <= 15) {
            std::int64_t small = 0;
            std::from_chars(text.data(), text.data() + text.size(), small);
            value.number = static_cast<double>(small);
        } else {
            value.number = parse_fraction(text);
        }
        return true;
    }

    // Strings point into our own scratch buffer (in-place parsing), so they
    // may be patched before they are copied out.
    bool String(const char* str, rapidjson::SizeType length, bool) {
        replace_encoded_surrogates(const_cast<char*>(str), length);
        push(JsonKind::String).text.assign(str, length);
        return true;
    }
    bool Key(const char* str, rapidjson::SizeType length, bool) {
        replace_encoded_surrogates(const_cast<char*>(str), length);
        if (counts != nullptr)
            pending_key.assign(str, length);
        else
            keys.emplace_back(str, length);
        return true;
    }

    bool open(JsonKind kind) {
        if (++depth > MAX_DEPTH) {
            refusal = Refusal::TooDeep;
            return false;
        }
        if (counts == nullptr) return true;
        const bool streams =
            on_item != nullptr && kind == JsonKind::Array &&
            ((stream_root && open_containers.empty()) ||
             (!stream_name.empty() && open_containers.size() == 1 && open_containers.back() == &root &&
              root.kind == JsonKind::Object && pending_key == stream_name));
        Json& container = push(kind);
        const std::uint32_t size = next_container < counts->size() ? (*counts)[next_container] : 0;
        ++next_container;
        if (streams) {
            streamed = &container;
            container.items.reserve(1);
        } else if (kind == JsonKind::Array) {
            container.items.reserve(size);
        } else {
            container.members.reserve(size);
        }
        open_containers.push_back(&container);
        return true;
    }
    bool StartObject() { return open(JsonKind::Object); }
    bool StartArray() { return open(JsonKind::Array); }

    bool EndObject(rapidjson::SizeType count) {
        --depth;
        if (counts != nullptr) {
            merge_repeated_names(open_containers.back()->members);
            open_containers.pop_back();
            return true;
        }
        Json object;
        object.kind = JsonKind::Object;
        object.members.reserve(count);
        std::size_t value_base = values.size() - count;
        std::size_t key_base = keys.size() - count;
        for (std::size_t i = 0; i < count; ++i)
            object.members.emplace_back(std::move(keys[key_base + i]), std::move(values[value_base + i]));
        keys.resize(key_base);
        values.resize(value_base);
        merge_repeated_names(object.members);
        values.push_back(std::move(object));
        return true;
    }
    bool EndArray(rapidjson::SizeType count) {
        --depth;
        if (counts != nullptr) {
            if (open_containers.back() == streamed) {
                hand_out_streamed();
                streamed = nullptr;
            }
            open_containers.pop_back();
            return true;
        }
        Json array;
        array.kind = JsonKind::Array;
        std::size_t base = values.size() - count;
        array.items.assign(std::make_move_iterator(values.begin() + static_cast<std::ptrdiff_t>(base)),
                           std::make_move_iterator(values.end()));
        values.resize(base);
        values.push_back(std::move(array));
        return true;
    }

    // A repeated name keeps the last value at the position of the first; the
    // later members go. Small objects are checked pairwise, large ones with a
    // hash table.
    static void merge_repeated_names(std::vector<std::pair<std::string, Json>>& members) {
        std::size_t n = members.size();
        std::vector<bool> dropped;
        if (n <= LINEAR_DEDUP_LIMIT) {
            for (std::size_t i = 1; i < n; ++i) {
                for (std::size_t j = 0; j < i; ++j) {
                    if (members[j].first != members[i].first) continue;
                    if (dropped.empty()) dropped.assign(n, false);
                    if (!dropped[j]) {
                        members[j].second = std::move(members[i].second);
                        dropped[i] = true;
                        break;
                    }
                }
            }
        } else {
            std::unordered_map<std::string_view, std::size_t> first_at;
            first_at.reserve(n);
            for (std::size_t i = 0; i < n; ++i) {
                auto [it, inserted] = first_at.emplace(members[i].first, i);
                if (inserted) continue;
                if (dropped.empty()) dropped.assign(n, false);
                members[it->second].second = std::move(members[i].second);
                dropped[i] = true;
            }
        }
        if (dropped.empty()) return;
        std::size_t out = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (dropped[i]) continue;
            if (out != i) members[out] = std::move(members[i]);
            ++out;
        }
        // erase, not resize: resize needs a default-constructible element,
        // which clang cannot confirm for the recursive Json inside its own definition.
        members.erase(members.begin() + static_cast<std::ptrdiff_t>(out), members.end());
    }
};

struct Failure {
    rapidjson::ParseErrorCode code = rapidjson::kParseErrorNone;
    std::size_t offset = 0;
    Refusal refusal = Refusal::None;
};

// Scratch space reused by every parse: one allocation for the whole run.
std::string& scratch() {
    thread_local std::string buffer;
    return buffer;
}

Builder& builder() {
    thread_local Builder reused;
    return reused;
}

// A rare huge line should not pin its buffer, or the stacks its values
// passed through, for the rest of the process.
void release_large_scratch() {
    constexpr std::size_t KEEP = 8u << 20;
    std::string& buffer = scratch();
    if (buffer.capacity() > KEEP) std::string().swap(buffer);
    Builder& reused = builder();
    if (reused.values.capacity() * sizeof(Json) > KEEP) std::vector<Json>().swap(reused.values);
    if (reused.keys.capacity() * sizeof(std::string) > KEEP) std::vector<std::string>().swap(reused.keys);
}

bool& one_pass_only() {
    thread_local bool only = false;
    return only;
}

// Texts from this size on are read in two passes: the first counts every
// container's values and what the whole tree will take, the second builds
// the tree in place. Smaller texts go through the value stack in one pass.
constexpr std::size_t COUNTED_BUILD_BYTES = std::size_t{1} << 20;
// The size in force: the tests move it to hold both roads equal on small files.
std::size_t& counted_build_bytes() {
    thread_local std::size_t bytes = COUNTED_BUILD_BYTES;
    return bytes;
}

// What the tree of a text may take, beyond the text itself. A value costs
// about a hundred bytes in the tree however short its text, so a text of
// nothing but tiny values would claim fifty times its size; real
// transcripts, whose values are mostly text, stay far below this.
std::size_t tree_budget(std::size_t text_bytes) { return 6 * text_bytes + (std::size_t{64} << 20); }

// The first pass: the size of every container, in order of opening, and the
// bytes the tree will allocate for its containers and longer strings.
struct Counter {
    std::vector<std::uint32_t> counts;
    std::vector<std::size_t> open_at;
    std::size_t tree_bytes = sizeof(Json);
    // The root object's member whose array would be streamed: how often the
    // name stands at the top, and what its items take, together and at most
    // one at a time. With `stream_root`, a root array is streamed instead.
    std::string_view stream_name;
    bool stream_root = false;
    bool root_streamed = false;
    std::size_t stream_name_seen = 0;
    bool next_is_streamed = false;
    bool in_streamed = false;
    std::size_t item_begin = 0;
    std::size_t streamed_bytes = 0;
    std::size_t largest_item_bytes = 0;

    void reset(std::string_view name, bool root) {
        counts.clear();
        open_at.clear();
        tree_bytes = sizeof(Json);
        stream_name = name;
        stream_root = root;
        root_streamed = false;
        stream_name_seen = 0;
        next_is_streamed = in_streamed = false;
        item_begin = streamed_bytes = largest_item_bytes = 0;
    }
    bool streams() const { return root_streamed || stream_name_seen == 1; }
    // Items are the containers opened at this depth of open_at.
    std::size_t item_depth() const { return root_streamed ? 1 : 2; }
    // What the tree takes at its largest when the member is streamed.
    std::size_t streamed_tree_bytes() const { return tree_bytes - streamed_bytes + largest_item_bytes; }

    void text_bytes(rapidjson::SizeType length) {
        // Strings past the small-string buffer live on the heap.
        if (length >= 16) tree_bytes += length + 1;
    }
    bool Null() { return true; }
    bool Bool(bool) { return true; }
    bool Int(int) { return true; }
    bool Uint(unsigned) { return true; }
    bool Int64(std::int64_t) { return true; }
    bool Uint64(std::uint64_t) { return true; }
    bool Double(double) { return true; }
    bool RawNumber(const char*, rapidjson::SizeType length, bool) {
        text_bytes(length);
        return true;
    }
    bool String(const char*, rapidjson::SizeType length, bool) {
        text_bytes(length);
        return true;
    }
    bool Key(const char* str, rapidjson::SizeType length, bool) {
        text_bytes(length);
        if (open_at.size() == 1 && !stream_name.empty()) {
            next_is_streamed = std::string_view(str, length) == stream_name;
            stream_name_seen += next_is_streamed;
        }
        return true;
    }
    bool start(bool array) {
        if (open_at.size() >= MAX_DEPTH) return false;  // the building pass says why
        if (open_at.empty() && array && stream_root) {
            root_streamed = in_streamed = true;
        } else if (open_at.size() == 1 && next_is_streamed && array) {
            in_streamed = true;
        }
        if (in_streamed && open_at.size() == item_depth()) item_begin = tree_bytes;
        open_at.push_back(counts.size());
        counts.push_back(0);
        return true;
    }
    bool StartObject() { return start(false); }
    bool StartArray() { return start(true); }
    bool end(rapidjson::SizeType count, std::size_t value_bytes) {
        counts[open_at.back()] = count;
        open_at.pop_back();
        tree_bytes += static_cast<std::size_t>(count) * value_bytes;
        if (in_streamed && open_at.size() == item_depth()) {
            const std::size_t item = tree_bytes - item_begin;
            streamed_bytes += item;
            largest_item_bytes = std::max(largest_item_bytes, item);
        }
        if (in_streamed && open_at.size() + 1 == item_depth()) in_streamed = next_is_streamed = false;
        return true;
    }
    bool EndObject(rapidjson::SizeType count) { return end(count, sizeof(std::pair<std::string, Json>)); }
    bool EndArray(rapidjson::SizeType count) { return end(count, sizeof(Json)); }
};

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

enum Retry : unsigned { NONE = 0, SURROGATES = 1, NUMBERS = 2 };

// Parses `text` into `out`; answers false and fills `failure` on a syntax error.
// The rare texts that RapidJSON cannot take as they stand are parsed again
// after a rewrite (`retry` says which ones were applied).
//
// With `owned`, the text is that string, which the parse may use up: a large
// text that the first pass counts is then built in it in place, without a
// copy. Otherwise (and for a text the first pass cannot count, which it
// leaves as it was) the text is copied into the scratch buffer.
// With `stream_member`, a root object's array member of that name that
// occurs once at the top of a large text is streamed (Builder::stream_name),
// and with `root` so is a root array.
struct Stream {
    std::string_view name;
    bool root = false;
    const std::function<void(Json&&)>* on_item = nullptr;
};

bool parse_into(std::string_view text, Json& out, Failure& failure, unsigned retry = NONE,
                std::string* owned = nullptr, const Stream& stream_member = {}) {
    std::string& buffer = owned != nullptr ? *owned : scratch();
    if (owned == nullptr) buffer.assign(text);
    if (retry & SURROGATES) rewrite_lone_surrogates(buffer.data(), buffer.size());
    thread_local std::vector<std::string> numbers;
    numbers.clear();
    if (retry & NUMBERS) buffer = replace_number_tokens(buffer, numbers);
    std::size_t length = buffer.size();
    buffer.append(PADDING, '\0');

    // A text that the first pass cannot count (a syntax error, a rewrite to
    // retry with) takes the one-pass road, which reports or mends it.
    thread_local Counter counter;
    if (owned != nullptr && (retry != NONE || length < counted_build_bytes() || one_pass_only()))
        return parse_into(std::string_view(owned->data(), length), out, failure, retry);
    bool counted = false;
    if (retry == NONE && length >= counted_build_bytes() && !one_pass_only()) {
        counter.reset(stream_member.name, stream_member.root);
        rapidjson::StringStream counting(buffer.data());
        rapidjson::Reader first;
        counted = !first.Parse<PARSE_FLAGS & ~rapidjson::kParseInsituFlag>(counting, counter).IsError();
        if (!counted && owned != nullptr) {
            std::vector<std::uint32_t>().swap(counter.counts);
            return parse_into(std::string_view(owned->data(), length), out, failure);
        }
        const bool streams = counted && stream_member.on_item != nullptr && counter.streams();
        const std::size_t tree_bytes = streams ? counter.streamed_tree_bytes() : counter.tree_bytes;
        if (counted && tree_bytes > tree_budget(length)) {
            failure.code = rapidjson::kParseErrorTermination;
            failure.offset = 0;
            failure.refusal = Refusal::TooManyValues;
            std::vector<std::uint32_t>().swap(counter.counts);
            return false;
        }
    }

    rapidjson::InsituStringStream stream(buffer.data());
    rapidjson::Reader reader;
    Builder& builder = wendlow::json::builder();
    builder.reset((retry & NUMBERS) ? &numbers : nullptr, counted ? &counter.counts : nullptr);
    if (counted && stream_member.on_item != nullptr && counter.streams()) {
        builder.stream_name = stream_member.name;
        builder.stream_root = counter.root_streamed;
        builder.on_item = stream_member.on_item;
    }
    rapidjson::ParseResult result = reader.Parse<PARSE_FLAGS>(stream, builder);
    if (counted) std::vector<std::uint32_t>().swap(counter.counts);
    if (result.IsError()) {
        failure.code = result.Code();
        failure.offset = result.Offset();
        failure.refusal = builder.refusal;
        if (failure.code == rapidjson::kParseErrorStringUnicodeSurrogateInvalid && !(retry & SURROGATES))
            return parse_into(text, out, failure, retry | SURROGATES);
        if (failure.code == rapidjson::kParseErrorNumberTooBig && !(retry & NUMBERS)) {
            // The rewritten text has other offsets; a failure there is
            // reported as the failure here.
            Failure first = failure;
            if (parse_into(text, out, failure, retry | NUMBERS)) return true;
            failure = first;
        }
        return false;
    }
    // Stop-when-done leaves the rest to us, which also catches text after an
    // embedded NUL that a NUL-terminated scan would never see.
    std::string_view parsed(buffer.data(), length);
    std::size_t pos = stream.Tell();
    while (pos < parsed.size() && is_json_space(parsed[pos])) ++pos;
    if (pos < parsed.size()) {
        failure.code = rapidjson::kParseErrorDocumentRootNotSingular;
        failure.offset = pos;
        return false;
    }
    if (counted) {
        out = std::move(builder.root);
    } else {
        out = std::move(builder.values.back());
        builder.values.clear();
    }
    return true;
}

std::string describe(const Failure& failure, std::string_view text) {
    switch (failure.refusal) {
        case Refusal::TooDeep:
            return "Nesting too deep";
        case Refusal::BadLiteral:
            return "Expecting value";
        case Refusal::TooManyValues:
            return "Too many values for the size of the text";
        case Refusal::None:
            break;
    }
    switch (failure.code) {
        case rapidjson::kParseErrorDocumentEmpty:
        case rapidjson::kParseErrorValueInvalid:
            return "Expecting value";
        case rapidjson::kParseErrorDocumentRootNotSingular:
            return "Extra data";
        case rapidjson::kParseErrorObjectMissName:
            return "Expecting property name enclosed in double quotes";
        case rapidjson::kParseErrorObjectMissColon:
            return "Expecting ':' delimiter";
        case rapidjson::kParseErrorObjectMissCommaOrCurlyBracket:
        case rapidjson::kParseErrorArrayMissCommaOrSquareBracket:
            return "Expecting ',' delimiter";
        case rapidjson::kParseErrorStringUnicodeEscapeInvalidHex:
            return "Invalid \\uXXXX escape";
        case rapidjson::kParseErrorStringEscapeInvalid:
            if (failure.offset < text.size() && static_cast<unsigned char>(text[failure.offset]) < 0x20)
                return "Invalid control character at";
            return "Invalid \\escape";
        case rapidjson::kParseErrorStringMissQuotationMark:
            return "Unterminated string starting at";
        case rapidjson::kParseErrorNumberTooBig:
            return "Number too big";
        case rapidjson::kParseErrorNumberMissFraction:
        case rapidjson::kParseErrorNumberMissExponent:
            return "Invalid number";
        default:
            return rapidjson::GetParseError_En(failure.code);
    }
}

[[noreturn]] void throw_syntax_error(const Failure& failure, std::string_view text) {
    std::size_t offset = std::min(failure.offset, text.size());
    // A misspelt literal ("tru", "nul") is reported where it begins, not where
    // the reader gave up on it.
    if (failure.code == rapidjson::kParseErrorValueInvalid && failure.refusal == Refusal::None)
        while (offset > 0 && std::isalpha(static_cast<unsigned char>(text[offset - 1]))) --offset;
    // An unterminated string is reported at its opening quote, which is where
    // the mistake usually is; the reader only notices at the end of the text.
    if (failure.code == rapidjson::kParseErrorStringMissQuotationMark)
        offset = opening_quote_before(text, offset);
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    // Columns and the character offset count code points, not bytes.
    auto code_points = [&](std::size_t from, std::size_t to) {
        std::size_t n = 0;
        for (std::size_t i = from; i < to; ++i)
            if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++n;
        return n;
    };
    std::size_t column = code_points(line_start, offset) + 1;
    std::size_t chars = code_points(0, offset);
    std::string description = describe(failure, text);
    JsonSyntaxError error(line, column,
                          description + ": line " + std::to_string(line) + " column " +
                              std::to_string(column) + " (char " + std::to_string(chars) + ")");
    error.description = std::move(description);
    throw error;
}

}  // namespace

Json parse_json(std::string_view text) {
    Json out;
    Failure failure;
    bool ok = parse_into(text, out, failure);
    release_large_scratch();
    if (!ok) throw_syntax_error(failure, text);
    return out;
}

std::optional<Json> try_parse_json(std::string_view text) {
    std::optional<Json> out(Json{});
    Failure failure;
    bool ok = parse_into(text, *out, failure);
    release_large_scratch();
    if (!ok) return std::nullopt;
    return out;
}

std::optional<Json> try_parse_json_owned(std::string&& text) {
    std::string buffer = std::move(text);
    std::optional<Json> out(Json{});
    Failure failure;
    bool ok = parse_into(buffer, *out, failure, NONE, &buffer);
    release_large_scratch();
    if (!ok) return std::nullopt;
    return out;
}

std::optional<Json> try_parse_json_streaming(std::string&& text, std::string_view array_name,
                                             const std::function<void(Json&&)>& on_item) {
    std::string buffer = std::move(text);
    std::optional<Json> out(Json{});
    Failure failure;
    bool ok = parse_into(buffer, *out, failure, NONE, &buffer, Stream{array_name, false, &on_item});
    release_large_scratch();
    if (!ok) return std::nullopt;
    return out;
}

std::optional<Json> try_parse_json_streaming_array(std::string&& text, std::string_view array_name,
                                                   const std::function<void(Json&&)>& on_item) {
    std::string buffer = std::move(text);
    std::optional<Json> out(Json{});
    Failure failure;
    bool ok = parse_into(buffer, *out, failure, NONE, &buffer, Stream{array_name, true, &on_item});
    release_large_scratch();
    if (!ok) return std::nullopt;
    return out;
}

CountedFromScope::CountedFromScope(std::size_t bytes) : saved(counted_build_bytes()) {
    counted_build_bytes() = bytes;
}

CountedFromScope::~CountedFromScope() { counted_build_bytes() = saved; }

std::optional<Json> try_parse_json_in_one_pass(std::string_view text) {
    one_pass_only() = true;
    std::optional<Json> out = try_parse_json(text);
    one_pass_only() = false;
    return out;
}

}  // namespace wendlow::json
