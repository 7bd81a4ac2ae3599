// Local wall-clock time to UTC by the rules of TZ, without the C library's
// time zone machinery (which would be a third of the static stub).
#pragma once

#include <stdint.h>

// days_to_month (platform/calendar.h), as one out-of-line copy for this
// layer's many callers.
int64_t posix_days_to_month(int64_t year, int64_t month);

// The UTC second at which the local wall clock shows `local` (seconds since
// 1970-01-01 00:00 of that wall clock), in the zone TZ names.
//
// The zone, as the C library the stub is linked with finds it: TZ unset
// means the file /etc/localtime; TZ empty means UTC; a TZ that begins with
// a zone name followed by an offset, or is "UTC" or "GMT", is a POSIX rule
// such as "CET-1CEST,M3.5.0,M10.5.0/3"; any other names a zone file (after
// an optional ':', a path when it begins with '/' or '.', else a name under
// /usr/share/zoneinfo, /share/zoneinfo or /etc/zoneinfo, which may hold no
// '.'). A zone file that is missing, not a regular file or not a valid zone
// file means UTC. Dates past a file's last transition follow the rule at
// its end.
//
// A wall-clock time that occurs twice (clocks turned back) is the earlier
// instant; one that does not occur (clocks turned forward) is read with the
// offset that follows the change.
int64_t posix_local_to_utc(int64_t local);
