// Light guns through the real reader thread, its poll loop and its inotify
// watch: recorded devices replayed through pipes (see gun_fixture.h), and,
// where /dev/uinput is writable, the same on devices the kernel makes.
#include "osd/light_guns.h"

#include <gtest/gtest.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <string>

#include "app/log.h"
#include "tests/osd/gun_fixture.h"

namespace vrn::osd::testing {
namespace {

const std::string fixtures = std::string(VRN_SOURCE_DIR) + "/tests/osd/guns/";

class Guns : public ::testing::Test {
 protected:
  // Points the reader at the bench's device folder, sysfs tree and ioctl in place of the system's.
  // A second call replaces the first reader, so a reference from an earlier call is no longer
  // valid.
  LightGuns& open(const std::string& gun1 = "", const std::string& gun2 = "") {
    LightGuns::Options options;
    options.device_folder = bench.devices();
    options.sysfs_root = bench.sysfs();
    options.gun1_device = gun1;
    options.gun2_device = gun2;
    options.ioctl = bench.ioctl();
    guns = std::make_unique<LightGuns>(options);
    EXPECT_TRUE(guns->open());
    return *guns;
  }
  // Takes a snapshot first, since the views show the state as of the last one. That snapshot also
  // uses up any short press that was waiting.
  size_t count() {
    guns->snapshot();
    return guns->views().size();
  }

