// The run: reads a facet file from start to end and hands each record to a view (the
// window, the command line, a test), as one typed value of facet/record.h.
//
// A view is any class with a record() overload for HeaderRecord, LandTileRecord,
// StaticGroupRecord and DelimiterGroupRecord. Beside the records a view may follow the
// run's frame, through any of these members; the run calls those the view has and passes
// over the others:
//
//   runStarted(fileName, fileSize)  the file is open: its name and size (the file-name
//                                   caption, the progress bar's maximum; the view empties
//                                   its dump and its list)
//   yield()                         a moment to handle pending input and repaint
//   progress(position)              the bytes consumed, after each record
//   beginBatch()                    the records begin: the dump's and list's batch updates
//   totalsRead(totals)              a completed run's totals, for the three captions
//   endDumpBatch(), endListBatch()  each batch ends once, also when the run fails
//   sortList()                      a completed run's list is sorted, inside its batch
#pragma once

#include "facet/byte_stream.h"
#include "facet/captions.h"
#include "facet/layout.h"
#include "facet/record.h"
#include "fileio/io_error.h"

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace facet {

// What a run counted: delimiter entries, land tiles, static tile entries. A run cut short
// by an error counts what it read: the entries of a group read before the error, a land
// tile once its body was read.
struct RunTotals {
    std::uint64_t delimiters = 0;
    std::uint64_t landTiles = 0;
    std::uint64_t staticTiles = 0;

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

// The message the Start command shows when the name does not name a file.
std::string missingFileMessage(std::string_view name);

// True when name names something that exists and is not a folder, or a member of a
// package as PKG.uop/NAME.
bool fileExists(const std::string& name);

}  // namespace facet

#include "facet/run_impl.h"
