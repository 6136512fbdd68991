#include "refresh/known_files.hpp"

namespace wendlow::refresh {

bool known_file_is_current(KnownFiles& known, store::ThreadStore& store, const std::string& source,
                           const std::string& path, const paths::FileFingerprint& fingerprint) {
    if (!known.loaded) {
        for (store::FileRecordFingerprint& record : store.file_record_fingerprints()) {
            known.sources[record.source].records.emplace(
                std::move(record.path), KnownFiles::Numbers{record.mtime_ns, record.size, record.exact});
        }
        known.loaded = true;
    }
    const auto files = known.sources.find(source);
    if (files == known.sources.end()) return false;
    const auto found = files->second.records.find(path);
    if (found == files->second.records.end()) {
        if (files->second.examined.count(path) == 0) return false;
    } else if (found->second.exact) {
        return found->second.mtime_ns == fingerprint.mtime_ns && found->second.size == fingerprint.size;
    }
    return store.file_is_current(source, path, fingerprint.mtime_ns, fingerprint.size);
}

void note_examined(KnownFiles& known, const std::string& source, const std::string& path) {
    KnownFiles::SourceFiles& files = known.sources[source];
    files.records.erase(path);
    files.examined.insert(path);
}

}  // namespace wendlow::refresh
