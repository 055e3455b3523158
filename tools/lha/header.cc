// Decoding of an LZH member header's raw bytes (levels 0 to 3): the stored
// path, the DOS date and time words and the attribute byte. It reads only
// the bytes it is given and touches no file or machine state.
#include <cstring>

#include "platform/base/sjis.h"
#include "platform/dos/dos.h"
#include "tools/lha/lha.h"

namespace {

uint16_t u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t u32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The bytes up to the first NUL.
std::string cut_at_nul(const uint8_t* p, size_t n) {
  size_t len = 0;
  while (len < n && p[len] != 0) len++;
  return std::string(reinterpret_cast<const char*>(p), len);
}

// Cuts a stored name at '\', '/' and FFh. A lead byte takes the next byte
// with it (the DOS rule, so a trail byte 5Ch is no separator), except FFh,
// which is never a trail byte: a lead byte before FFh or at the end stays
// alone and is noted.
void split_name(const std::string& s, std::vector<std::string>* parts, bool* lone_lead) {
  parts->emplace_back();
  for (size_t i = 0; i < s.size(); i++) {
    const uint8_t c = uint8_t(s[i]);
    if (c == 0xFF || c == '\\' || c == '/') {
      parts->emplace_back();
    } else if (sjis_lead(c)) {
      parts->back().push_back(char(c));
      if (i + 1 < s.size() && uint8_t(s[i + 1]) != 0xFF)
        parts->back().push_back(s[++i]);
      else
        *lone_lead = true;
    } else {
      parts->back().push_back(char(c));
    }
  }
}

// Walks a chain of extended headers: each is a type byte, its data and the
// size of the next one (`width` bytes; the size counts the whole header).
template <typename F>
void walk_extended(const uint8_t* raw, size_t size, size_t pos, size_t next, size_t width, F f) {
  while (next != 0) {
    if (next < 1 + width || pos + next > size) return;
    f(raw[pos], raw + pos + 1, next - 1 - width);
    const uint8_t* p = raw + pos + next - width;
    pos += next;
    next = width == 2 ? u16(p) : u32(p);
  }
}


}  // namespace

int lha_header_info(const uint8_t* raw, size_t size, LhaHeaderInfo* info) {
  *info = LhaHeaderInfo();
  if (size < 22) return 1;
  info->level = raw[20];
  std::string dir, file;
  bool file_ext = false;
  int64_t unix_time = -1;
  auto ext = [&](uint8_t type, const uint8_t* data, size_t n) {
    if (type == 0x01) {
      file = cut_at_nul(data, n);
      file_ext = true;
    } else if (type == 0x02) {
      dir = cut_at_nul(data, n);
    } else if (type == 0x40 && n >= 1 && info->level >= 2) {
      info->attr = data[0];
      info->has_attr = true;
    } else if (type == 0x54 && n >= 4) {
      unix_time = u32(data);
    }
  };
  if (info->level == 0 || info->level == 1) {
    const size_t name_len = raw[21];
    if (22 + name_len > size) return 1;
    file = cut_at_nul(raw + 22, name_len);
    info->time = u16(raw + 15);
    info->date = u16(raw + 17);
    info->attr = raw[19];
    info->has_attr = true;
    // A level-0 header from a Unix archiver carries the exact time after
    // the CRC: 'U', a version byte, the Unix time.
    const size_t extra = 24 + name_len, end = size_t(raw[0]) + 2;
    if (info->level == 0 && end <= size && end >= extra + 6 && raw[extra] == 'U')
      unix_time = u32(raw + extra + 2);
    if (info->level == 1 && size_t(raw[0]) + 2 <= size) {
      const std::string base_name = file;
      walk_extended(raw, size, size_t(raw[0]) + 2, u16(raw + raw[0]), 2, ext);
      if (!file_ext) file = base_name;
    }
  } else if (info->level == 2) {
    if (size < 26) return 1;
    unix_time = u32(raw + 15);
    walk_extended(raw, size, 26, u16(raw + 24), 2, ext);
  } else if (info->level == 3) {
    if (size < 32) return 1;
    unix_time = u32(raw + 15);
    walk_extended(raw, size, 32, u32(raw + 28), 4, ext);
  } else {
    return 1;
  }
  if (unix_time >= 0) dos_time_from_host(unix_time, &info->date, &info->time);

  if (!dir.empty()) {
    split_name(dir, &info->parts, &info->lone_lead);
    while (info->parts.size() > 1 && info->parts.back().empty()) info->parts.pop_back();
    if (!file.empty()) {
      std::vector<std::string> rest;
      split_name(file, &rest, &info->lone_lead);
      info->parts.insert(info->parts.end(), rest.begin(), rest.end());
    }
  } else {
    split_name(file, &info->parts, &info->lone_lead);
  }
  return 0;
}


