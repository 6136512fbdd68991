#pragma once
// The index's file records as a refresh run found them, read once in one
// ordered pass, so that a run over thousands of unchanged files costs one
// stat per file and no index lookup.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "paths/file_fingerprint.hpp"
#include "store/thread_store.hpp"

namespace wendlow::refresh {

struct KnownFiles {
    struct Numbers {
        std::int64_t mtime_ns = 0;
        std::int64_t size = 0;
        bool exact = true;
    };
    struct SourceFiles {
        // By path (a view into `texts`), as the run found them; a file the
        // run goes on to examine leaves this map for `examined`, as its
        // record may change from then on and the store answers for it.
        std::unordered_map<std::string_view, Numbers> records;
        std::unordered_set<std::string> examined;
    };
    // The paths' texts, in blocks that never move once written: one
    // allocation for many paths rather than one each.
    struct Texts {
        std::string_view keep(std::string_view text);
        std::vector<std::unique_ptr<char[]>> blocks;
        char* next = nullptr;
        std::size_t room = 0;
    };
    bool loaded = false;
    Texts texts;
    std::unordered_map<std::string, SourceFiles> sources;
};

// Whether the index records `path` of `source` with this fingerprint: what
// ThreadStore::file_is_current answers, from the records read at the first
// call. A file for which this answers false must be reported with
// note_examined before the run writes anything of it.
bool known_file_is_current(KnownFiles& known, store::ThreadStore& store, const std::string& source,
                           const std::string& path, const paths::FileFingerprint& fingerprint);
void note_examined(KnownFiles& known, const std::string& source, const std::string& path);

}  // namespace wendlow::refresh
