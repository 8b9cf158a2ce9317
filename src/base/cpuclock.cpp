/*
 * Reads the process CPU-time clock and returns whole seconds plus nanoseconds as one fractional
 * value.
 */
#include "base/cpuclock.h"

#include <ctime>

double ProcessCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}
