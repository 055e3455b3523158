// DOS date and time words and host time, in local time (TZ).
#include <ctime>

#include "platform/dos/dos.h"
#include "platform/dos/services.h"

void dos_time_from_host(int64_t host_time, uint16_t* date, uint16_t* time) {
  time_t t = static_cast<time_t>(host_time);
  struct tm tm;
  uint16_t d, w;
  if (!localtime_r(&t, &tm) || tm.tm_year + 1900 < 1980) {
    d = (0 << 9) | (1 << 5) | 1;
    w = 0;
  } else if (tm.tm_year + 1900 > 2107) {
    d = (127 << 9) | (12 << 5) | 31;
    w = (23 << 11) | (59 << 5) | 29;
  } else {
    d = static_cast<uint16_t>(((tm.tm_year + 1900 - 1980) << 9) | ((tm.tm_mon + 1) << 5) |
                              tm.tm_mday);
    int sec = tm.tm_sec > 59 ? 59 : tm.tm_sec;   // a leap second
    w = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (sec / 2));
  }
  if (date) *date = d;
  if (time) *time = w;
}

int64_t dos_time_to_host(uint16_t date, uint16_t time) {
  struct tm tm = {};
  tm.tm_year = 80 + (date >> 9);
  int month = (date >> 5) & 15, day = date & 31;
  // Month and day 0 (an unset date) would be taken as the month and day
  // before; they count as the first.
  tm.tm_mon = (month < 1 ? 1 : month > 12 ? 12 : month) - 1;
  tm.tm_mday = day < 1 ? 1 : day;
  tm.tm_hour = time >> 11;
  tm.tm_min = (time >> 5) & 63;
  tm.tm_sec = (time & 31) * 2;
  tm.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&tm));
}

namespace dossvc {

void status_from_host_time(DosFileStatus* s, int64_t host_time) {
  time_t mt = time_t(host_time);
  struct tm tm;
  if (localtime_r(&mt, &tm)) {
    s->year = tm.tm_year + 1900, s->month = tm.tm_mon + 1, s->day = tm.tm_mday;
    s->hour = tm.tm_hour, s->minute = tm.tm_min, s->second = tm.tm_sec;
  }
}

void status_from_words(DosFileStatus* s, uint16_t date, uint16_t time) {
  s->year = 1980 + (date >> 9), s->month = (date >> 5) & 15, s->day = date & 31;
  s->hour = time >> 11, s->minute = (time >> 5) & 63, s->second = (time & 31) * 2;
}

void status_from_entry(const Target& t, int64_t root_time, DosFileStatus* s) {
  if (t.hp.is_root) {
    if (root_time >= 0) status_from_host_time(s, root_time);
    return;
  }
  // The entry's own date and time words, seconds in their 2-second steps.
  s->is_dir = t.hp.is_dir;
  s->attr = imagedrive_attr(t.entry);
  s->size = t.entry.size;
  status_from_words(s, t.entry.date, t.entry.time);
}

int dates_from_entry(const DosHandle& d, uint16_t* date, uint16_t* time) {
  *date = d.image.entry.date;
  *time = d.image.entry.time;
  return 0;
}

int nothing_free(char, uint64_t* bytes) {
  *bytes = 0;
  return 0;
}

}  // namespace dossvc
