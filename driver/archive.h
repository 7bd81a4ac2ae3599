// The reader of the member headers of the appended archive. The header's
// layout and the methods are in common/format.h.
#pragma once

#include "common/format.h"

// What one header read from arc_in turned out to be.
enum header_verdict {
    HEADER_MEMBER,      // a member's header; arc_in stands on its first packed byte
    HEADER_END_MARKER,  // the end marker: the archive ends here
    HEADER_END_OF_FILE, // nothing more to read: the archive ends without its marker
    HEADER_NO_MARKER,   // damage: no 0x1A where a header begins (or one byte left)
    HEADER_CUT_SHORT,   // damage: a member's header cut short by the end of the file
};

// The verdicts that mean a damaged archive, which ends the run.
inline bool header_damaged(header_verdict v) { return v == HEADER_NO_MARKER || v == HEADER_CUT_SHORT; }

// Fills h from arc_in and judges it, without ending the run: for a maker
// that examines an archive. h's first byte then holds what stood at the
// header's place.
header_verdict scan_header(arc_header *h);

// Ends the run with the message of a damaged header.
[[noreturn]] void header_fatal(header_verdict damage);

// Fills h from arc_in. 0: h is a member's header and arc_in stands on its
// first packed byte. 1: the archive has ended. A damaged header ends the
// run through fatal and never returns.
int read_header(arc_header *h);
