#pragma once

// The fuzz entries of the readers of outside input. Each takes one input and
// gives false when an invariant of its reader breaks; an exception other than
// the reader's own refusal escapes. Built with libFuzzer when the project is
// configured with -DVELLOMAR_FUZZ=ON (clang), where a false or an escaping
// exception is a crash; the data tests run the same entries over the seed
// corpora in tests/fuzz/seeds, so CI exercises them too.

#include <cstddef>
#include <cstdint>

namespace vellomar::fuzz {

// A stage file: a document that reads writes and reads back to itself.
bool stageReaderHolds(const std::uint8_t* data, std::size_t size);

// The stage list's row of a stage file: when the document reads too, the
// row's texts are the document's.
bool summaryReaderHolds(const std::uint8_t* data, std::size_t size);

// The server catalogue and the catalogue cache: every prop read writes and
// reads back to itself.
bool catalogueReadersHold(const std::uint8_t* data, std::size_t size);

// Every reader of a server answer: stage, stage list page, upload address,
// tags.
bool apiAnswerReadersHold(const std::uint8_t* data, std::size_t size);

} // namespace vellomar::fuzz

#ifdef VELLOMAR_LIBFUZZER
#include <cstdlib>
// libFuzzer's entry for one of the functions above.
#define VELLOMAR_FUZZ_ENTRY(function)                                                                                  \
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)                                  \
    {                                                                                                                  \
        if (!vellomar::fuzz::function(data, size))                                                                     \
            std::abort();                                                                                              \
        return 0;                                                                                                      \
    }
#else
#define VELLOMAR_FUZZ_ENTRY(function)
#endif
