#pragma once
// The index's file records as a refresh run found them, read once in one
// ordered pass, so that a run over thousands of unchanged files costs one
// stat per file and no index lookup.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "paths/file_fingerprint.hpp"
#include "store/thread_store.hpp"

namespace wendlow::refresh {

struct KnownFiles {
    struct Numbers {
        std::int64_t mtime_ns = 0;
        std::int64_t size = 0;
        bool exact = true;
    };
    bool loaded = false;
    // By source and path, joined by a NUL (no source name or path holds one).
    std::unordered_map<std::string, Numbers> records;
    // Files this run went on to examine: their records may have changed
    // since the read, so the store answers for them.
    std::unordered_set<std::string> examined;
};

// Whether the index records `path` of `source` with this fingerprint: what
// ThreadStore::file_is_current answers, from the records read at the first
// call. A file for which this answers false must be reported with
// note_examined before the run writes anything of it.
bool known_file_is_current(KnownFiles& known, store::ThreadStore& store, const std::string& source,
                           const std::string& path, const paths::FileFingerprint& fingerprint);
void note_examined(KnownFiles& known, const std::string& source, const std::string& path);

}  // namespace wendlow::refresh
