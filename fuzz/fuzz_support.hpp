#pragma once
// Shared by the fuzz targets: inputs that the code under test reads from a
// file are written to one scratch file per process, reused for every run.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace wendlow::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// A scratch file below TMPDIR (or /tmp) holding exactly `bytes`, named with
// `suffix`; the same path for every call in this process.
inline const std::string& scratch_file(std::string_view bytes, const std::string& suffix) {
    static const std::string path = [&] {
        const char* dir = std::getenv("TMPDIR");
        return std::string(dir && *dir ? dir : "/tmp") + "/wendlow-fuzz-" + std::to_string(::getpid()) +
               suffix;
    }();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// Removes the scratch file when the process ends.
struct ScratchCleanup {
    explicit ScratchCleanup(std::string path_) : path(std::move(path_)) {}
    ~ScratchCleanup() { ::unlink(path.c_str()); }
    std::string path;
};

}  // namespace wendlow::fuzz
