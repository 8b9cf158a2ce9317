#pragma once

// The whole run: start-up, thread count, preparation, set-up loop, patterns,
// time loop, shutdown.
void MAIN__();
