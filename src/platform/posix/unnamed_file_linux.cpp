/*
 * Opens a nameless file with O_TMPFILE, then names it by linkat.
 */
#include "unnamed_file.h"

#include <fcntl.h>
#include <unistd.h>

int open_unnamed_file(const std::string& folder)
{
    // Naming it goes through its /proc entry.
    if (access("/proc/self/fd", X_OK) != 0) {
        return -1;
    }
    return open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
}

bool name_unnamed_file(int fd, const std::string& name)
{
    const std::string proc_entry = "/proc/self/fd/" + std::to_string(fd);
    // Without AT_SYMLINK_FOLLOW the /proc symlink itself would be linked; a name already taken
    // fails with EEXIST.
    return linkat(AT_FDCWD, proc_entry.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}
