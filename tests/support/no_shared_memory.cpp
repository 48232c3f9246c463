// Preloaded into a run to refuse every shared anonymous mapping, as a system
// short of memory or with such mappings forbidden would. Other mappings go
// through. Built with the tests only.

// Both of the C library's entry points are stood in for, each with its own
// offset type; a 32-bit build's request for 64-bit offsets would make them
// one name.
#undef _TIME_BITS
#undef _FILE_OFFSET_BITS

#include <cerrno>
#include <cstddef>

#include <dlfcn.h>
#include <sys/mman.h>
#include <sys/types.h>

namespace {
template <typename Offset>
void* map(const char* name, void* address, std::size_t length, int protection, int flags, int fd, Offset offset)
{
    if ((flags & MAP_SHARED) != 0 && (flags & MAP_ANONYMOUS) != 0) {
        errno = ENOMEM;
        return MAP_FAILED;
    }
    using Mmap = void* (*)(void*, std::size_t, int, int, int, Offset);
    auto real = reinterpret_cast<Mmap>(dlsym(RTLD_NEXT, name));
    return real(address, length, protection, flags, fd, offset);
}
} // namespace

extern "C" void* mmap(void* address, std::size_t length, int protection, int flags, int fd, off_t offset)
{
    return map("mmap", address, length, protection, flags, fd, offset);
}

extern "C" void* mmap64(void* address, std::size_t length, int protection, int flags, int fd, off64_t offset)
{
    return map("mmap64", address, length, protection, flags, fd, offset);
}
