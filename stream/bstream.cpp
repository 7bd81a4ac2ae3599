// The slow paths of the buffered stream: buffer boundaries, block reads,
// seeks and flushes. Each boundary costs exactly one platform read or write.
#include "stream/bstream.h"

#include <string.h>

#include "common/console.h"

bstream arc_in = BS_NO_FILE;
bstream out_file = BS_NO_FILE;

void disk_error()
{
    // Neither stream is flushed: what earlier write-outs delivered stays.
    say_line("Disk full or disk error");
    plat_exit(RUN_EXIT_STATUS);
}

// Writes the pending extent buf[0 .. size - write_mark); a short write is the
// only failure this layer knows.
static void write_pending(bstream *s)
{
    uint32_t n = static_cast<uint32_t>(s->size - s->write_mark);
    if (plat_write(s->handle, s->buf, n) != n)
        disk_error();
}

void bs_init(bstream *s, uint8_t *buffer, uint16_t size)
{
    s->buf = buffer;
    s->end = buffer + size;
    s->filled = 0;
    s->read_left = 0;
    s->size = size;
    s->write_left = size;
    s->write_mark = size;
    s->at_eof = false;
}

// One platform read, unless an earlier one already met the end of the file.
static uint16_t read_once(bstream *s, uint8_t *dest, uint16_t n)
{
    if (s->at_eof)
        return 0;
    uint16_t got = static_cast<uint16_t>(plat_read(s->handle, dest, n));
    s->at_eof = got == 0;
    return got;
}

int bs_fill(bstream *s)
{
    SFX_ASSERT(bs_consistent(s));
    if (bs_pending(s)) {
        write_pending(s);
        // A seek back inside the pending bytes left the logical position
        // below their end; bring the handle back to it.
        if (s->write_mark != s->write_left)
            plat_seek(s->handle, static_cast<plat_pos>(s->write_mark) - s->write_left);
        s->write_mark = s->size;
    }
    s->write_left = 0; // any write now takes the slow path
    uint16_t n = read_once(s, s->buf, s->size);
    s->filled = n;
    s->read_left = n;
    if (n == 0)
        return BS_EOF; // end stays where it was
    s->end = s->buf + n;
    s->read_left = static_cast<uint16_t>(n - 1);
    return s->buf[0];
}

uint16_t bs_read(void *dest, uint16_t count, bstream *s)
{
    SFX_ASSERT(bs_consistent(s));
    if (count == 0)
        return 0;
    uint8_t *d = static_cast<uint8_t *>(dest);
    uint16_t k = 0;
    if (s->read_left != 0) {
        k = count < s->read_left ? count : s->read_left;
        memcpy(d, s->end - s->read_left, k);
        if (k == count) {
            s->read_left = static_cast<uint16_t>(s->read_left - k);
            return count;
        }
    }
    uint16_t r = static_cast<uint16_t>(count - k);
    d += k;
    // From here on the buffer no longer matches end as a write buffer
    // (end may stand below buf + size), so a write that follows must take
    // the slow path and set it up afresh, as after bs_fill. Left as it was,
    // write_left would address bytes before buf.
    s->write_left = 0;
    if (r >= s->size) {
        // Large requests go straight to the destination.
        s->filled = 0;
        s->read_left = 0;
        return static_cast<uint16_t>(k + read_once(s, d, r));
    }
    uint16_t got = read_once(s, s->buf, s->size);
    s->filled = got;
    s->end = s->buf + got;
    uint16_t m = got < r ? got : r;
    memcpy(d, s->buf, m);
    s->read_left = static_cast<uint16_t>(got - m);
    return static_cast<uint16_t>(k + m);
}

int bs_flushput(uint8_t byte, bstream *s)
{
    // Runs only when write_left is 0, so write_mark is 0 too and the handle
    // already stands at the logical position.
    SFX_ASSERT(bs_consistent(s) && s->write_left == 0 && (!bs_pending(s) || s->write_mark == 0));
    if (bs_pending(s))
        write_pending(s);
    s->filled = 0;
    s->read_left = 0;
    s->end = s->buf + s->size;
    s->buf[0] = byte;
    s->write_left = static_cast<uint16_t>(s->size - 1);
    s->write_mark = static_cast<uint16_t>(s->size - 1);
    return byte;
}

int bs_flush(bstream *s)
{
    SFX_ASSERT(bs_consistent(s));
    if (bs_pending(s)) {
        write_pending(s);
        if (s->write_mark != s->write_left)
            plat_seek(s->handle, static_cast<plat_pos>(s->write_mark) - s->write_left);
    } else if (s->read_left != 0) {
        // Hand the unread bytes back to the file.
        plat_seek(s->handle, -static_cast<plat_pos>(s->read_left));
    }
    s->filled = 0;
    s->read_left = 0;
    s->write_left = s->size;
    s->write_mark = s->size;
    s->end = s->buf + s->size;
    return 0;
}

int bs_seek(bstream *s, plat_pos offset, int whence)
{
    SFX_ASSERT(bs_consistent(s));
    s->at_eof = false; // the next member, or another try at the same place
    // Everything is reduced to a displacement from the logical position.
    plat_pos d;
    if (whence == BS_SEEK_CUR)
        d = offset;
    else if (whence == BS_SEEK_END)
        d = plat_length(s->handle) + offset - bs_tell(s);
    else
        d = offset - bs_tell(s);

    if (bs_pending(s)) {
        // Target relative to buf[0]; inside the bytes written so far it is
        // served by moving write_left alone.
        plat_pos written = s->size - s->write_mark;
        plat_pos p = (s->size - s->write_left) + d;
        if (p >= 0 && p <= written) {
            s->write_left = static_cast<uint16_t>(s->size - p);
            return 0;
        }
        write_pending(s);
        plat_seek(s->handle, p - written);
        s->write_left = s->size;
        s->write_mark = s->size;
        return 0;
    }
    plat_pos p = (s->filled - s->read_left) + d;
    if (p >= 0 && p <= s->filled) {
        s->read_left = static_cast<uint16_t>(s->filled - p);
        return 0;
    }
    plat_seek(s->handle, p - s->filled);
    s->read_left = 0;
    s->filled = 0;
    return 0;
}
