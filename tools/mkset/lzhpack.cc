/*
 * Builds LZH archives with level-0 or level-1 headers. lzhpack_stored fills in headers for
 * uncompressed members itself; lzhpack_jlha lays the members out in a temporary folder, has the
 * external program compress them, reads its archive back with lzhpack_parse and puts names, stamps
 * and attributes right. Both end in lzhpack_serialize, which works out the sizes, checksums and
 * header CRCs anew, so a header can be changed freely between parsing and writing. The functions
 * return a code and put the reason in error.
 */
#include "tools/mkset/lzhpack.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/base/names.h"
#include "platform/base/resets.h"
#include "platform/base/sjis.h"

// POSIX leaves this declaration to the program.
extern char** environ;

namespace fs = std::filesystem;

// posix_spawnp looks it up in PATH when it has no slash.
std::string lzhpack_jlha_program = "jlha";

void lzhpack_reset_state() { lzhpack_jlha_program = "jlha"; }

namespace {

void put16(std::string* s, uint32_t v) {
  s->push_back(char(v & 0xFF));
  s->push_back(char((v >> 8) & 0xFF));
}
void put32(std::string* s, uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}
// The casts keep bytes of 80h and up from being sign-extended. The caller makes sure that both
// bytes are there.
uint32_t get16(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8;
}
uint32_t get32(const std::string& s, size_t at) { return get16(s, at) | get16(s, at + 2) << 16; }

// The '\' positions of a Shift-JIS name that really are separators (a trail
// byte 5Ch is part of its character).
std::vector<size_t> separators(const std::string& name) {
  std::vector<size_t> out;
  for (size_t i = 0; i < name.size(); i++) {
    // In 83h 5Ch the second byte is skipped with its lead byte. A lead byte at the very end has no
    // trail and counts as a plain character.
    if (sjis_lead(uint8_t(name[i])) && i + 1 < name.size()) {
      i++;
      continue;
    }
    if (name[i] == '\\') out.push_back(i);
  }
  return out;
}

// Base header of one member: everything up to (level 0) the end of the tail,
// (level 1) the next-header size, which the caller appends.
std::string base_header(const LzhHeader& h, uint32_t packed) {
  std::string b;
  b.push_back(0);   // header size, set below
  b.push_back(0);   // checksum, set below
  b += h.method;
  put32(&b, packed);
  put32(&b, h.orig_size);
  put32(&b, h.stamp);
  b.push_back(char(h.attr));
  b.push_back(char(h.level));
  // One byte, so lzhpack_serialize refuses names over 255 bytes before it gets here.
  b.push_back(char(h.name.size()));
  b += h.name;
  put16(&b, h.crc);
  b += h.tail;
  return b;
}

int fail(std::string* error, int code, const std::string& text) {
  if (error) *error = text;
  return code;
}

std::string read_file(const std::string& path) {
  // A file that cannot be opened gives an empty string, not an error.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The first line of jlha's log, for the error text.
std::string log_line(const std::string& log) {
  std::string line = log.substr(0, log.find('\n'));
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line.empty() ? std::string() : " (" + line + ")";
}

// Runs jlha with the arguments in folder `dir`, output to `log`. 0 when it ran
// and exited 0, else -1 with error set.
int run_jlha(const std::vector<std::string>& args, const std::string& dir, const std::string& log,
             std::string* error) {
  std::vector<std::string> words = {lzhpack_jlha_program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into words, which must not grow from here on.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  // jlha reads host file names through Java's idea of the locale: without a
  // UTF-8 one it cannot open a file whose name is not ASCII.
  std::vector<std::string> env_text;
  // The old settings are left out rather than followed by new ones, as a name given twice has no
  // certain value.
  for (char** e = environ; *e; e++)
    if (std::strncmp(*e, "LC_ALL=", 7) != 0 && std::strncmp(*e, "LANG=", 5) != 0)
      env_text.push_back(*e);
  env_text.push_back("LC_ALL=C.UTF-8");
  env_text.push_back("LANG=C.UTF-8");
  std::vector<char*> envp;
  // Taken only once env_text is complete: growing it could move the strings.
  for (std::string& s : env_text) envp.push_back(s.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The actions run in the order they are added. Input is empty, so the program cannot wait for an
  // answer, and errors join the output in the log.
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  pid_t pid = 0;
  // The error comes back as the result, not in errno.
  int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    *error = "cannot run " + lzhpack_jlha_program + ": " + std::strerror(rc);
    return -1;
  }
  int status = 0;
  // A signal can interrupt the wait while the child still runs; only other errors end it.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      *error = std::string("waiting for jlha: ") + std::strerror(errno);
      return -1;
    }
  }
  // A program killed by a signal counts as failed too.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *error = lzhpack_jlha_program + " failed" + log_line(read_file(log));
    return -1;
  }
  return 0;
}

