#include "input_output.h"

#include "fileio/io_error.h"
#include "facet/dump_line.h"

#include <new>

namespace cli {

namespace {

bool outOfMemory(const std::exception& e) { return dynamic_cast<const std::bad_alloc*>(&e) != nullptr; }

}  // namespace

// The line names the package or member already.
std::string failureText(const std::exception& e) { return fileio::failureText(e, fileio::FileNamed::ByCaller); }

std::string readFailure(const std::string& name, const std::exception& e)
{
    if (outOfMemory(e))
        return "facetdump: Out of memory.";
    return "facetdump: cannot read " + facet::escapedName(name) + ": " + failureText(e);
}

std::string writeFailure(const std::string& path, const std::exception& e)
{
    if (outOfMemory(e))
        return "facetdump: Out of memory.";
    return "facetdump: cannot write " + facet::escapedName(path) + ": " + failureText(e);
}

}  // namespace cli
