// libFuzzer target for velko-lha's reading of member headers: the input is
// decoded as one raw header, checked as a header at each of its first
// offsets (as a look forward past a damaged header checks them), then read
// as an archive by liblhasa through a memory stream, and the raw bytes of
// every header it finds are decoded as velko-lha decodes them before a
// member is listed or extracted.
#include <lhasa.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tools/lha/lha.h"

// The header decoding converts a Unix time through the DOS layer, which this
// target does not link; any word pair does for the decoding itself.
void dos_time_from_host(int64_t host_time, uint16_t* date, uint16_t* time) {
  if (date) *date = uint16_t(host_time >> 16);
  if (time) *time = uint16_t(host_time);
}

namespace {

struct Memory {
  const uint8_t* data;
  size_t size, pos;
};

int memory_read(void* h, void* buf, size_t n) {
  Memory* m = static_cast<Memory*>(h);
  if (n > m->size - m->pos) n = m->size - m->pos;
  for (size_t i = 0; i < n; i++) static_cast<uint8_t*>(buf)[i] = m->data[m->pos + i];
  m->pos += n;
  return int(n);
}

int memory_skip(void* h, size_t n) {
  Memory* m = static_cast<Memory*>(h);
  if (n > m->size - m->pos) return 0;
  m->pos += n;
  return 1;
}

void memory_close(void*) {}

const LHAInputStreamType kMemory = {memory_read, memory_skip, memory_close};

void decode(const uint8_t* raw, size_t size) {
  LhaHeaderInfo info;
  if (lha_header_info(raw, size, &info) != 0) return;
  if (info.parts.empty()) abort();   // a stored path has at least one component
  volatile size_t sink = 0;
  for (const std::string& p : info.parts) sink = sink + p.size();
}

}  // namespace

// The check that a look forward past a damaged header makes at every
// offset: it reads only the bytes it is given, and a confirmed header's span
// covers at least its own bytes.
void check_at_every_offset(const uint8_t* data, size_t size) {
  for (size_t at = 0; at < size && at < 256; at++) {
    uint64_t span = 0;
    if (lha_header_check(data + at, size - at, &span) == LHA_CHECK_HEADER && span < 22) abort();
    volatile uint64_t sink = lha_header_claimed_span(data + at, size - at);
    (void)sink;
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  decode(data, size);
  check_at_every_offset(data, size);
  Memory m = {data, size, 0};
  LHAInputStream* stream = lha_input_stream_new(&kMemory, &m);
  if (!stream) return 0;
  LHAReader* reader = lha_reader_new(stream);
  if (reader) {
    for (int k = 0; k < 256; k++) {
      LHAFileHeader* h = lha_reader_next_file(reader);
      if (!h) break;
      decode(h->raw_data, h->raw_data_len);
    }
    lha_reader_free(reader);
  }
  lha_input_stream_free(stream);
  return 0;
}
