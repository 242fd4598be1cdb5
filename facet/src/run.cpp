/*
 * Answers whether a name stands for an existing file or package member, and words the message for
 * a missing one.
 */
#include "facet/run.h"

#include "facet/input.h"
#include "fileio/platform.h"

#include <filesystem>

namespace facet {

std::string missingFileMessage(std::string_view name)
{
    std::string text = "File : ";
    text += name;
    text += " do not exist!";
    return text;
}

bool fileExists(const std::string& name)
{
    std::error_code ec;
    const auto status = std::filesystem::status(fileio::nativePath(name), ec);
    // A folder gives false without being tried as a member.
    if (!ec && std::filesystem::exists(status))
        return !std::filesystem::is_directory(status);
    return memberExists(name);
}

}  // namespace facet
