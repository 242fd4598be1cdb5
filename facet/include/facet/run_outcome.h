// What a run gives back: the totals it counted and the error that ended it, if any.
#pragma once

#include <cstdint>
#include <exception>

namespace facet {

// What a run counted: delimiter entries, land tiles, static tile entries. A run cut short
// by an error counts what it read: the entries of a group read before the error, a land
// tile once its body was read.
struct RunTotals {
    std::uint64_t delimiters = 0;
    std::uint64_t landTiles = 0;
    std::uint64_t staticTiles = 0;

    // Adds the counts of another run (a range, a file, a member) field by field.
    RunTotals& operator+=(const RunTotals& other) noexcept
    {
        delimiters += other.delimiters;
        landTiles += other.landTiles;
        staticTiles += other.staticTiles;
        return *this;
    }

    friend bool operator==(const RunTotals&, const RunTotals&) = default;
};

// How a run ended: its totals, and the I/O error that ended it, if any (a fileio::IoError,
// or a PackageError for a damaged package member).
struct RunOutcome {
    RunTotals totals;
    std::exception_ptr error;

    bool completed() const noexcept { return !error; }
    void throwIfFailed() const
    {
        if (error)
            std::rethrow_exception(error);
    }
};

}  // namespace facet
