#include "refresh/known_files.hpp"

namespace wendlow::refresh {

namespace {

std::string record_key(const std::string& source, const std::string& path) {
    std::string key;
    key.reserve(source.size() + 1 + path.size());
    key += source;
    key += '\0';
    key += path;
    return key;
}

}  // namespace

bool known_file_is_current(KnownFiles& known, store::ThreadStore& store, const std::string& source,
                           const std::string& path, const paths::FileFingerprint& fingerprint) {
    if (!known.loaded) {
        for (store::FileRecordFingerprint& record : store.file_record_fingerprints()) {
            known.records.emplace(record_key(record.source, record.path),
                                  KnownFiles::Numbers{record.mtime_ns, record.size, record.exact});
        }
        known.loaded = true;
    }
    const std::string key = record_key(source, path);
    if (known.examined.count(key) != 0)
        return store.file_is_current(source, path, fingerprint.mtime_ns, fingerprint.size);
    const auto found = known.records.find(key);
    if (found == known.records.end()) return false;
    if (!found->second.exact)
        return store.file_is_current(source, path, fingerprint.mtime_ns, fingerprint.size);
    return found->second.mtime_ns == fingerprint.mtime_ns && found->second.size == fingerprint.size;
}

void note_examined(KnownFiles& known, const std::string& source, const std::string& path) {
    known.examined.insert(record_key(source, path));
}

}  // namespace wendlow::refresh