namespace {

bool method_like(const uint8_t* raw) { return raw[2] == '-' && raw[3] == 'l' && raw[6] == '-'; }

}  // namespace

uint64_t lha_header_claimed_span(const uint8_t* raw, size_t size) {
  if (size < 22 || !method_like(raw)) return 0;
  const uint64_t packed = u32(raw + 7);
  if (raw[20] == 0 || raw[20] == 1) return size_t(raw[0]) + 2 + packed;
  if (raw[20] == 2) return u16(raw) + packed;
  return 0;
}

int lha_header_check(const uint8_t* raw, size_t size, uint64_t* span) {
  if (size < 22) return size >= 7 && !method_like(raw) ? LHA_CHECK_NONE : LHA_CHECK_SHORT;
  if (!method_like(raw)) return LHA_CHECK_NONE;
  const uint8_t level = raw[20];
  if (level == 0 || level == 1) {
    const size_t bytes = size_t(raw[0]) + 2;
    if (22 + size_t(raw[21]) + 2 > bytes) return LHA_CHECK_NONE;
    if (bytes > size) return LHA_CHECK_SHORT;
    uint8_t sum = 0;
    for (size_t i = 2; i < bytes; i++) sum = uint8_t(sum + raw[i]);
    if (sum != raw[1]) return LHA_CHECK_WRONG;
  } else if (level == 2) {
    const size_t bytes = u16(raw);
    if (bytes < 26) return LHA_CHECK_NONE;
    if (bytes > size) return LHA_CHECK_SHORT;
    // The CRC of extended header 00h covers the whole header with its own
    // two bytes taken as zero.
    size_t crc_at = 0;
    bool chain_ok = true;
    size_t pos = 26, next = u16(raw + 24);
    while (next != 0) {
      if (next < 3 || pos + next > bytes) {
        chain_ok = false;
        break;
      }
      if (raw[pos] == 0x00 && next >= 5 && crc_at == 0) crc_at = pos + 1;
      pos += next;
      next = u16(raw + pos - 2);
    }
    if (!chain_ok) return LHA_CHECK_WRONG;
    if (crc_at == 0) return LHA_CHECK_UNCONFIRMED;
    uint16_t crc = lha_crc16(0, raw, crc_at);
    const uint8_t zeros[2] = {0, 0};
    crc = lha_crc16(crc, zeros, 2);
    crc = lha_crc16(crc, raw + crc_at + 2, bytes - crc_at - 2);
    if (crc != u16(raw + crc_at)) return LHA_CHECK_WRONG;
  } else {
    return raw[20] == 3 ? LHA_CHECK_UNCONFIRMED : LHA_CHECK_NONE;
  }
  *span = lha_header_claimed_span(raw, size);
  return LHA_CHECK_HEADER;
}

uint16_t lha_crc16(uint16_t crc, const void* data, size_t size) {
  // table[k][b]: the CRC of byte b followed by k zero bytes, so that eight
  // bytes are taken at a time.
  static uint16_t table[8][256];
  static bool made = false;
  if (!made) {
    for (unsigned i = 0; i < 256; i++) {
      uint16_t r = uint16_t(i);
      for (int k = 0; k < 8; k++) r = (r & 1) ? uint16_t((r >> 1) ^ 0xA001) : uint16_t(r >> 1);
      table[0][i] = r;
    }
    for (int k = 1; k < 8; k++)
      for (unsigned i = 0; i < 256; i++)
        table[k][i] = uint16_t((table[k - 1][i] >> 8) ^ table[0][table[k - 1][i] & 0xFF]);
    made = true;
  }
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (; size >= 8; p += 8, size -= 8)
    crc = uint16_t(table[7][(crc ^ p[0]) & 0xFF] ^ table[6][((crc >> 8) ^ p[1]) & 0xFF] ^
                   table[5][p[2]] ^ table[4][p[3]] ^ table[3][p[4]] ^ table[2][p[5]] ^
                   table[1][p[6]] ^ table[0][p[7]]);
  for (; size > 0; p++, size--) crc = uint16_t((crc >> 8) ^ table[0][(crc ^ *p) & 0xFF]);
  return crc;
}
