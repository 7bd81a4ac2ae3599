#include "driver/stub.h"
#include "common/platform.h"

int main()
{
    plat_init();
    stub_run();
}
