#include "driver/patch_area.h"

// The marker's bytes, one by one, are the only place its text reaches the
// stub's file: PATCH_MARKER itself is read here only by the compiler. Any
// second copy in the file would make sfxmake's search ambiguous.
static_assert(PATCH_MARKER_LEN == 16, "the initialiser spells every byte of the marker");
__attribute__((used)) volatile uint8_t sfx_patch_area[PATCH_AREA_LEN] = {
    PATCH_MARKER[0], PATCH_MARKER[1], PATCH_MARKER[2], PATCH_MARKER[3],
    PATCH_MARKER[4], PATCH_MARKER[5], PATCH_MARKER[6], PATCH_MARKER[7],
    PATCH_MARKER[8], PATCH_MARKER[9], PATCH_MARKER[10], PATCH_MARKER[11],
    PATCH_MARKER[12], PATCH_MARKER[13], PATCH_MARKER[14], PATCH_MARKER[15],
};

uint32_t patch_archive_offset()
{
    uint32_t v = 0;
    for (unsigned i = PATCH_OFFSET_LEN; i-- > 0;)
        v = (v << 8) | sfx_patch_area[PATCH_OFFSET_AT + i];
    return v;
}

void patch_self_name(char out[PATCH_NAME_LEN + 1])
{
    for (unsigned i = 0; i < PATCH_NAME_LEN; i++)
        out[i] = static_cast<char>(sfx_patch_area[PATCH_NAME_AT + i]);
    out[PATCH_NAME_LEN] = '\0';
}
