// The decoded-word cache and the run loop's traced and untraced forms: a
// word rewritten since it last ran is decoded again before anyone sees it,
// and a trace hook set in the middle of a run sees the rest of that run.
#include "sharc_fixture.h"

namespace sharc_test {
namespace {

constexpr u32 P = reset_start;

struct Step {
  u32 pc;
  u64 op;
  bool operator==(const Step&) const = default;
};

void record(void* user, u32 pc, u64 op) { static_cast<std::vector<Step>*>(user)->push_back({pc, op}); }

TEST(SharcDecodedCache, TraceSeesTheWordTheProgramJustRewrote) {
  // The store replaces bits 16-47 of the next word (its data word is the
  // word's own offset in the first column): a NOP becomes a load.
  const u64 rewritten = sa::load_immediate(sa::R(3), 0x10000);
  ASSERT_EQ(rewritten & 0xFFFF, 0u);
  auto s = std::make_unique<Sharc>();
  s->program({sa::load_immediate(sa::R(5), u32(rewritten >> 16)), sa::store_dm(sa::R(5), P + 2),
              sa::nop(), sa::nop()});
  std::vector<Step> steps;
  s->core.set_trace_hook(record, &steps);
  s->run(3);
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[2], (Step{P + 2, rewritten}));
  EXPECT_EQ(s->core.r(3), 0x10000u);
}

TEST(SharcDecodedCache, RewrittenWordsRunTheirNewFormTracedOrNot) {
  struct Case {
    const char* name;
    bool traced;
  };
  for (const Case c : {Case{"untraced", false}, Case{"traced", true}}) {
    auto s = std::make_unique<Sharc>();
    s->load(0x20300, {sa::compute(sa::alu(sa::add, 0, 1, 2)), sa::jump(0x20300)});
    s->program({sa::load_immediate(sa::R(1), 10), sa::load_immediate(sa::R(2), 3),
                sa::jump(0x20300)});
    std::vector<Step> steps;
    if (c.traced) s->core.set_trace_hook(record, &steps);
    s->run(4);
    EXPECT_EQ(s->core.r(0), 13u) << c.name;
    // Rewritten through the 48-bit path, then restored from a save state
    // taken before: both leave the cache to decode the word again.
    const std::vector<u8> before = s->save();
    s->core.write_pm48(0x20300, sa::compute(sa::alu(sa::sub, 0, 1, 2)));
    s->run(2);
    EXPECT_EQ(s->core.r(0), 7u) << c.name;
    ASSERT_TRUE(s->restore(before));
    s->run(2);
    EXPECT_EQ(s->core.r(0), 13u) << c.name;
    if (c.traced) {
      ASSERT_FALSE(steps.empty());
      // The hook saw the restored word, not the one the cache held before.
      EXPECT_EQ(steps.back(), (Step{0x20300, sa::compute(sa::alu(sa::add, 0, 1, 2))}));
    }
  }
}

// A bus whose first external data write installs a trace hook.
class HookingBus : public TestBus {
 public:
  void write_dm(u32 address, u32 value) override {
    TestBus::write_dm(address, value);
    if (core && !hooked) {
      hooked = true;
      core->set_trace_hook(record, &steps);
    }
  }
  Core* core = nullptr;
  bool hooked = false;
  std::vector<Step> steps;
};

TEST(SharcDecodedCache, HookSetDuringARunSeesTheRestOfIt) {
  HookingBus bus;
  auto core = std::make_unique<Core>(bus);
  core->reset();
  bus.core = core.get();
  const std::vector<u64> program = {sa::store_dm(sa::R(0), 0x100), sa::nop(),
                                    sa::load_immediate(sa::R(1), 7), sa::nop()};
  for (size_t k = 0; k < program.size(); ++k) core->write_pm48(P + u32(k), program[k]);
  EXPECT_EQ(core->run(4), 4);
  const std::vector<Step> expected = {{P + 1, program[1]}, {P + 2, program[2]}, {P + 3, program[3]}};
  EXPECT_EQ(bus.steps, expected);
  EXPECT_EQ(core->r(1), 7u);
  EXPECT_EQ(core->total_instructions(), 4u);
}

}  // namespace
}  // namespace sharc_test
