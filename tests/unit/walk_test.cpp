// The start-up and the walk over the appended archive, run against the
// in-memory platform.
#include <gtest/gtest.h>

#include "driver/stub.h"
#include "maker/pack.h"
#include "tests/support/fake_platform.h"
#include "tests/support/stub_patch.h"

namespace {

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
