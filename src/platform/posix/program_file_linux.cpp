/*
 * Reads the kernel's link to the running executable.
 */
#include "program_file.h"

#include <filesystem>
#include <system_error>

std::string program_file()
{
    std::error_code error;
    // Passing error keeps a failed read from throwing.
    std::filesystem::path file = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : file.string();
}
