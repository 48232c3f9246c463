// Which vector instructions the processor has, for the generator's hot loops.
//
// The C library has asked the processor once at start-up; asking it again, as
// compiler-made function clones do when the program starts, costs more in a
// virtual machine than the wide vectors save on a whole picture, and it is
// paid by the help screen too.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#endif

#ifdef CPU_FEATURE_ACTIVE
#define TAVELIN_AVX2_DISPATCH 1

inline bool processor_has_avx2()
{
    static const bool has_avx2 = CPU_FEATURE_ACTIVE(AVX2);
    return has_avx2;
}
#endif
