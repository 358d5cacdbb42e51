// The block cache. A block is decoded (and compiled) once and found again
// through a direct table of hints, then a map by key. Because the Model 3
// program copies code into RAM and may overwrite it, the RAM pages that hold
// blocks lose their fast-write entries: a store there takes the slow path
// and invalidates the blocks it overlaps. Invalidated blocks are retired,
// not destroyed, while a run is in progress, since the executor may still be
// inside one.
#include <algorithm>
#include <cstdio>

#include "cpu/ppc/core.h"

namespace vrn::cpu::ppc {

namespace {

u32 first_page(const Block& b) { return b.pc >> PageMap::page_shift; }
u32 last_page(const Block& b) { return u32((b.end() - 1) >> PageMap::page_shift); }

bool overlaps(const Block& b, u64 from, u64 to) { return b.pc < to && b.end() > from; }

void remove_from(std::vector<Block*>& list, const Block* block) {
  auto it = std::find(list.begin(), list.end(), block);
  if (it == list.end()) return;
  *it = list.back();
  list.pop_back();
}

}  // namespace

Block* Core::find_block_slow(u32 pc, u32 context) {
  const u64 key = u64(context) << 32 | pc;
  Block* block = nullptr;
  if (auto it = m_blocks.find(key); it != m_blocks.end()) block = it->second.get();
  else block = build_block(pc, context);
  if (block) m_direct[(pc >> 2) & 0xFFFF] = block;
  return block;
}

const Block* Core::cached_block(u32 pc, u32 context) const {
  auto it = m_blocks.find(u64(context) << 32 | pc);
  return it == m_blocks.end() ? nullptr : it->second.get();
}

Block* Core::build_block(u32 pc, u32 context) {
  if (pc & 3) {
    halt("misaligned instruction address");
    return nullptr;
  }
  auto block = std::make_unique<Block>();
  if (!m_page_map || !decode_block(*block, pc, context, *m_page_map)) {
    char text[64];
    std::snprintf(text, sizeof text, "instruction fetch from unmapped address %08x", pc);
    halt(text);
    return nullptr;
  }
  Block* b = block.get();
  for (u32 page = first_page(*b); page <= last_page(*b); ++page) {
    if (m_page_map->write[page]) {
      m_page_map->code[page] = 1;
      m_page_map->fast_write[page] = nullptr;
      m_page_blocks[page].push_back(b);
    } else {
      m_fixed_page_blocks[page].push_back(b);
    }
  }
  if (m_backend) {
    m_backend->compile(*b);
    if (!b->native && m_backend->full()) {
      // The flush must not end the run.
      const u32 flags = m_state.stop_flags;
      flush_blocks();
      m_state.stop_flags = flags;
      m_backend->reset();
      m_backend->compile(*b);
    }
  }
  m_blocks.emplace(b->key(), std::move(block));
  return b;
}

void Core::invalidate(Block& block) {
  if (!block.valid) return;
  block.valid = false;
  if (m_backend) m_backend->unlink(block);
  Block*& slot = m_direct[(block.pc >> 2) & 0xFFFF];
  if (slot == &block) slot = nullptr;
  for (u32 page = first_page(block); page <= last_page(block); ++page) {
    if (auto it = m_page_blocks.find(page); it != m_page_blocks.end()) {
      remove_from(it->second, &block);
      if (it->second.empty()) {
        m_page_blocks.erase(it);
        if (m_page_map) {
          m_page_map->code[page] = 0;
          m_page_map->fast_write[page] = m_page_map->write[page];
        }
      }
    }
    if (auto it = m_fixed_page_blocks.find(page); it != m_fixed_page_blocks.end()) {
      remove_from(it->second, &block);
      if (it->second.empty()) m_fixed_page_blocks.erase(it);
    }
  }
  if (auto it = m_blocks.find(block.key()); it != m_blocks.end() && it->second.get() == &block) {
    m_retired.push_back(std::move(it->second));
    m_blocks.erase(it);
  }
}

void Core::invalidate_written(u32 address, u32 width) {
  auto it = m_page_blocks.find(address >> PageMap::page_shift);
  if (it == m_page_blocks.end()) return;
  m_scratch.clear();
  for (Block* b : it->second) {
    if (overlaps(*b, address, u64(address) + width)) m_scratch.push_back(b);
  }
  if (m_scratch.empty()) return;
  for (Block* b : m_scratch) invalidate(*b);
  if (m_in_run) m_state.stop_flags |= stop_leave_block;
}

// The blocks listed on the pages of [from, to) whose byte range overlaps it.
// Walks the pages of the range, or the listed pages when there are fewer of
// them, so the cost never grows with the number of blocks.
void Core::collect_overlapping(std::vector<Block*>& out, u64 from, u64 to) {
  const u32 first = u32(from >> PageMap::page_shift);
  const u32 last = u32((to - 1) >> PageMap::page_shift);
  const u64 pages = u64(last) - first + 1;
  for (auto* lists : {&m_page_blocks, &m_fixed_page_blocks}) {
    auto take = [&](const std::vector<Block*>& list) {
      for (Block* b : list) {
        if (overlaps(*b, from, to)) out.push_back(b);
      }
    };
    if (pages <= lists->size()) {
      for (u64 page = first; page <= last; ++page) {
        if (auto it = lists->find(u32(page)); it != lists->end()) take(it->second);
      }
    } else {
      for (const auto& [page, list] : *lists) {
        if (page >= first && page <= last) take(list);
      }
    }
  }
}

void Core::invalidate_range(u32 address, u32 length) {
  if (length == 0) return;
  std::vector<Block*>& found = m_range_scratch;
  found.clear();
  const u64 end = u64(address) + length;
  const u64 top = u64(1) << 32;
  collect_overlapping(found, address, std::min(end, top));
  // A range running past the top of the address space goes on at 0.
  if (end > top) collect_overlapping(found, 0, end - top);
  for (Block* b : found) invalidate(*b);
  if (m_in_run) m_state.stop_flags |= stop_leave_block;
  release_retired();
}

void Core::flush_blocks() {
  std::vector<Block*> all;
  all.reserve(m_blocks.size());
  for (auto& [key, block] : m_blocks) all.push_back(block.get());
  for (Block* b : all) invalidate(*b);
  std::fill_n(m_direct.get(), 0x10000, nullptr);
  if (m_in_run) m_state.stop_flags |= stop_leave_block;
}

void Core::release_retired() {
  if (m_in_run) return;
  if (m_backend) {
    for (auto& block : m_retired) m_backend->release(*block);
  }
  m_retired.clear();
}

}  // namespace vrn::cpu::ppc
