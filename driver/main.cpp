/*
 * Initialises the platform before stub_run, which ends the process itself.
 */
#include "common/platform.h"
#include "driver/stub.h"

int main()
{
    plat_init();
    stub_run();
}
