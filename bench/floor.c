/* The least a waiting lock can do: the lock's own visible changes, at the
 * same moments, one write a wake-up, nothing else. The clock's time turns
 * half a second before each second (the lock rounds); the gauge's
 * percentage grows every 30 passes of 20 ms and its bar by a cell every
 * 5 %. Each change is sent with the shortest strings: a cursor move only
 * where the next cell is not the one after the last, and a cell written
 * through where that costs less than the move. The clock (blue on light
 * grey) and the gauge (light grey on blue) are each other's reverse: the
 * colours are set once, at the depth named, and the pen is switched by
 * reverse video on and off.
 *
 * Built as it is, it sleeps between the changes: the bare floor. Built
 * with FLOOR_WAITS_FOR_KEYS (the keyfloor program), it waits as a lock
 * must, for the next change or a key, with one ppoll on the terminal and
 * no other descriptor: the terminal in raw mode, each key read and
 * dropped, a hang-up or the end of input the end. Both draw with this
 * one file, so their screens and writes are the same by construction.
 *
 *   floor [16|256|truecolor]      on a terminal, until killed
 *   keyfloor [16|256|truecolor]   on a terminal, until killed or hung up */
#define _GNU_SOURCE
#include <string.h>
#include <time.h>
#include <unistd.h>
#ifdef FLOOR_WAITS_FOR_KEYS
#include <poll.h>
#include <termios.h>
#endif

enum { kSlotNs = 20000000, kCols = 81, kTrack = 1, kBar = 2 };
static char out[512];
static int len, cur_row, cur_col, reversed;
static char shown[26][kCols], want[26][kCols];

static void put(const char* s) {
  while (*s) out[len++] = *s++;
}
static void num(int v) {
  if (v >= 10) num(v / 10);
  out[len++] = (char)('0' + v % 10);
}
static int move_bytes(int r, int c) { return 4 + (r >= 10) + 1 + (c >= 10) + 1; }
static int glyph_bytes(char g) { return g == kTrack || g == kBar ? 3 : 1; }
static void glyph(char g) {
  if (g == kTrack)
    put("\xe2\x96\x91");
  else if (g == kBar)
    put("\xe2\x97\x98");
  else
    out[len++] = g;
}

/* The changed cells of a row, in the look of the clock or the gauge. */
static void send_row(int r, int gauge) {
  for (int c = 1; c < kCols; ++c) {
    if (shown[r][c] == want[r][c]) continue;
    if (r == cur_row && c > cur_col) {
      int gap = 0;
      for (int k = cur_col; k < c; ++k) gap += glyph_bytes(shown[r][k]);
      if (gap < move_bytes(r, c))
        for (int k = cur_col; k < c; ++k) glyph(shown[r][k]);
      else {
        put("\x1b[");
        num(r);
        put(";");
        num(c);
        put("H");
      }
    } else if (!(r == cur_row && c == cur_col)) {
      put("\x1b[");
      num(r);
      put(";");
      num(c);
      put("H");
    }
    if (gauge != reversed) put(gauge ? "\x1b[7m" : "\x1b[27m");
    reversed = gauge;
    glyph(want[r][c]);
    shown[r][c] = want[r][c];
    cur_row = r, cur_col = c + 1;
  }
}

static long long now_ns(clockid_t id) {
  struct timespec t;
  clock_gettime(id, &t);
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}

#ifdef FLOOR_WAITS_FOR_KEYS
/* Until the monotonic time at, or until a key came and was dropped: a
 * wake-up for a key does not draw, as the next pass finds nothing changed.
 * Nought, or -1 once the terminal hung up or its input ended. */
static int wait_until(long long at) {
  long long left = at - now_ns(CLOCK_MONOTONIC);
  if (left < 0) left = 0;
  struct timespec timeout = {(time_t)(left / 1000000000LL), (long)(left % 1000000000LL)};
  struct pollfd terminal = {.fd = 0, .events = POLLIN};
  if (ppoll(&terminal, 1, &timeout, NULL) <= 0) return 0; /* the time, or a signal */
  if (terminal.revents & (POLLHUP | POLLERR | POLLNVAL)) return -1;
  char keys[64];
  return read(0, keys, sizeof keys) > 0 ? 0 : -1;
}
#else
static int wait_until(long long at) {
  struct timespec t = {(time_t)(at / 1000000000LL), (long)(at % 1000000000LL)};
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, NULL);
  return 0;
}
#endif

int main(int argc, char** argv) {
#ifdef FLOOR_WAITS_FOR_KEYS
  struct termios raw;
  if (tcgetattr(0, &raw) == 0) {
    cfmakeraw(&raw);
    tcsetattr(0, TCSANOW, &raw);
  }
#endif
  const char* depth = argc > 1 ? argv[1] : "256";
  put("\x1b[?25l\x1b[2J");
  put(!strcmp(depth, "16")          ? "\x1b[34;47m"
      : !strcmp(depth, "truecolor") ? "\x1b[38;2;0;0;170;48;2;170;170;170m"
                                    : "\x1b[38;5;19;48;5;248m");
  memset(shown, ' ', sizeof shown);
  for (int c = 51; c <= 70; ++c) shown[19][c] = kTrack;
  time_t t0 = time(NULL);
  struct tm local;
  localtime_r(&t0, &local);
  const long long start = now_ns(CLOCK_MONOTONIC), offset = now_ns(CLOCK_REALTIME) - start;
  long long gauge_slot = 16;
  for (int percent = -1;;) {
    long long slot = (now_ns(CLOCK_MONOTONIC) - start) / kSlotNs;
    if (slot >= gauge_slot) {
      percent = (percent + 1) % 100;
      gauge_slot += 30;
    }
    long long real = start + slot * kSlotNs + offset + 500000000LL; /* rounded */
    long long day = (real / 1000000000LL + local.tm_gmtoff) % 86400;
    memcpy(want, shown, sizeof want);
    char text[16];
    text[0] = (char)('0' + day / 36000), text[1] = (char)('0' + day / 3600 % 10), text[2] = ':';
    text[3] = (char)('0' + day % 3600 / 600), text[4] = (char)('0' + day % 600 / 60), text[5] = ':';
    text[6] = (char)('0' + day % 60 / 10), text[7] = (char)('0' + day % 10);
    memcpy(&want[10][17], text, 8);
    if (percent == 0)
      for (int c = 51; c <= 70; ++c) want[19][c] = kTrack;
    if (percent >= 0) {
      int n = 0;
      memset(&want[19][73], ' ', 3);
      if (percent >= 10) text[n++] = (char)('0' + percent / 10);
      text[n++] = (char)('0' + percent % 10), text[n++] = '%';
      memcpy(&want[19][73], text, (size_t)n);
      for (int c = 51; c < 51 + (percent + 2) / 5; ++c) want[19][c] = kBar;
    }
    send_row(10, 0);
    send_row(19, 1);
    if (len > 0 && write(1, out, (size_t)len) < 0) return 1;
    len = 0;
    /* The next slot in which something shown changes. */
    long long next_second = ((real / 1000000000LL) + 1) * 1000000000LL - 500000000LL - offset;
    long long clock_at = (next_second - start + kSlotNs - 1) / kSlotNs;
    long long wake = clock_at < gauge_slot ? clock_at : gauge_slot;
    if (wait_until(start + wake * kSlotNs) < 0) return 0;
  }
}
