// Inputs that the fuzz targets found, kept as tests at the depth of their
// fix. Each names the target that found it.
#include <gtest/gtest.h>

#include "driver/patch_area.h"
#include "driver/stub.h"
#include "maker/pack.h"
#include "tests/support/fake_platform.h"
#include "tests/support/stub_patch.h"

namespace {

// fuzz_walk: the disk filled exactly at the end of one member, so that the
// next member's first write was refused whole while its file was still
// empty. The in-memory platform then copied zero bytes to a null address
// (undefined behaviour that the sanitizer build reports); the run itself
// must end as on any full disk.
TEST(FuzzFix, DiskFullExactlyAtAMemberBoundary)
{
    fake_reset();
    const uint32_t stub_len = 16;
    byte_vec arc(stub_len, 'S');
    append_member(&arc, make_member("A.TXT", byte_vec(100, 'a'), 2, 0x5A21, 0x6000));
    append_member(&arc, make_member("B.TXT", byte_vec(10, 'b'), 2, 0x5A22, 0x6001));
    append_end(&arc);
    fake.files["SELF.EXE"].data = arc;
    fake.disk_room = 100;
    set_patch(stub_len, "SELF.EXE");

    EXPECT_EQ(fake_run(stub_run), 1);
    EXPECT_EQ(fake.console, "Extracting files from SELF.EXE\n"
                            "Extracting A.TXT - .....\b\b\b\b\bfinished.\n"
                            "Extracting B.TXT - .....\b\b\b\b\b"
                            "Disk full or disk error\n");
    EXPECT_EQ(fake.files["A.TXT"].data, byte_vec(100, 'a'));
    EXPECT_TRUE(fake.files["A.TXT"].dated);
    EXPECT_TRUE(fake.files["B.TXT"].data.empty());
    EXPECT_FALSE(fake.files["B.TXT"].dated);
    // The archive's handle and the member cut short: nothing else is open.
    EXPECT_EQ(fake.open_handles, 2);
}

} // namespace
