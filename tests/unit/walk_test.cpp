// The start-up and the walk over the appended archive, run against the
// in-memory platform.
#include <gtest/gtest.h>

#include "driver/patch_area.h"
#include "driver/stub.h"
#include "maker/pack.h"
#include "tests/support/fake_platform.h"

namespace {

void set_patch(uint32_t offset, const char *name)
{
    for (unsigned i = 0; i < 4; i++)
        sfx_patch_area[PATCH_OFFSET_AT + i] = static_cast<uint8_t>(offset >> (8 * i));
    for (unsigned i = 0; i < PATCH_NAME_LEN; i++)
        sfx_patch_area[PATCH_NAME_AT + i] = 0;
    for (unsigned i = 0; name[i] != '\0'; i++)
        sfx_patch_area[PATCH_NAME_AT + i] = static_cast<uint8_t>(name[i]);
}

TEST(Walk, StoredMembersAreExtractedAndDated)
{
    fake_reset();
    byte_vec arc(100, 'S'); // stands in for the stub
    append_member(&arc, make_member("A.TXT", byte_vec{'h', 'i'}, 2, 0x5A21, 0x6000));
    append_member(&arc, make_member("B.TXT", byte_vec{'x'}, 1, 0x5A22, 0x6001));
    append_end(&arc);
    fake.files["SELF.EXE"].data = arc;
    set_patch(100, "SELF.EXE");
    int status = fake_run(stub_run);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(fake.console, "Extracting files from SELF.EXE\n"
                            "Extracting A.TXT - .....\b\b\b\b\bfinished.\n"
                            "Extracting B.TXT - .....\b\b\b\b\bfinished.\n");
    EXPECT_EQ(fake.files["A.TXT"].data, (byte_vec{'h', 'i'}));
    EXPECT_EQ(fake.files["B.TXT"].dos_date, 0x5A22);
}

} // namespace