  // Declared before guns, so it is destroyed after it: the reader is gone before the pipes and
  // folders it reads from.
  GunBench bench;
  std::unique_ptr<LightGuns> guns;
};

TEST_F(Guns, aim_point_from_the_axes_and_a_press_between_snapshots_seen_once) {
  auto& gun = bench.plug(fixtures + "aimtrak.evemu", 3, 1);
  LightGuns& g = open();
  ASSERT_EQ(count(), 1u);
  EXPECT_EQ(g.views()[0].product, "Ultimarc AimTrak Light Gun");
  EXPECT_FLOAT_EQ(g.views()[0].x, 0.5f);  // no motion yet
  // The recording moves, then presses and releases the trigger; all of it
  // arrives before the next snapshot.
  ASSERT_TRUE(GunBench::replay(gun));
  int pressed = 0;
  // The press is caught inside the wait, so it is counted here. The 20 snapshots that follow must
  // not see it again.
  ASSERT_TRUE(wait_for(g, [&] { return g.views()[0].button(BTN_LEFT); }));
  ++pressed;
  EXPECT_NEAR(g.views()[0].x, 24576.0f / 32767.0f, 1e-6);
  EXPECT_NEAR(g.views()[0].y, 8192.0f / 32767.0f, 1e-6);
  for (int i = 0; i < 20; ++i) {
    g.snapshot();
    if (g.views()[0].button(BTN_LEFT)) ++pressed;
  }
  EXPECT_EQ(pressed, 1);
  EXPECT_EQ(g.take_last_pressed(0), BTN_LEFT);
  // Taking the last pressed button also clears it, so a second call gives 0.
  EXPECT_EQ(g.take_last_pressed(0), 0);
  EXPECT_FALSE(g.views()[0].button(0));
  EXPECT_FALSE(g.views()[0].button(-1));
  // Codes outside the key table answer false; they must not index past its end.
  EXPECT_FALSE(g.views()[0].button(100000));
}

TEST_F(Guns, a_held_key_stays_down_and_every_key_code_is_tracked) {
  auto& gun = bench.plug(fixtures + "aimtrak.evemu", 3, 1);
  LightGuns& g = open();
  // Both keys go down in one report, so once BTN_7 is seen BTN_2 has been handled too, and the
  // loop below can check it without waiting.
  ASSERT_TRUE(GunBench::send(gun, {event(EV_KEY, BTN_2, 1), event(EV_KEY, BTN_7, 1), event(EV_SYN, SYN_REPORT, 0)}));
  ASSERT_TRUE(wait_for(g, [&] { return g.views()[0].button(BTN_7); }));
  for (int i = 0; i < 3; ++i) {
    g.snapshot();
    EXPECT_TRUE(g.views()[0].button(BTN_2));
  }
  ASSERT_TRUE(GunBench::send(gun, {event(EV_KEY, BTN_2, 0), event(EV_SYN, SYN_REPORT, 0)}));
  ASSERT_TRUE(wait_for(g, [&] { return !g.views()[0].button(BTN_2); }));
}

TEST_F(Guns, two_interfaces_of_one_usb_gun_give_one) {
  bench.plug(fixtures + "aimtrak_mouse.evemu", 4, 2, 0);
  // Same USB device as the node above, but another interface. The mouse interface has the lower
  // event number, and the gun interface must be the one kept all the same.
  bench.plug(fixtures + "aimtrak.evemu", 5, 2, 1);
  LightGuns& g = open();
  ASSERT_EQ(count(), 1u);
  EXPECT_EQ(g.views()[0].product, "Ultimarc AimTrak Light Gun");
  // Plugged in later, the mouse interface of the same gun does not add one.
  bench.plug(fixtures + "aimtrak_mouse.evemu", 6, 2, 2);
  // Nothing should change, so there is no condition to wait for. The pause gives the reader time
  // to notice the new node before the count is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(count(), 1u);
}

TEST_F(Guns, configured_guns_come_first_and_ordinary_mice_only_when_named) {
  bench.plug(fixtures + "aimtrak.evemu", 2, 1);
  bench.plug(fixtures + "mouse.evemu", 3, 2);
  bench.plug(fixtures + "aimtrak.evemu", 4, 3, 0, "usb-Ultimarc_AimTrak_P2-event-mouse");
  {
    // The text matches the by-id link name without regard to case. The match goes first although
    // it came from the second setting, and the unnamed gun follows it.
    LightGuns& g = open("", "aimtrak_p2");
    ASSERT_EQ(count(), 2u);  // the plain mouse is no gun
    EXPECT_EQ(g.views()[0].path, bench.devices() + "/event4");
    EXPECT_EQ(g.views()[1].path, bench.devices() + "/event2");
  }
  {
    // Old settings name the gun by its USB ids; a mouse named in the
    // settings is a gun.
    LightGuns& g = open("\\\\?\\HID#VID_046D&PID_C077#7&1b2&0&0000", "event2");
    ASSERT_EQ(count(), 3u);
    EXPECT_EQ(g.views()[0].path, bench.devices() + "/event3");
    EXPECT_EQ(g.views()[1].path, bench.devices() + "/event2");
    EXPECT_EQ(g.views()[2].path, bench.devices() + "/event4");
  }
}

TEST_F(Guns, a_ninth_gun_is_ignored) {
  // Nodes event10 to event18, each on a USB device of its own so that none are merged. The first
  // eight are kept, which makes event17 the last view.
  for (int n = 0; n < 9; ++n) bench.plug(fixtures + "aimtrak.evemu", 10 + n, 1 + n);
  LightGuns& g = open();
  ASSERT_EQ(count(), 8u);
  EXPECT_EQ(g.views()[7].path, bench.devices() + "/event17");
}

TEST_F(Guns, relative_motion_moves_nothing_but_the_buttons_work) {
  auto& gun = bench.plug(fixtures + "rel_gun.evemu", 7, 1);
  LightGuns& g = open();
  ASSERT_EQ(count(), 1u);
  ASSERT_TRUE(GunBench::replay(gun));
  // Seeing the button proves that the recording was read, so the unchanged centre below is not
  // just a reader that has yet to catch up.
  ASSERT_TRUE(wait_for(g, [&] { return g.views()[0].button(BTN_RIGHT); }));
  EXPECT_FLOAT_EQ(g.views()[0].x, 0.5f);
  EXPECT_FLOAT_EQ(g.views()[0].y, 0.5f);
}

TEST_F(Guns, guns_join_leave_and_come_back) {
  LightGuns& g = open();
  EXPECT_EQ(count(), 0u);
  EXPECT_TRUE(g.running());  // watching for guns to come
  auto* gun = &bench.plug(fixtures + "aimtrak.evemu", 3, 1);
  ASSERT_TRUE(wait_for(g, [&] { return g.views().size() == 1; }));
  bench.unplug(*gun);
  ASSERT_TRUE(wait_for(g, [&] { return g.views().empty(); }));
  // The gun returns under the same node number, so the reader must have forgotten the old one. The
  // replay below shows that it really reads the new one.
  gun = &bench.plug(fixtures + "aimtrak.evemu", 3, 1);
  ASSERT_TRUE(wait_for(g, [&] { return g.views().size() == 1; }));
  ASSERT_TRUE(GunBench::replay(*gun));
  ASSERT_TRUE(wait_for(g, [&] { return g.views()[0].button(BTN_LEFT); }));
}

TEST_F(Guns, dropped_events_are_replaced_by_the_devices_state) {
  auto& gun = bench.plug(fixtures + "aimtrak.evemu", 3, 1);
  LightGuns& g = open();
  // The kernel lost events; what it holds now is the right button down and
  // the gun at the left edge.
  gun.keys[BTN_RIGHT / 8] = u8(1u << (BTN_RIGHT % 8));
  // The device state is set before the events are sent, because the reader asks for it as soon as
  // it handles the loss.
  gun.values[ABS_X] = 0;
  gun.values[ABS_Y] = 16384;
  // What follows SYN_DROPPED up to the next SYN_REPORT is stale and must be thrown away. If it
  // were used, the middle button would be down and x would be about 0.92 instead of 0.
  ASSERT_TRUE(GunBench::send(gun, {event(EV_SYN, SYN_DROPPED, 0), event(EV_KEY, BTN_MIDDLE, 1),
                       event(EV_ABS, ABS_X, 30000), event(EV_SYN, SYN_REPORT, 0)}));
  ASSERT_TRUE(wait_for(g, [&] { return g.views()[0].button(BTN_RIGHT); }));
  EXPECT_FALSE(g.views()[0].button(BTN_MIDDLE));
  EXPECT_FLOAT_EQ(g.views()[0].x, 0.0f);
  EXPECT_NEAR(g.views()[0].y, 16384.0f / 32767.0f, 1e-6);
  // A button found down while the state is read back counts as pressed, just like one that arrived
  // as an event.
  EXPECT_EQ(g.take_last_pressed(0), BTN_RIGHT);
}

TEST_F(Guns, a_missing_device_folder_fails_the_open_and_names_it) {
  LightGuns::Options options;
  options.device_folder = bench.devices() + "/none";
  const std::string path = bench.devices() + "/../open.log";
  log::open_file(path);
  LightGuns g(options);
  EXPECT_FALSE(g.open());
  EXPECT_FALSE(g.running());
  g.close();
  // The log is closed before it is read back, so the warning is in the file by then.
  log::close_file();
  std::ifstream in(path);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  EXPECT_NE(text.find("[WARN ] light guns: cannot list " + options.device_folder +
                      ": No such file or directory; no light gun will be read\n"),
            std::string::npos)
      << text;
}

TEST_F(Guns, unreadable_devices_name_the_input_group_once) {
  bench.plug(fixtures + "aimtrak.evemu", 3, 1);
  bench.plug(fixtures + "aimtrak.evemu", 4, 2);
  for (const char* node : {"/event3", "/event4"}) ::chmod((bench.devices() + node).c_str(), 0);
  // The child gives up root below and must still be able to reach the folder; only the nodes
  // themselves are to be unreadable.
  fs::permissions(bench.devices() + "/..", fs::perms(0755));
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  // A child without root's rights: root opens any node.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child talks to the parent through stderr and its exit code: 3 if it could not drop its
  // rights, 4 if the open or the empty view list was not as expected. It leaves with _exit so that
  // no test cleanup runs twice.
  if (child == 0) {
    ::dup2(out[1], 2);
    // The group goes first, since after setuid the process no longer has the right to change it.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    LightGuns::Options options;
    options.device_folder = bench.devices();
    options.sysfs_root = bench.sysfs();
    options.ioctl = bench.ioctl();
    LightGuns g(options);
    const bool opened = g.open();
    g.snapshot();
    const bool none = g.views().empty();
    g.close();
    ::_exit(opened && none ? 0 : 4);
  }
  ::close(out[1]);
  std::string text;
  char buffer[512];
  // Ends when the child exits, as the parent has closed its own write end. Reading before waitpid
  // also keeps the child from blocking on a full pipe.
  for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(got));
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << text;
  const std::string line = "no permission to read";
  const size_t first = text.find(line);
  ASSERT_NE(first, std::string::npos) << text;
  EXPECT_NE(text.find("'input' group"), std::string::npos) << text;
  // Two devices are unreadable, but the advice must appear once, so a second match after the first
  // is a failure.
  EXPECT_EQ(text.find(line, first + 1), std::string::npos) << text;
}

TEST(GunMatching, configured_texts) {
  const std::vector<std::string> names = {"/dev/input/event5",
                                          "/dev/input/by-id/usb-Ultimarc_AimTrak-event-mouse"};
  struct Case {
    const char* gun1;
    const char* gun2;
    // 0 when the first setting names the device, 1 when the second does, and 2 when neither does.
    // If both match, the first wins; an empty setting matches nothing.
    int match;
  } cases[] = {
      {"", "", 2},
      {"EVENT5", "", 0},
      {"", "ultimarc_aimtrak", 1},
      {"aimtrak", "aimtrak", 0},
      {"\\\\?\\HID#VID_D209&PID_1601&MI_00#8&2a", "", 0},  // written on another system
      {"vid_d209", "", 2},                               // part of the ids only
      {"event6", "", 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(match_gun_device(c.gun1, c.gun2, names, "vid_d209&pid_1601"), c.match)
        << c.gun1 << " / " << c.gun2;
  }
}

// The same on devices the kernel makes, where this machine allows it.
class UinputGuns : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access("/dev/uinput", W_OK) != 0) GTEST_SKIP() << "/dev/uinput is not writable here";
    fd = ::open("/dev/uinput", O_WRONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    ::ioctl(fd, UI_SET_EVBIT, EV_KEY);
    ::ioctl(fd, UI_SET_EVBIT, EV_ABS);
    for (int key : {BTN_LEFT, BTN_RIGHT, BTN_1, BTN_2}) ::ioctl(fd, UI_SET_KEYBIT, key);
    for (int axis : {ABS_X, ABS_Y}) {
      ::ioctl(fd, UI_SET_ABSBIT, axis);
      uinput_abs_setup abs{};
      abs.code = u16(axis);
      // The minimum stays 0 from the empty initialiser, so a raw value of 8192 comes out as 8192 /
      // 32767, or about 0.25.
      abs.absinfo.maximum = 32767;
      ::ioctl(fd, UI_ABS_SETUP, &abs);
    }
    uinput_setup setup{};
    setup.id.bustype = BUS_USB;
    setup.id.vendor = 0xd209;
    setup.id.product = 0x1601;
    std::snprintf(setup.name, sizeof setup.name, "Tovrin Test Light Gun");
    ASSERT_EQ(::ioctl(fd, UI_DEV_SETUP, &setup), 0);
    ASSERT_EQ(::ioctl(fd, UI_DEV_CREATE), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // udev makes the node
    // Default options here, so the reader uses the real device folder and may also find guns that
    // belong to this machine.
    guns = std::make_unique<LightGuns>(LightGuns::Options{});
    ASSERT_TRUE(guns->open());
  }
  void TearDown() override {
    // The reader stops before its device is destroyed. TearDown also runs after a skipped SetUp,
    // when guns is empty and fd is still -1.
    guns.reset();
    if (fd >= 0) {
      ::ioctl(fd, UI_DEV_DESTROY);
      ::close(fd);
    }
  }
  void emit(const std::vector<input_event>& events) {
    for (const input_event& e : events) ASSERT_EQ(::write(fd, &e, sizeof e), ssize_t(sizeof e));
  }
  // Searches by product name because other guns may be attached, and gives null while the test's
  // device is not in the views.
  const GunView* ours() {
    for (const GunView& v : guns->views()) {
      if (v.product == "Tovrin Test Light Gun") return &v;
    }
    return nullptr;
  }
  int fd = -1;
  std::unique_ptr<LightGuns> guns;
};

TEST_F(UinputGuns, aim_and_a_short_press) {
  ASSERT_TRUE(wait_for(*guns, [&] { return ours() != nullptr; }));
  // Motion, press and release go out as three reports in a row, so the press may well be over
  // before a snapshot is taken and must still be seen once.
  emit({event(EV_ABS, ABS_X, 8192), event(EV_SYN, SYN_REPORT, 0), event(EV_KEY, BTN_LEFT, 1),
        event(EV_SYN, SYN_REPORT, 0), event(EV_KEY, BTN_LEFT, 0), event(EV_SYN, SYN_REPORT, 0)});
  ASSERT_TRUE(wait_for(*guns, [&] { return ours() && ours()->button(BTN_LEFT); }));
  EXPECT_NEAR(ours()->x, 0.25f, 0.001f);
  guns->snapshot();
  EXPECT_FALSE(ours()->button(BTN_LEFT));
}

TEST_F(UinputGuns, a_destroyed_device_leaves) {
  ASSERT_TRUE(wait_for(*guns, [&] { return ours() != nullptr; }));
  ::ioctl(fd, UI_DEV_DESTROY);
  ::close(fd);
  // Marks the device as already gone, so that TearDown does not destroy and close it a second
  // time.
  fd = -1;
  EXPECT_TRUE(wait_for(*guns, [&] { return ours() == nullptr; }));
}

}  // namespace
}  // namespace vrn::osd::testing
