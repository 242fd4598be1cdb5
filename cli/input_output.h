// Reading an input named on the command line ("-" is standard input) and the error lines
// for an input or an output that failed, each naming the file and what was being done.
#pragma once

#include "file_list.h"

#include "facet/byte_stream.h"
#include "facet/run.h"

#include <exception>
#include <string>

namespace cli {

// Reads the named input into view; standard input (and any other file that cannot seek)
// is taken in whole first and then read as a file. A member whose package's tables were
// read (packaged) is opened through them, at packagePath. An I/O error comes back in the
// outcome.
template <class View>
facet::RunOutcome readInput(const std::string& name, View& view, const PackagedFile& packaged = {},
                            const std::string& packagePath = {})
{
    if (packaged.package) {
        facet::RunOutcome outcome;
        try {
            facet::InputSource in(packagePath, *packaged.package, *packaged.member);
            outcome = facet::readFacet(static_cast<facet::BlockSource&>(in), name, view,
                                       facet::ByteStream::ReadAhead::On);
            if (outcome.completed())
                in.close();
        } catch (const fileio::IoError&) {
            outcome.error = std::current_exception();
        }
        return outcome;
    }
    if (name != standardInputName)
        return facet::readFacet(name, view);
    facet::RunOutcome outcome;
    try {
        facet::FileSource in{facet::FileSource::StandardInput{}};
        outcome = facet::readFacet(static_cast<facet::BlockSource&>(in), name, view);
        if (outcome.completed())
            in.close();
    } catch (const fileio::IoError&) {
        outcome.error = std::current_exception();
    }
    return outcome;
}

// The error's text: an I/O error's message (with the system's description where the code
// has no text of its own), a damaged package's detail, "Out of memory." when memory ran out.
std::string failureText(const std::exception& e);

// "facetdump: cannot read NAME: TEXT"; "facetdump: Out of memory." when memory ran out.
std::string readFailure(const std::string& name, const std::exception& e);

// "facetdump: cannot write PATH: TEXT"; "facetdump: Out of memory." when memory ran out.
std::string writeFailure(const std::string& path, const std::exception& e);

}  // namespace cli
