#include "refresh/known_files.hpp"

#include <algorithm>

namespace wendlow::refresh {

namespace {

constexpr std::size_t TEXT_BLOCK = 256 * 1024;

}  // namespace

std::string_view KnownFiles::Texts::keep(std::string_view text) {
    if (text.size() > room) {
        // A text longer than a block has a block of its own.
        const std::size_t size = std::max(TEXT_BLOCK, text.size());
        blocks.emplace_back(new char[size]);  // not zeroed: every byte is written before it is read
        next = blocks.back().get();
        room = size;
    }
    std::copy(text.begin(), text.end(), next);
    const std::string_view kept(next, text.size());
    next += text.size();
    room -= text.size();
    return kept;
}

bool known_file_is_current(KnownFiles& known, store::ThreadStore& store, const std::string& source,
                           const std::string& path, const paths::FileFingerprint& fingerprint) {
    if (!known.loaded) {
        KnownFiles::SourceFiles* files = nullptr;
        std::string files_source;
        store.visit_file_record_fingerprints([&](const store::FileRecordFingerprint& record) {
            if (files == nullptr || record.source != files_source) {
                files_source.assign(record.source);
                files = &known.sources[files_source];
            }
            const auto [found, added] =
                files->records.emplace(known.texts.keep(record.path),
                                       KnownFiles::Numbers{record.mtime_ns, record.size, record.exact});
            // Two records that read as one text (a path stored once as text
            // and once as bytes): the store tells which one it means.
            if (!added) found->second.exact = false;
        });
        known.loaded = true;
    }
    const auto files = known.sources.find(source);
    if (files == known.sources.end()) return false;
    const auto found = files->second.records.find(std::string_view(path));
    if (found == files->second.records.end()) {
        if (files->second.examined.count(path) == 0) return false;
    } else if (found->second.exact) {
        return found->second.mtime_ns == fingerprint.mtime_ns && found->second.size == fingerprint.size;
    }
    return store.file_is_current(source, path, fingerprint.mtime_ns, fingerprint.size);
}

void note_examined(KnownFiles& known, const std::string& source, const std::string& path) {
    KnownFiles::SourceFiles& files = known.sources[source];
    files.records.erase(std::string_view(path));
    files.examined.insert(path);
}

}  // namespace wendlow::refresh
