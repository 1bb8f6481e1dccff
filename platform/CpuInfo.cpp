// Processor facts over <cpuid.h> and sched_getaffinity.
#include "platform/CpuInfo.h"

#include <sched.h>
#include <unistd.h>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace Platform {

// Reads feature bits from cpuid and counts usable processors, with a fallback for each: the flags
// stay false where cpuid cannot answer, and the count never drops below 1.
TCpuFeatures ReadCpuFeatures() {
  TCpuFeatures f;
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
    f.Identified = true;
    f.MMX = (edx >> 23) & 1;
    f.SSE = (edx >> 25) & 1;
    f.SSE2 = (edx >> 26) & 1;
    f.SSE3 = ecx & 1;
  }
#endif
  return f;
}

int32_t ProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The affinity mask is asked first: a process pinned to 2 of 8 processors gets 2, where sysconf
  // would say 8.
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int32_t>(n) : 1;
}

} // namespace Platform
