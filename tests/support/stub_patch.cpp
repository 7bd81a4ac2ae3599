/*
 * Fills in the patch area's offset and name, either in a caller's buffer or, through a local copy,
 * in the running stub's own.
 */
#include "tests/support/stub_patch.h"

#include <string.h>

void write_patch_fields(uint8_t *area, uint32_t archive_offset, std::string_view self_name)
{
    put_le32(area + PATCH_OFFSET_AT, archive_offset);
    // Zeroed first, so a shorter name leaves no old bytes behind it.
    memset(area + PATCH_NAME_AT, 0, PATCH_NAME_LEN);
    memcpy(area + PATCH_NAME_AT, self_name.data(),
           self_name.size() < PATCH_NAME_LEN ? self_name.size() : PATCH_NAME_LEN);
}

void set_patch(uint32_t offset, const char *name)
{
    uint8_t area[PATCH_AREA_LEN];
    for (unsigned i = 0; i < PATCH_AREA_LEN; i++)
        area[i] = sfx_patch_area[i];
    write_patch_fields(area, offset, name);
    for (unsigned i = 0; i < PATCH_AREA_LEN; i++)
        sfx_patch_area[i] = area[i];
}
