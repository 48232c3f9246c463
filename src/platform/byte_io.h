// Byte-at-a-time stream reads and writes without taking the stream's lock for
// each byte: the reader and the writer own their streams alone.
#pragma once

#include <cstdio>

#ifdef _WIN32
inline int read_byte_unlocked(std::FILE* stream)
{
    return _getc_nolock(stream);
}
inline int write_byte_unlocked(int byte, std::FILE* stream)
{
    return _putc_nolock(byte, stream);
}
#else
inline int read_byte_unlocked(std::FILE* stream)
{
    return getc_unlocked(stream);
}
inline int write_byte_unlocked(int byte, std::FILE* stream)
{
    return putc_unlocked(byte, stream);
}
#endif
