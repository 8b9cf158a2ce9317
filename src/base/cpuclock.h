#pragma once

// Process CPU time in seconds: user plus system time of all threads.
double ProcessCpuSeconds();
