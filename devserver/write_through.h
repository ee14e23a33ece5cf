#pragma once

#include <type_traits>
#include <utility>

namespace vellomar::devserver {

// Runs `change`, then `flush`, which writes what it changed to the data
// file; also when `change` throws, since what it did before refusing (a
// wrong code counted, a spent session ended) stays. When `flush` itself
// throws, that is what the caller gets: the flush has forgotten what it
// could not write, so the second call in the handler does nothing.
template <class Change, class Flush>
decltype(auto) changeThenFlush(Change&& change, Flush&& flush)
{
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<Change>>) {
            change();
            flush();
        } else {
            auto result = change();
            flush();
            return result;
        }
    } catch (...) {
        flush();
        throw;
    }
}

} // namespace vellomar::devserver
