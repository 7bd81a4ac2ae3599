#include "driver/patch_area.h"

// The one place the marker text stands in the stub: as this initialiser.
// Anything else that spelled it out would make the search ambiguous.
__attribute__((used)) volatile uint8_t sfx_patch_area[PATCH_AREA_LEN] = {
    's', 'f', 'x', 's', 't', 'u', 'b', '-', 'p', 'a', 't', 'c', 'h', '-', 'v', '1',
};

uint32_t patch_archive_offset()
{
    uint32_t v = 0;
    for (unsigned i = 4; i-- > 0;)
        v = (v << 8) | sfx_patch_area[PATCH_OFFSET_AT + i];
    return v;
}

void patch_self_name(char out[PATCH_NAME_LEN + 1])
{
    for (unsigned i = 0; i < PATCH_NAME_LEN; i++)
        out[i] = static_cast<char>(sfx_patch_area[PATCH_NAME_AT + i]);
    out[PATCH_NAME_LEN] = '\0';
}
