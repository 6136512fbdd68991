// `export`: sessions written as documents, to standard output, to one file,
// or one file each into a folder. Every id is resolved before anything is
// written; each file is written beside its place and renamed over it when
// whole, so an interrupted export leaves no half document under the name.

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>

#include "cli/commands.hpp"
#include "cli/profiles_for_command.hpp"
#include "cli/session_reading.hpp"
#include "present/redaction.hpp"
#include "present/session_export.hpp"

namespace wendlow::cli {

namespace {

namespace fs = std::filesystem;

// A file name made of the session's source and id: characters other than
// letters, digits, ".", "_" and "-" become "_", so an id from a transcript
// can never name another folder.
std::string file_stem_for(const store::SessionKey& key) {
    // Works byte by byte, so a character that takes two bytes in UTF-8 becomes two underscores.
    // Source "x" with id "a/b" gives "x-a_b". Different ids can end up with the same stem;
    // cmd_export numbers those apart.
    std::string stem = key.source + "-" + key.session_id;
    for (char& c : stem) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '.' || c == '_' || c == '-';
        if (!plain) c = '_';
    }
    // Leaves room for a number, the extension and ".part" within the usual 255-byte limit on file
    // names. Only ASCII is left by now, so the cut cannot split a character.
    if (stem.size() > 200) stem.resize(200);
    // A leading dot would make a hidden file. The stem holds at least the "-" between its parts,
    // so front() is always valid.
    if (stem.front() == '.') stem.front() = '_';
    return stem;
}

// Writes opening, messages and closing to any stream and returns how many messages were written.
// Stream errors are not reported here: both callers check the stream's state afterwards.
std::int64_t write_session(std::ostream& out, store::ThreadStore& store, const store::SessionKey& key,
                           present::ExportFormat format, present::ToolTraffic tools,
                           const profiles::ProfileMap& profiles) {
    const present::SessionHeader header = present::session_header(
        key.source, key.session_id, store.session_outline(key.source, key.session_id), &profiles);
    present::write_export_opening(out, format, header);
    std::int64_t written = 0;
    present::for_each_shown_message(
        store, key.source, key.session_id, tools, [&](present::ShownMessage&& message) {
            // The last argument is true for the first message only, which is why the count is
            // raised after the call.
            present::write_export_message(out, format, header, message, written == 0);
            ++written;
            return static_cast<bool>(out);
        });
    present::write_export_closing(out, format);
    return written;
}

// Writes one session's document to `path` through a private temporary file
// beside it. Throws std::runtime_error naming the path.
std::int64_t write_session_file(const fs::path& path, store::ThreadStore& store, const store::SessionKey& key,
                                present::ExportFormat format, present::ToolTraffic tools,
                                const profiles::ProfileMap& profiles) {
    // The temporary file has to be in the same folder, because a rename replaces its target in one
    // step only within one file system. "out.md" is written as "out.md.part" first.
    const fs::path temporary = path.string() + ".part";
    // Created through open() because a C++ stream cannot choose the permissions. A new file is
    // readable by its owner alone, and the stream below and the rename both keep that mode.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("Cannot write " + path.string() + ": " + std::strerror(errno));
    ::close(fd);
    std::int64_t written = 0;
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        written = write_session(out, store, key, format, tools, profiles);
        // Flushed before the check, as a full disk may show only once the buffered text is really
        // written; otherwise an incomplete file could be renamed into place.
        out.flush();
        if (!out) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
            throw std::runtime_error("Cannot write " + path.string());
        }
    }
    std::error_code error;
    fs::rename(temporary, path, error);
    if (error) {
        fs::remove(temporary, error);
        throw std::runtime_error("Cannot write " + path.string());
    }
    return written;
}

}  // namespace

// Returns 2 for a request that makes no sense as given, 1 when something fails while carrying it
// out, and 0 on success.
int cmd_export(const CliArgs& args) {
    present::ExportFormat format = present::ExportFormat::Markdown;
    if (!present::export_format_named(args.format, format)) {
        std::cerr << "wendlow export: error: unknown format: " << present::terminal_safe(args.format) << "\n";
        return 2;
    }
    // Counts the ids as given, before duplicates are dropped, so naming one session twice also
    // needs an output folder.
    if (args.result_ids.size() > 1 && !args.output) {
        std::cerr << "wendlow export: error: several sessions need -o DIR (one file each)\n";
        return 2;
    }
    auto profiles = load_profiles_for_cli(args.config);
    if (!profiles) return 1;
    store::ThreadStore store(args.db);
    std::vector<store::SessionKey> keys;
    for (const std::string& id : args.result_ids) {
        std::optional<store::SessionKey> key = session_key_or_message(store, id, args.source);
        if (!key) return 1;
        // Two ids that lead to the same session give one document, in the order of first mention.
        if (std::find(keys.begin(), keys.end(), *key) == keys.end()) keys.push_back(std::move(*key));
    }
    const present::ToolTraffic tools =
        args.no_tools ? present::ToolTraffic::Leave : present::ToolTraffic::Keep;

    if (!args.output) {
        write_session(std::cout, store, keys.front(), format, tools, *profiles);
        // The flush makes the stream's state cover the whole document before it decides the exit
        // status.
        std::cout << std::flush;
        return std::cout ? 0 : 1;
    }
    std::error_code error;
    const fs::path output(*args.output);
    // A single session goes into `output` when that is already a folder; otherwise the path is
    // taken as the file's name. The error argument makes a missing path count as "not a folder"
    // instead of throwing.
    const bool into_folder = args.result_ids.size() > 1 || fs::is_directory(output, error);
    try {
        if (!into_folder) {
            const std::int64_t written =
                write_session_file(output, store, keys.front(), format, tools, *profiles);
            std::cout << "Wrote " << present::terminal_safe(output.string()) << " (" << written
                      << " messages)\n";
            return 0;
        }
        fs::create_directories(output, error);
        // This test decides, not the error of the call above: an existing folder is fine, while a
        // plain file at that path ends the command.
        if (!fs::is_directory(output, error)) {
            std::cerr << "Cannot make folder " << present::terminal_safe(output.string()) << "\n";
            return 1;
        }
        std::set<std::string> used;
        for (const store::SessionKey& key : keys) {
            const std::string stem = file_stem_for(key);
            std::string name = stem + std::string(present::export_extension(format));
            // insert() reports whether the name was still free in this run. If two sessions share
            // the stem "x-a_b", the second gets "x-a_b-2" plus the extension. Files from earlier
            // runs are not considered and are replaced.
            for (int n = 2; !used.insert(name).second; ++n)
                name = stem + "-" + std::to_string(n) + std::string(present::export_extension(format));
            const fs::path path = output / name;
            const std::int64_t written = write_session_file(path, store, key, format, tools, *profiles);
            std::cout << "Wrote " << present::terminal_safe(path.string()) << " (" << written
                      << " messages)\n";
        }
    } catch (const std::runtime_error& e) {
        // Documents finished before the failure stay in place, and their "Wrote" lines have
        // already been printed.
        std::cerr << present::terminal_safe(e.what()) << "\n";
        return 1;
    }
    return 0;
}

}  // namespace wendlow::cli
