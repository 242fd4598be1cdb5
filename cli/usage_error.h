// Bad usage on the command line, as the programs report it: one line naming the problem
// and the option, a hint to the help after it, exit status 2. Header-only, as it needs
// CLI11 and is shared by facetdump and facetgen.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>
#include <vector>

namespace cli {

// The problem CLI11 found in the command line, in one line that names the option:
// "unknown option --bogus", "option --ids needs a value", "--jobs: Value 0 not in range 1
// to 1024".
inline std::string usageProblem(const CLI::App& app, const CLI::ParseError& e)
{
    // An argument that matched nothing comes first: a later complaint (no file given)
    // may only follow from it.
    const std::vector<std::string> unmatched = app.remaining();
    if (!unmatched.empty()) {
        const std::string& arg = unmatched.front();
        return (arg.size() > 1 && arg[0] == '-' ? "unknown option " : "unexpected argument ") + arg;
    }
    const std::string what = e.what();
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e))
        return "option " + what.substr(0, what.find(':')) + " needs a value";
    return what;
}

// Prints "PROGRAM: PROBLEM" and the hint to standard error. Returns the exit status, 2.
inline int reportUsageError(const std::string& program, const std::string& problem)
{
    std::fprintf(stderr, "%s: %s\nRun with --help for more information.\n", program.c_str(), problem.c_str());
    return 2;
}

}  // namespace cli
