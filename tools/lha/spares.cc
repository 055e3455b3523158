// A member's data as the spare copies of its disk hold it.
#include "tools/lha/spares.h"

#include <algorithm>
#include <cstring>

#include "platform/dos/copies.h"
#include "platform/dos/dos.h"
#include "platform/dos/floppy.h"
#include "platform/dos/hostpath.h"

namespace {

// The drive and the path below its root of an archive on a floppy disk.
bool on_floppy(const std::string& archive, HostPath* hp) {
  // A root such as "A:\" is three characters, so a longer path names something below it;
  // lha_spare_members relies on this when it cuts off the first three.
  return dos_resolve(archive.c_str(), false, hp, false) == 0 && hp->exists &&
         floppy_inserted(hp->drive) != nullptr && hp->dos_path.size() > 3;
}

// A read position over a member's bytes, which it borrows. `pos` never passes their size, so the
// subtractions below cannot wrap.
struct MemStream {
  LhaSpareMember* member;
  size_t pos = 0;
};

int mem_read(void* h, void* buf, size_t n) {
  MemStream* s = static_cast<MemStream*>(h);
  const size_t k = std::min(n, s->member->bytes.size() - s->pos);
  std::memcpy(buf, s->member->bytes.data() + s->pos, k);
  s->pos += k;
  return int(k);
}

// A skip past the end fails and leaves the position where it was; one exactly to the end succeeds.
int mem_skip(void* h, size_t n) {
  MemStream* s = static_cast<MemStream*>(h);
  if (n > s->member->bytes.size() - s->pos) return 0;
  s->pos += n;
  return 1;
}

void mem_close(void* h) { delete static_cast<MemStream*>(h); }

}  // namespace

bool lha_archive_has_spares(const std::string& archive) {
  HostPath hp;
  return on_floppy(archive, &hp) && !floppy_spares(hp.drive).empty();
}

// Pairs the disk's header with each spare's data, giving one-member archives in the order
// floppy_spares lists the disks. A compressed length above 0x10000000 gives none, which bounds the
// buffer made for each spare.
std::vector<LhaSpareMember> lha_spare_members(const std::string& archive, const LHAFileHeader* h,
                                              const std::vector<uint8_t>& header, uint64_t data_start, const std::vector<uint8_t>& first,
                                              bool first_read) {
  std::vector<LhaSpareMember> out;
  HostPath hp;
  if (!on_floppy(archive, &hp) || h->compressed_length > 0x10000000u) return out;
  const std::string path = hp.dos_path.substr(3);
  const uint32_t length = uint32_t(h->compressed_length);
  for (int k : floppy_spares(hp.drive)) {
    std::vector<uint8_t> data(length);
    uint32_t done = 0;
    // A short read drops the spare just as an error does.
    if (floppy_spare_read(hp.drive, k, path, data_start, data.data(), length, &done) != SPARE_READ_OK ||
        done != length)
      continue;
    // Without the disk's own bytes there is nothing to compare with, so every spare that reads
    // whole is kept.
    if (first_read && data == first) continue;   // the same bytes decode the same way
    LhaSpareMember m;
    m.disk = floppy_disk_name(hp.drive, k);
    m.bytes = header;
    m.bytes.insert(m.bytes.end(), data.begin(), data.end());
    out.push_back(std::move(m));
  }
  return out;
}

// The member must outlive the stream and stay in place, so its vector must not grow meanwhile.
// Closing the stream frees the MemStream; it is deleted here only when no stream was made to own
// it.
LHAInputStream* lha_spare_stream(LhaSpareMember* member) {
  static const LHAInputStreamType kType = {mem_read, mem_skip, mem_close};
  MemStream* s = new MemStream{member};
  LHAInputStream* in = lha_input_stream_new(&kType, s);
  if (!in) delete s;
  return in;
}
