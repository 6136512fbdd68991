/*
 * Holds a reader that hands its sink no records, whatever the path.
 */
#include "sources/agent_readers.hpp"

namespace wendlow::sources {

void reader_not_written_yet(const std::string&, const models::MessageSink&) {}

}  // namespace wendlow::sources
