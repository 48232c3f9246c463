/*
 * Refuses both calls; only the naming one sets errno, to ENOTSUP.
 */
#include "unnamed_file.h"

#include <cerrno>

int open_unnamed_file(const std::string&)
{
    return -1;
}

bool name_unnamed_file(int, const std::string&)
{
    errno = ENOTSUP;
    return false;
}
