#include "driver/run.h"

void MAIN__()
{
}
