#include "driver/archive.h"

#include <string.h>

#include "common/console.h"
#include "stream/bstream.h"

header_verdict scan_header(arc_header *h)
{
    // Until it is filled the header reads as an end marker.
    h->raw[ARC_MARKER_AT] = ARC_MARKER;
    h->raw[ARC_METHOD_AT] = METHOD_END;

    // The four normal ends: nothing open, the position at or past the end of
    // the file, nothing left to read, and a method of 0.
    if (arc_in.handle == PLAT_NO_FILE)
        return HEADER_END_OF_FILE;
    if (bs_tell(&arc_in) >= plat_length(arc_in.handle))
        return HEADER_END_OF_FILE;
    unsigned n = bs_read(h->raw, ARC_HEADER_OLD_LEN, &arc_in);
    if (n == 0)
        return HEADER_END_OF_FILE;

    // Every header, the first included, begins with the marker; there is no
    // search forward for one.
    if (n < ARC_END_LEN || h->raw[ARC_MARKER_AT] != ARC_MARKER)
        return HEADER_NO_MARKER;
    if (hdr_method(*h) == METHOD_END)
        return HEADER_END_MARKER; // the end marker needs only its two bytes

    if (hdr_method(*h) == METHOD_STORED_OLD) {
        memcpy(h->raw + ARC_UNPACKED_AT, h->raw + ARC_PACKED_AT, ARC_SIZE_LEN);
        n += ARC_SIZE_LEN;
    } else {
        n += bs_read(h->raw + ARC_HEADER_OLD_LEN, ARC_HEADER_LEN - ARC_HEADER_OLD_LEN, &arc_in);
    }
    return n == ARC_HEADER_LEN ? HEADER_MEMBER : HEADER_CUT_SHORT;
}

void header_fatal(header_verdict v)
{
    fatal(v == HEADER_NO_MARKER ? "ARCfile corrupt!" : "ARCfile corrupt.");
}

int read_header(arc_header *h)
{
    header_verdict v = scan_header(h);
    if (header_damaged(v))
        header_fatal(v);
    return v == HEADER_MEMBER ? 0 : 1;
}
