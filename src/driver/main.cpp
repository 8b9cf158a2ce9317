#include "driver/run.h"

int main()
{
    MAIN__();
    return 0;
}
