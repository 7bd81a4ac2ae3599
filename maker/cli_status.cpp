// The status line on standard error, for long work.
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "maker/cli.h"

namespace {

constexpr int64_t STATUS_REDRAW_NS = 200 * 1000 * 1000;
// With the percentage, within an 80-column line.
constexpr size_t STATUS_LABEL_MAX = 72;

struct status_state {
    bool shown;        // this piece of work is drawn
    bool hidden;       // it would be, but a message stands where it was
    std::string label; // printable ASCII only
    uint64_t total;
    uint64_t done;
    int percent;       // last percentage drawn, -1 before the first
    size_t drawn;      // columns the line occupies on the terminal
    int64_t last_ns;
};

status_state status = {false, false, "", 0, 0, -1, 0, 0};

int64_t now_ns()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// What standard error refuses is lost: the status line is no reason to
// stop the work.
void err_write(const std::string &s)
{
    write_all(STDERR_FILENO, reinterpret_cast<const uint8_t *>(s.data()), s.size());
}

// Every byte one column: anything outside printable ASCII (a member name
// may hold control or PC character set bytes) is shown as '?'.
std::string printable(const std::string &s)
{
    std::string out = s.substr(0, STATUS_LABEL_MAX);
    for (char &c : out)
        if (c < 0x20 || c > 0x7E)
            c = '?';
    return out;
}

// The text, blanks over what is left of a longer earlier text, and
// backspaces back to where the line starts.
void draw()
{
    char pct[16];
    snprintf(pct, sizeof pct, " %3d%%", status.percent);
    std::string text = status.label + pct;
    size_t width = text.size() > status.drawn ? text.size() : status.drawn;
    std::string out = text + std::string(width - text.size(), ' ') + std::string(width, '\b');
    err_write(out);
    status.drawn = text.size();
    status.last_ns = now_ns();
}

} // namespace

void status_begin(const std::string &label, uint64_t total)
{
    status_end();
    status.shown = total >= STATUS_MIN_BYTES && isatty(STDERR_FILENO) == 1;
    status.label = printable(label);
    status.total = total;
    status.done = 0;
    status.percent = 0;
    if (status.shown)
        draw();
}

void status_advance(uint64_t done)
{
    if (!status.shown)
        return;
    status.done = done < status.total ? done : status.total;
    int percent = static_cast<int>(status.done * 100 / status.total);
    if (percent == status.percent || now_ns() - status.last_ns < STATUS_REDRAW_NS)
        return;
    status.percent = percent;
    draw();
}

void status_relabel(const std::string &label)
{
    if (!status.shown && !status.hidden)
        return;
    status.label = printable(label);
    if (status.shown)
        draw();
}

void status_end()
{
    status.hidden = false;
    if (!status.shown)
        return;
    err_write(std::string(status.drawn, ' ') + std::string(status.drawn, '\b'));
    status.shown = false;
    status.drawn = 0;
}

void status_hide()
{
    if (!status.shown)
        return;
    status_end();
    status.hidden = true;
}

void status_show()
{
    if (!status.hidden)
        return;
    status.hidden = false;
    status.shown = true;
    draw();
}
