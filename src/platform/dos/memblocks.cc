// DOS memory blocks (48h / 49h) out of the conventional memory's 600 KB.
#include <cstdlib>
#include <map>

#include "platform/dos/dos.h"
#include "platform/dos/services.h"

namespace {

const uint32_t kConventionalBytes = 600 * 1024;
std::map<void*, uint32_t> g_blocks;
uint32_t g_block_bytes = 0;

}  // namespace

int dos_alloc(uint16_t paragraphs, void** block) {
  if (!block) return DOSERR_NO_MEMORY;
  *block = nullptr;
  uint32_t bytes = static_cast<uint32_t>(paragraphs) * 16;
  if (bytes > kConventionalBytes - g_block_bytes) return DOSERR_NO_MEMORY;
  // DOS hands a block over as it finds it, without clearing it; every
  // caller fills what it reads (a copy's block is 32 KiB, once a file).
  void* p = std::malloc(bytes ? bytes : 16);
  if (!p) return DOSERR_NO_MEMORY;
  g_blocks[p] = bytes;
  g_block_bytes += bytes;
  *block = p;
  return 0;
}

int dos_free(void* block) {
  auto it = g_blocks.find(block);
  if (it == g_blocks.end()) return DOSERR_INVALID_BLOCK;
  g_block_bytes -= it->second;
  std::free(it->first);
  g_blocks.erase(it);
  return 0;
}
namespace dossvc {

void memblocks_reset() {
  for (auto& b : g_blocks) std::free(b.first);
  g_blocks.clear();
  g_block_bytes = 0;
}

}  // namespace dossvc
