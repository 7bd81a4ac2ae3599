// The DOS 8.3 names --short-names gives the names too long for a member:
// how a name is cut to its 8.3 form, and how it is kept apart from the
// names taken already.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "maker/names.h"
#include "platform/dos_names.h"

namespace {

struct short_case {
    const char *name; // code page 437
    const char *dos;
};

TEST(ShortName, ANameIsCutToItsDosFormWhenThatIsFree)
{
    const short_case cases[] = {
        {"a-rather-long-name.txt", "A-RATHER.TXT"},
        {"a-rather-long-name.html", "A-RATHER.HTM"},       // the extension cut to three
        {"another long one.c", "ANOTHERL.C"},               // blanks left out
        {"with+plus;and=more.markdown", "WITH_PLU.MAR"},    // what DOS forbids as '_'
        {"no-extension-at-all", "NO-EXTEN"},
        {"KEPT.TXT.long", "KEPTTXT.LON"},                   // the last dot starts the extension
        {".hidden-file-name", "HIDDEN-F"},                  // a leading dot starts none
        {"a-long-name-ends-in.", "A-LONG-N"},               // nor does a dot with nothing behind
        {"    .  .longer-name", "_.LON"},                   // a base of nothing but blanks and dots
        {"caf\x82-au-lait.text", "CAF\x90-AU-.TEX"},        // e acute as DOS upper-cased it
        {"\x81\x84\x94\x86\x87\x91\xA4\x82.txtx", "\x9A\x8E\x99\x8F\x80\x92\xA5\x90.TXT"},
        {"\x85-has-no-capital.txt", "\x85-HAS-NO.TXT"},     // a grave: the page has no capital
        {"ab.extension-long", "AB.EXT"},
        {"lower.ext ension", "LOWER.EXT"},                  // blanks out of the extension too
    };
    for (const short_case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dos = dos_short_name(c.name, {});
        EXPECT_EQ(dos, c.dos);
        EXPECT_TRUE(dos_name_allowed(dos.c_str(), static_cast<unsigned>(dos.size())));
    }
}

TEST(ShortName, ATakenNameGetsTheFirstFreeTildeNumberInPlaceOfItsEnd)
{
    std::vector<std::string> taken;
    // Each one takes its own, so that the next of the same start must go on.
    const char *expected[] = {"A-RATHER.HTM", "A-RATH~1.HTM", "A-RATH~2.HTM", "A-RATH~3.HTM",
                              "A-RATH~4.HTM", "A-RATH~5.HTM", "A-RATH~6.HTM", "A-RATH~7.HTM",
                              "A-RATH~8.HTM", "A-RATH~9.HTM", "A-RAT~10.HTM", "A-RAT~11.HTM"};
    for (const char *want : expected) {
        const std::string dos = dos_short_name("a-rather-long-name.html", taken);
        EXPECT_EQ(dos, want);
        taken.push_back(dos);
    }
}

TEST(ShortName, TakenNamesAreMetInUpperCaseAndAShortBaseKeepsAllOfItself)
{
    // taken holds the other members' names in upper case: a kept member
    // "keptTXT.lon" shuts out KEPTTXT.LON.
    EXPECT_EQ(dos_short_name("KEPT.TXT.long", {"KEPTTXT.LON"}), "KEPTTX~1.LON");
    EXPECT_EQ(dos_short_name("ab.extension-long", {"AB.EXT"}), "AB~1.EXT");
    EXPECT_EQ(dos_short_name("ab.extension-long", {"AB.EXT", "AB~1.EXT", "AB~3.EXT"}), "AB~2.EXT");
    // Only the whole name is taken: the same base with another extension is free.
    EXPECT_EQ(dos_short_name("a-rather-long-name.txt", {"A-RATHER.HTM", "A-RATHER"}), "A-RATHER.TXT");
    EXPECT_EQ(dos_short_name("no-extension-at-all", {"NO-EXTEN"}), "NO-EXT~1");
}

} // namespace
