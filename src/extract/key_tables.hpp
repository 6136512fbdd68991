#pragma once
// Which object keys hold searchable text. Keys are compared in normalized form:
// full Unicode lower-casing, then everything but a-z and 0-9 removed, so
// message_id, messageId and MESSAGE-ID are all "messageid". The first two
// tables match by substring, so "keywords", "author" and "images" are caught too.

#include <array>
#include <string>
#include <string_view>

namespace wendlow::extract {

inline constexpr std::array<std::string_view, 14> SENSITIVE_KEY_PARTS = {
    "access_token",
    "accesstoken",
    "api_key",
    "apikey",
    "auth",
    "blobencryptionkey",
    "credential",
    "key",
    "password",
    "refresh_token",
    "refreshtoken",
    "secret",
    "speculativesummarizationencryptionkey",
    "token"};

// "signature": the opaque base64 proof beside a thinking block (Claude Code's
// `signature`, pi's `thinkingSignature`), which reads like a leaked secret in
// a snippet and matches nothing a person types.
inline constexpr std::array<std::string_view, 10> NOISY_KEY_PARTS = {"allthinkingblocks",
                                                                     "assistantsuggesteddiffs",
                                                                     "diff",
                                                                     "embedding",
                                                                     "filediff",
                                                                     "gitdiff",
                                                                     "image",
                                                                     "lints",
                                                                     "originalfilestates",
                                                                     "signature"};

inline constexpr std::array<std::string_view, 10> STRUCTURAL_KEY_NAMES = {
    "id", "role", "type", "uuid", "phase", "ismeta", "version", "messageid", "sessionid", "parentuuid"};

inline constexpr std::array<std::string_view, 3> TEXT_PART_TYPES = {"text", "input_text", "output_text"};

// The key lower-cased (full Unicode mapping) with every character outside
// a-z and 0-9 removed.
std::string normalize_key(std::string_view key);

bool is_sensitive_key(std::string_view key);
bool is_noisy_key(std::string_view key);
bool is_structural_key(std::string_view key);

// What flattening does with a member: keep it, or drop it with everything below.
enum class KeyClass { Kept, Structural, Sensitive, Noisy };
// All three tests at once, normalizing the key only once.
KeyClass classify_key(std::string_view key);

bool is_text_part_type(std::string_view type);

}  // namespace wendlow::extract
