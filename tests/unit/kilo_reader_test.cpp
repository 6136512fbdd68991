// Kilo CLI's kilo.db has OpenCode's tables: the OpenCode reader reads it and
// only the source name differs.

#include <gtest/gtest.h>

#include "../fixtures/sqlite_stores.hpp"
#include "../support/records.hpp"
#include "../support/temp_dir.hpp"
#include "sources/opencode_reader.hpp"

namespace {

using wendlow::testing::collect;
using wendlow::testing::TempDir;
namespace fx = wendlow::fixtures;
namespace sources = wendlow::sources;

// Reads one database twice, once under each source name, and compares the results record by
// record.
TEST(KiloReader, OpenCodeRecordsUnderItsOwnName) {
    TempDir dir;
    const std::string path = dir.path("kilo.db");
    fx::make_opencode_db(path, false);
    auto as_opencode = collect(sources::opencode_messages, path);
    auto as_kilo = collect(
        [](const std::string& p, const auto& sink) { sources::opencode_store_messages(p, "kilo", sink); },
        path);
    // The fixed count keeps the loop below from passing on two empty lists, and the equal sizes
    // keep its index within both.
    ASSERT_EQ(as_kilo.size(), 2u);
    ASSERT_EQ(as_kilo.size(), as_opencode.size());
    for (std::size_t i = 0; i < as_kilo.size(); ++i) {
        EXPECT_EQ(as_opencode[i].source, "opencode");
        EXPECT_EQ(as_kilo[i].source, "kilo");
        // Set equal before the keys are compared, so that the source name cannot be what makes
        // them differ.
        as_kilo[i].source = "opencode";
        EXPECT_EQ(as_kilo[i].doc_key(), as_opencode[i].doc_key());
        EXPECT_EQ(as_kilo[i].text, as_opencode[i].text);
        EXPECT_EQ(as_kilo[i].title, as_opencode[i].title);
        EXPECT_EQ(as_kilo[i].timestamp, as_opencode[i].timestamp);
        EXPECT_EQ(as_kilo[i].metadata, as_opencode[i].metadata);
    }
}

}  // namespace