// A host path (relative, '/' separators) for a stored name, or "" when the
// name has a part that cannot be a host folder or file name.
std::string staging_path(const std::string& name) {
  std::vector<size_t> seps = separators(name);
  std::string out;
  size_t start = 0;
  // The end of the name closes the last part, so the loop needs no special case for it.
  seps.push_back(name.size());
  for (size_t end : seps) {
    std::string part = name.substr(start, end - start);
    // An empty name, a leading or doubled separator and a dot part all end here; ".." would lead
    // out of the staging folder.
    if (part.empty() || part == "." || part == ".." || part.find(':') != std::string::npos)
      return "";
    if (!out.empty()) out += '/';
    out += dos_name_to_host(part);
    start = end + 1;
  }
  return out;
}

}  // namespace

// Low bit first, unlike the CRC of a disk sector. Passing an earlier result as crc goes on from
// there.
uint16_t lzhpack_crc16(const std::string& bytes, uint16_t crc) {
  for (unsigned char c : bytes) {
    crc ^= c;
    for (int i = 0; i < 8; i++) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return crc;
}

// Packs the date into the high and the time into the low 16 bits, with seconds halved. 960315 and
// 231502 give 206Fh and B9E1h, so 206FB9E1h.
uint32_t lzhpack_dos_stamp(int32_t yymmdd, int32_t hhmmss) {
  const int32_t hours = hhmmss / 10000, minutes = (hhmmss % 10000) / 100, seconds = hhmmss % 100;
  const int32_t yy = yymmdd / 10000, month = (yymmdd % 10000) / 100, day = yymmdd % 100;
  // DOS years count from 1980: 80 to 99 are 1980 to 1999, and 0 to 79 are 2000 to 2079.
  const int32_t year = yy >= 80 ? yy - 80 : yy + 20;
  const uint32_t time = (uint32_t(hours) * 2048 + uint32_t(minutes & 0x3F) * 32 +
                         uint32_t(seconds & 0x3E) / 2) & 0xFFFF;
  const uint32_t date =
      (uint32_t(year & 0x7F) * 512 + uint32_t(month & 0x0F) * 32 + uint32_t(day & 0x1F)) & 0xFFFF;
  return date << 16 | time;
}

std::string lzhpack_full_name(const LzhHeader& h) {
  std::string dir;
  // Extended header 02h holds the folder, with FFh for each separator; if there are several, the
  // last counts. FFh is no part of a Shift-JIS character, so it can be turned back without a look
  // at lead bytes.
  for (const auto& [type, data] : h.ext)
    if (type == 0x02) dir = data;
  for (char& c : dir)
    if (uint8_t(c) == 0xFF) c = '\\';
  return dir + h.name;
}

void lzhpack_set_full_name(LzhHeader* h, const std::string& name) {
  // Level 0 has no extended headers, so the whole path goes into the name field.
  if (h->level == 0) {
    h->name = name;
    return;
  }
  const std::vector<size_t> seps = separators(name);
  const size_t cut = seps.empty() ? 0 : seps.back() + 1;
  std::string dir = name.substr(0, cut);
  for (size_t at : separators(dir)) dir[at] = char(0xFF);
  h->name = name.substr(cut);
  bool placed = false;
  // The first folder header is changed in place, so the order of the others stays; further ones,
  // or all if there is no folder, are removed.
  for (auto it = h->ext.begin(); it != h->ext.end();) {
    if (it->first != 0x02) {
      ++it;
    } else if (dir.empty() || placed) {
      it = h->ext.erase(it);
    } else {
      it->second = dir;
      placed = true;
      ++it;
    }
  }
  if (!dir.empty() && !placed) h->ext.emplace_back(0x02, dir);
}

int lzhpack_serialize(const std::vector<LzhHeader>& headers, std::string* archive,
                      std::string* error) {
  std::string out;
  for (const LzhHeader& h : headers) {
    if (h.level != 0 && h.level != 1)
      return fail(error, LZHPACK_BAD_INPUT, "header level " + std::to_string(h.level));
    if (h.method.size() != 5) return fail(error, LZHPACK_BAD_INPUT, "method " + h.method);
    if (h.name.size() > 255)
      return fail(error, LZHPACK_BAD_INPUT, "a name of more than 255 bytes: " + h.name);
    // Level 1: the extended headers, each type + data + the size of the next.
    std::vector<std::string> exts;
    uint64_t ext_total = 0;
    for (const auto& [type, data] : h.ext) {
      // Type and next size add 3 bytes to the data, and the sum must fit a 16-bit size.
      if (data.size() + 3 > 0xFFFF) return fail(error, LZHPACK_BAD_INPUT, "extended header too long");
      exts.push_back(std::string(1, char(type)) + data);
      ext_total += data.size() + 3;
    }
    if (h.level == 0 && !exts.empty())
      return fail(error, LZHPACK_BAD_INPUT, "extended headers in a level-0 header");
    // The packed size of level 1 counts the extended headers as well: a 4-byte folder and 100
    // bytes of data give 107. lzhpack_parse takes them off again.
    const uint64_t packed = ext_total + h.data.size();
    if (packed > 0xFFFFFFFFu) return fail(error, LZHPACK_BAD_INPUT, "member too large");
    std::string header = base_header(h, uint32_t(packed));
    // Each header carries the size of the one after it, and 0 ends the chain. An entry of exts
    // lacks its own 2-byte size field, hence the 2 added.
    if (h.level == 1) put16(&header, exts.empty() ? 0 : uint32_t(exts[0].size() + 2));
    // The size byte does not count itself or the checksum. A level-0 header without a tail thus
    // has room for a name of 233 bytes.
    if (header.size() - 2 > 255)
      return fail(error, LZHPACK_BAD_INPUT, "name too long for the header: " + h.name);
    header[0] = char(header.size() - 2);
    uint8_t sum = 0;
    // Comes after the next-header size is in place, as the sum covers it; the extended headers are
    // not part of it.
    for (size_t i = 2; i < header.size(); i++) sum = uint8_t(sum + uint8_t(header[i]));
    header[1] = char(sum);
    size_t crc_at = 0;   // where the header CRC of extended header 00h goes, 0 for none
    for (size_t i = 0; i < exts.size(); i++) {
      if (uint8_t(exts[i][0]) == 0x00 && exts[i].size() == 3 && crc_at == 0) {
        // The CRC goes behind the type byte. This is never 0, as the base header is already there.
        crc_at = header.size() + 1;
        // The CRC is taken over the headers with its own field at zero, whatever value was parsed
        // before.
        exts[i][1] = exts[i][2] = 0;
      }
      header += exts[i];
      put16(&header, i + 1 < exts.size() ? uint32_t(exts[i + 1].size() + 2) : 0);
    }
    if (crc_at) {
      // Has to wait until the last extended header is appended, since it covers them all.
      const uint16_t crc = lzhpack_crc16(header);
      header[crc_at] = char(crc & 0xFF);
      header[crc_at + 1] = char(crc >> 8);
    }
    out += header;
    out += h.data;
  }
  // A zero where the next header size would be ends the archive.
  out.push_back(0);
  *archive = out;
  return LZHPACK_OK;
}

// Stops at a zero size byte or at the end of the archive. On an error, headers keeps the members
// read so far.
int lzhpack_parse(const std::string& archive, std::vector<LzhHeader>* headers,
                  std::string* error) {
  headers->clear();
  size_t at = 0;
  while (true) {
    if (at >= archive.size() || archive[at] == 0) return LZHPACK_OK;
    const size_t size = uint8_t(archive[at]) + 2;
    // 24 bytes are the fixed fields with an empty name, so the fixed offsets below are within
    // base.
    if (at + size > archive.size() || size < 24)
      return fail(error, LZHPACK_BAD_ARCHIVE, "truncated header at " + std::to_string(at));
    const std::string base = archive.substr(at, size);
    uint8_t sum = 0;
    for (size_t i = 2; i < size; i++) sum = uint8_t(sum + uint8_t(base[i]));
    if (sum != uint8_t(base[1]))
      return fail(error, LZHPACK_BAD_ARCHIVE, "bad header checksum at " + std::to_string(at));
    LzhHeader h;
    h.method = base.substr(2, 5);
    uint32_t packed = get32(base, 7);
    h.orig_size = get32(base, 11);
    h.stamp = get32(base, 15);
    h.attr = uint8_t(base[19]);
    h.level = uint8_t(base[20]);
    const size_t name_len = uint8_t(base[21]);
    if (h.level != 0 && h.level != 1)
      return fail(error, LZHPACK_BAD_ARCHIVE, "header level " + std::to_string(h.level));
    const size_t fixed = 22 + name_len + 2 + (h.level == 1 ? 2 : 0);
    // Also keeps the length of the tail below from going under zero.
    if (fixed > size) return fail(error, LZHPACK_BAD_ARCHIVE, "name longer than its header");
    h.name = base.substr(22, name_len);
    h.crc = uint16_t(get16(base, 22 + name_len));
    // In level 1 the last two bytes are the size of the first extended header, not part of the
    // tail.
    const size_t tail_end = h.level == 1 ? size - 2 : size;
    h.tail = base.substr(24 + name_len, tail_end - (24 + name_len));
    at += size;
    if (h.level == 1) {
      size_t next = get16(base, size - 2);
      while (next) {
        // A size counts type, data and the next size, so fewer than 3 bytes cannot be a header.
        if (next < 3 || at + next > archive.size())
          return fail(error, LZHPACK_BAD_ARCHIVE, "truncated extended header");
        const std::string e = archive.substr(at, next);
        h.ext.emplace_back(uint8_t(e[0]), e.substr(1, next - 3));
        // Checked before the subtraction, which would wrap around.
        if (packed < next) return fail(error, LZHPACK_BAD_ARCHIVE, "packed size too small");
        packed -= uint32_t(next);
        at += next;
        next = get16(e, next - 2);
      }
    }
    if (at + packed > archive.size())
      return fail(error, LZHPACK_BAD_ARCHIVE, "truncated member " + h.name);
    h.data = archive.substr(at, packed);
    at += packed;
    headers->push_back(h);
  }
}

int lzhpack_stored(const std::vector<LzhMember>& members, int level, std::string* archive,
                   std::string* error) {
  std::vector<LzhHeader> headers;
  for (const LzhMember& m : members) {
    LzhHeader h;
    h.level = level;
    h.method = "-lh0-";
    h.orig_size = uint32_t(m.data.size());
    h.stamp = m.stamp;
    h.attr = m.attr;
    h.name = m.name;
    h.crc = lzhpack_crc16(m.data);
    // The flipped bits are not zero, so the stored CRC is sure to differ from the right one.
    if (m.bad_crc) h.crc ^= 0x5A5A;
    if (level == 1) h.tail = "M";   // OS ID: MS-DOS
    h.data = m.data;
    headers.push_back(h);
  }
  return lzhpack_serialize(headers, archive, error);
}

int lzhpack_jlha(const std::vector<LzhMember>& members, int level, int method,
                 std::string* archive, std::string* error) {
  if (level != 0 && level != 1)
    return fail(error, LZHPACK_BAD_INPUT, "header level " + std::to_string(level));
  if (method < 5 || method > 7)
    return fail(error, LZHPACK_BAD_INPUT, "method lh" + std::to_string(method));
  // Without members there is nothing to compress, and the result is the end byte alone.
  if (members.empty()) return lzhpack_stored(members, level, archive, error);

  std::string tmpl = (fs::temp_directory_path() / "mkset-jlha-XXXXXX").string();
  if (!mkdtemp(tmpl.data()))
    return fail(error, LZHPACK_NO_JLHA, std::string("temporary folder: ") + std::strerror(errno));
  // Copied after mkdtemp, which writes the real name into tmpl.
  const std::string top = tmpl;
  const std::string tree = top + "/t";
  std::error_code ec;
  int result = LZHPACK_OK;
  std::string text;
  // Level 1 with lh5 gives a1o5yq.
  std::vector<std::string> args = {"a" + std::to_string(level) + "o" + std::to_string(method) + "yq",
                                   top + "/a.lzh"};
  // Two stored names can come out as the same host path; the later one then gets a placeholder, so
  // it does not overwrite the first.
  std::set<std::string> used;
  for (size_t i = 0; i < members.size() && result == LZHPACK_OK; i++) {
    std::string rel = staging_path(members[i].name);
    // A placeholder never comes out of the name mapping ('%' is always
    // followed by two hex digits there); the name is put right afterwards.
    if (rel.empty() || used.count(rel)) rel = "%mkset" + std::to_string(i);
    used.insert(rel);
    const fs::path file = fs::path(tree) / rel;
    // A failure is not looked at here: the file then cannot be opened, and the check after close
    // reports it.
    fs::create_directories(file.parent_path(), ec);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << members[i].data;
    out.close();
    // Looked at after close, so that a failed flush counts too.
    if (!out) result = fail(&text, LZHPACK_NO_JLHA, "cannot lay out " + file.string());
    args.push_back(rel);
  }
  if (result == LZHPACK_OK && run_jlha(args, tree, top + "/jlha.log", &text) != 0)
    result = LZHPACK_NO_JLHA;
  std::vector<LzhHeader> headers;
  if (result == LZHPACK_OK) {
    const std::string packed = read_file(top + "/a.lzh");
    std::string why;
    if (lzhpack_parse(packed, &headers, &why) != LZHPACK_OK) {
      result = fail(&text, LZHPACK_NO_JLHA, "jlha wrote an archive that does not read: " + why);
    } else if (headers.size() != members.size()) {
      result = fail(&text, LZHPACK_NO_JLHA,
                    "jlha stored " + std::to_string(headers.size()) + " of " +
                        std::to_string(members.size()) + " files" +
                        log_line(read_file(top + "/jlha.log")));
    }
  }
  // Headers and members are matched by position, so the program has to keep the order of its
  // arguments.
  for (size_t i = 0; i < headers.size() && result == LZHPACK_OK; i++) {
    LzhHeader& h = headers[i];
    const LzhMember& m = members[i];
    // Compared before bad_crc changes the CRC, so that only real differences are caught.
    if (h.orig_size != m.data.size() || h.crc != lzhpack_crc16(m.data)) {
      result = fail(&text, LZHPACK_NO_JLHA, "jlha changed member " + std::to_string(i + 1));
      break;
    }
    h.stamp = m.stamp;
    h.attr = m.attr;
    if (m.bad_crc) h.crc ^= 0x5A5A;
    // Puts back names that the host mapping or a placeholder changed.
    if (lzhpack_full_name(h) != m.name) lzhpack_set_full_name(&h, m.name);
  }
  if (result == LZHPACK_OK) result = lzhpack_serialize(headers, archive, &text);
  // Reached on success and failure alike, which is why errors after mkdtemp are gathered in result
  // and text instead of returning at once.
  fs::remove_all(top, ec);
  if (result != LZHPACK_OK && error) *error = text;
  return result;
}

RESET_REGISTER(lzhpack_reset_state, RESET_STAGE_PROGRAM);
