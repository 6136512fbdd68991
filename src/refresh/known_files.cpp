#include "refresh/known_files.hpp"

namespace wendlow::refresh {

bool known_file_is_current(KnownFiles& known, store::ThreadStore& store, const std::string& source,
                           const std::string& path, const paths::FileFingerprint& fingerprint) {
    if (!known.loaded) {
        known.read = store.file_record_fingerprints();
        KnownFiles::SourceFiles* files = nullptr;
        std::string_view files_source;
        for (const store::FileRecordFingerprint& record : known.read.records) {
            if (files == nullptr || record.source != files_source) {
                files = &known.sources[std::string(record.source)];
                files_source = record.source;
            }
            const auto [found, added] = files->records.emplace(
                record.path, KnownFiles::Numbers{record.mtime_ns, record.size, record.exact});
            // Two records that read as one text (a path stored once as text
            // and once as bytes): the store tells which one it means.
            if (!added) found->second.exact = false;
        }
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
