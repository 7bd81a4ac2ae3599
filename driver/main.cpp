#include "driver/stub.h"
#include "platform/platform.h"

int main()
{
    plat_init();
    stub_run();
}
