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
#include "facet/input.h"
#include "facet/layout.h"
#include "facet/ranges.h"
#include "facet/record.h"
#include "facet/record_loop.h"
#include "facet/run_outcome.h"
#include "fileio/io_error.h"

#include <exception>
#include <string>
#include <string_view>

namespace facet {

// The message the Start command shows when the name does not name a file.
std::string missingFileMessage(std::string_view name);

// True when name names something that exists and is not a folder, or a member of a
// package as PKG.uop/NAME.
bool fileExists(const std::string& name);

// The run is a template over its view, so that a view's calls are inlined: the window, the
// command line and the tests call it with their own view types.

// Reads the file behind in, from its start, into view. An I/O error ends the run; it comes
// back in the outcome with the totals of what was read, the record it cut short handed to
// the view and both batches ended. Any other failure (of the view) propagates.
template <class View>
RunOutcome readFacet(ByteStream& in, std::string_view fileName, View& view)
{
    RunOutcome outcome;
    try {
        detail::readRecords(in, fileName, view, outcome.totals);
    } catch (const fileio::IoError&) {
        outcome.error = std::current_exception();
    }
    return outcome;
}

// Reads from source, in blocks of the stream's default size, the next one read ahead when asked.
template <class View>
RunOutcome readFacet(BlockSource& source, std::string_view fileName, View& view,
                     ByteStream::ReadAhead ahead = ByteStream::ReadAhead::Off)
{
    try {
        ByteStream in(source, ByteStream::defaultBlockSize, ahead);
        return readFacet(in, fileName, view);
    } catch (const fileio::IoError&) {
        return {{}, std::current_exception()};
    }
}

// Opens the named file or package member, reads it (the next block read ahead while one is
// worked through) and closes it, checked. A file that cannot be opened leaves the view
// untouched.
template <class View>
RunOutcome readFacet(const std::string& fileName, View& view)
{
    RunOutcome outcome;
    try {
        InputSource file(fileName);
        outcome = readFacet(file, fileName, view, ByteStream::ReadAhead::On);
        if (outcome.completed())
            file.close();
    } catch (const fileio::IoError&) {
        outcome.error = std::current_exception();
    }
    return outcome;
}

// The same, raising the error that ended the run; returns the totals of a completed run.
template <class Source, class View>
RunTotals readFacetOrThrow(Source&& source, std::string_view fileName, View& view)
{
    const RunOutcome outcome = readFacet(source, fileName, view);
    outcome.throwIfFailed();
    return outcome.totals;
}
template <class View>
RunTotals readFacetOrThrow(const std::string& fileName, View& view)
{
    const RunOutcome outcome = readFacet(fileName, view);
    outcome.throwIfFailed();
    return outcome.totals;
}

}  // namespace facet
