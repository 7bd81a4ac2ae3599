#include "tests/support/stub_patch.h"

#include "driver/patch_area.h"

void set_patch(uint32_t offset, const char *name)
{
    for (unsigned i = 0; i < 4; i++)
        sfx_patch_area[PATCH_OFFSET_AT + i] = static_cast<uint8_t>(offset >> (8 * i));
    for (unsigned i = 0; i < PATCH_NAME_LEN; i++)
        sfx_patch_area[PATCH_NAME_AT + i] = 0;
    for (unsigned i = 0; i < PATCH_NAME_LEN && name[i] != '\0'; i++)
        sfx_patch_area[PATCH_NAME_AT + i] = static_cast<uint8_t>(name[i]);
}
