/*
 * Helpers over a batch's per-statement results.
 */
#include "Error.h"
#include "Types.h"

namespace ado {

// Skips statements whose result is negative. Returns statements.size() when no statement from
// `from` onward has a result.
std::size_t BatchResult::nextResultStatement(std::size_t from) const {
    while (from < statements.size() && statements[from].result < 0)
        ++from;
    return from;
}

// Throws only the first recorded error in [from, to), with the range clamped to the statement
// count; does nothing when there is none.
void BatchResult::raiseFirstError(std::size_t from, std::size_t to) const {
    for (std::size_t i = from; i < to && i < statements.size(); ++i)
        if (statements[i].error)
            throw Exception(*statements[i].error);
}

} // namespace ado
