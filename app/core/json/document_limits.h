#pragma once

// What one JSON document that the program keeps as a file may hold (a stage
// file). The readers of such a file take no more, and its writer refuses to
// write more, so whatever the program writes it can read back.

#include <cstddef>
#include <cstdint>

namespace vellomar::json {

struct DocumentLimits {
    std::int64_t maxBytes = 64ll * 1024 * 1024;
    // Every scalar, array and object counts; keys do not.
    std::size_t maxValues = 1'000'000;
};

// Room an answer of the server needs around a document it carries (its own
// keys, the copies of the name and the tags beside "sceneGraph").
inline constexpr std::int64_t kAnswerEnvelopeBytes = 1024 * 1024;
inline constexpr std::size_t kAnswerEnvelopeValues = 16 * 1024;

// The most a request or answer that carries one stage may hold: the stage as
// large as its file may be, with the envelope. Client and development server
// agree on it.
inline constexpr std::int64_t kStageRequestMaxBytes = DocumentLimits{}.maxBytes + kAnswerEnvelopeBytes;

} // namespace vellomar::json
