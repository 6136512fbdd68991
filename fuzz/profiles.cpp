// The profile loader and the profile reader: the input is a profile file,
// optionally followed by a line "----" and a transcript that every loaded
// profile then reads by its key paths.

#include <cstdint>

#include "fuzz_support.hpp"
#include "profiles/source_profile.hpp"
#include "sources/profile_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace wendlow;
    const std::string_view input = fuzz::as_text(data, size);
    const std::size_t split = input.find("\n----\n");
    const std::string_view config = input.substr(0, split);
    const std::string_view transcript = split == std::string_view::npos ? "" : input.substr(split + 6);

    const std::string& config_path = fuzz::scratch_file(config, ".json");
    static const fuzz::ScratchCleanup cleanup(config_path);
    profiles::ProfileMap strict;
    try {
        strict = profiles::load_profiles(config_path, profiles::Strictness::Strict);
    } catch (const profiles::ProfileConfigError&) {
    }
    const profiles::ProfileMap lenient = profiles::load_profiles(config_path, profiles::Strictness::Lenient);
    for (const auto& [name, profile] : strict)
        if (!lenient.contains(name)) std::abort();
    (void)profiles::profile_file_text(lenient);

    // The same scratch path now holds the transcript.
    fuzz::scratch_file(transcript, ".json");
    std::size_t kept = 0;
    const models::MessageSink sink = [&](models::ThreadMessage&& message) {
        kept += message.text.size();
        return true;
    };
    for (const auto& [name, profile] : lenient) sources::source_profile_messages(profile, config_path, sink);
    return 0;
}
