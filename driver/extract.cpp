#include "driver/extract.h"

#include "common/console.h"
#include "common/platform.h"
#include "decode/decoders.h"
#include "decode/progress.h"
#include "driver/stub.h"
#include "stream/bstream.h"

bool member_name_safe(const arc_header &h)
{
    const char *name = hdr_name(h);
    unsigned len = 0;
    while (len < ARC_NAME_LEN && name[len] != '\0')
        len++;
    return len < ARC_NAME_LEN && plain_file_name(name, len) && plat_name_allowed(name, len);
}

bool plain_file_name(const char *name, unsigned len)
{
    if (len == 0)
        return false;
    if ((len == 1 && name[0] == '.') || (len == 2 && name[0] == '.' && name[1] == '.'))
        return false;
    for (unsigned i = 0; i < len; i++) {
        uint8_t c = static_cast<uint8_t>(name[i]);
        if (is_control_byte(c) || c == '/' || c == '\\' || c == ':')
            return false;
    }
    return true;
}

uint16_t decode_packed(method_decoder decoder, uint32_t packed_size)
{
    switch (decoder) {
    case DECODER_STORED:
        return stored_copy(packed_size);
    case DECODER_LZW_RLE:
    case DECODER_LZW13:
        return lzw_decode(static_cast<int32_t>(packed_size), decoder);
    case DECODER_ALZW:
        return alzw_decode(packed_size);
    case DECODER_NONE:
        break;
    }
    // No decoder: nothing read, nothing written, and the CRC of no bytes.
    // extract_member refuses such a member before it gets here.
    return 0;
}

static void say_member(const arc_header &h)
{
    say_name(hdr_name(h), ARC_NAME_LEN);
}

// The question and its answer; the key. The keyboard is given the question
// as it was written, to show it where the key is read.
static uint8_t ask_overwrite(const arc_header &h)
{
    static constexpr char QUESTION[] = " exists.  Overwrite it? ";
    char question[ARC_NAME_LEN + sizeof QUESTION];
    unsigned n = shown_name(hdr_name(h), ARC_NAME_LEN, question);
    for (unsigned i = 0; i < sizeof QUESTION; i++)
        question[n + i] = QUESTION[i];
    n += sizeof QUESTION - 1;
    say(question);
    uint8_t key = plat_get_key(question, n);
    plat_con_glyph(key);
    say_newline();
    return key;
}

// What the existence test and the question allow.
enum write_permission { WRITE_DECLINED, WRITE_NEW_ONLY, WRITE_REPLACE };

static write_permission may_write(const arc_header &h)
{
    // Any directory entry of the name counts, an unreadable file included:
    // a test by opening it for reading would let such a file be emptied
    // without a question. With no question asked the create may only
    // create: a file or link planted since the test is refused, not emptied.
    if (!plat_exists(hdr_name(h)))
        return WRITE_NEW_ONLY;
    uint8_t key = ask_overwrite(h);
    return key == 'y' || key == 'Y' ? WRITE_REPLACE : WRITE_DECLINED;
}

void extract_member(const arc_header &h)
{
    const uint8_t method = hdr_method(h);
    // The decoder is chosen once; the same choice decides the refusal.
    const method_decoder decoder = method_decoder_of(method);
    if (decoder == DECODER_NONE) {
        if (method > METHOD_MAX_KNOWN) {
            say("Unable to extract ");
            say_member(h);
            say_line("unfamiliar packing type.");
        } else {
            say("Illegal packtype in ");
            say_member(h);
            say_line(" for self-extract.");
        }
        return;
    }
    // A name that is no plain file name here is refused before anything on
    // disk is looked at, as a file that cannot be created.
    if (!member_name_safe(h)) {
        say("Unable to open ");
        say_name_line(hdr_name(h), ARC_NAME_LEN);
        return;
    }
    const write_permission may = may_write(h);
    if (may == WRITE_DECLINED)
        return;
    plat_handle fd = plat_create(hdr_name(h), arc_in.handle, may == WRITE_REPLACE);
    if (fd == PLAT_NO_FILE) {
        say("Unable to open ");
        say_name_line(hdr_name(h), ARC_NAME_LEN);
        return;
    }
    out_file.handle = fd;
    bs_init(&out_file, out_buffer, io_buf_size);

    // The cursor ends on the first dot, where the meter and the verdict go.
    say("Extracting ");
    say_member(h);
    say(" - " PROGRESS_BLANK_CELLS);
    uint16_t crc = decode_packed(decoder, hdr_packed_size(h));
    // Flushed first: a final write that fails ends the run with no verdict,
    // never after a "finished." for a file cut short.
    bs_flush(&out_file);
    say_line(crc == hdr_crc(h) ? "finished." : "CRC mismatch, file damaged.");
    plat_set_dos_time(fd, hdr_date(h), hdr_time(h));
    plat_close(fd);
    out_file.handle = PLAT_NO_FILE;
}
