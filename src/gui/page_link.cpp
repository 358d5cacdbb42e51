// Page 4: the cabinet link (this cabinet's address and port, the next
// cabinet in the ring, the link's live state, the host's interfaces) and
// the cabinet outputs.
#include <imgui.h>

#include "gui/gui.h"
#include "gui/page_rows.h"
#include "i18n/i18n.h"

namespace vrn::osd {
namespace {

using i18n::tr;

}  // namespace

// Stores what the Status section of page_link shows. page_link tests the flags in the order
// configured, board on, linked, so a later flag counts only when the earlier ones are true, and
// the two cabinet numbers are read only in the linked state.
void Gui::set_link_status(bool configured, bool board_on, bool linked, u32 cabinet, u32 cabinets) {
  m_link_active = configured;
  m_link_board_on = board_on;
  m_link_up = linked;
  m_link_cabinet = cabinet;
  m_link_cabinets = cabinets;
}

// Replaces the source that list_interfaces asks. An empty function brings back
// net::list_ipv4_interfaces.
void Gui::set_interface_query(std::function<std::vector<net::Ipv4Interface>()> query) {
  m_interface_query = std::move(query);
}

std::vector<net::Ipv4Interface> Gui::list_interfaces() const {
  return m_interface_query ? m_interface_query() : net::list_ipv4_interfaces();
}

// Takes the first interface, in list order, that is not loopback and has an address. Address and
// mask come from the same entry so that they belong together; when none qualifies, both settings
// keep their values. The fresh list also replaces m_interfaces, which the Status section draws
// later in the same frame.
void Gui::detect_local_address(Config& config) {
  m_interfaces = list_interfaces();
  for (const net::Ipv4Interface& item : m_interfaces) {
    if (item.loopback || item.address.empty()) continue;
    config.link_local_ip = item.address;
    config.link_subnet_mask = item.netmask;
    return;
  }
}

void Gui::page_link(Widgets& kit, Config& config) {
  // The interfaces are asked for when the page comes into view, not every
  // frame.
  const int frame = ImGui::GetFrameCount();
  // m_interfaces_frame is the last frame that drew the page. Drawn in frame 100, the page asks
  // nothing in 101, since 100 == 101 - 1; reopened in frame 200 it finds 100 != 199 and asks
  // again. The frame has to be stored after this test, not before it.
  if (m_interfaces_frame != frame - 1) m_interfaces = list_interfaces();
  m_interfaces_frame = frame;

  kit.begin_section(tr("Cabinet link"));
  kit.m_next_help = tr(
      "Race linked with other machines on the same LAN running the same title (Sega Rally, Daytona, Super GT 24h, Indy "
      "500, ...). Off keeps this cabinet standalone.");
  kit.switch_row(tr("Link cabinets over the network"), tr("Takes effect at the next game launch."),
                 &config.link_enabled, {});
  kit.paragraph(tr(
      "The comms board is a ring: each cabinet listens on its own address and sends to the next. For two machines, "
      "point each at the other. The master/slave role is chosen in the game's own test menu, not here."));
  kit.end_section();

  RowOptions linked;
  // Read after the switch row above, so flipping the switch enables or disables the rows below in
  // the same frame.
  linked.disabled = !config.link_enabled;
  kit.begin_section(tr("This cabinet"));
  {
    bool detect = false;
    kit.m_next_help = tr(
        "This machine's address on the cabinet LAN. Blank listens on every interface. Detect fills it from the primary "
        "network adapter.");
    kit.text_row(tr("Local IP"), nullptr, &config.link_local_ip, tr("every interface"), tr("Detect"), &detect, linked);
    // Done between the two rows, so the mask row below already shows the detected mask.
    if (detect) detect_local_address(config);
  }
  kit.text_row(tr("Subnet mask"), nullptr, &config.link_subnet_mask, nullptr, nullptr, nullptr, linked);
  // edit_u32 gives the control an int copy and writes it back only when number_row reports a
  // change, so edit_u32 leaves the stored value alone while nothing is edited.
  edit_u32(config.link_port,
           [&](int* v) { return kit.number_row(tr("Listen port"), nullptr, v, 1, 65535, 1, linked); });
  kit.m_next_help = tr(
      "Where this cabinet sits in the ring, from 0. For your own bookkeeping; the game negotiates the real link id from "
      "the ring.");
  edit_u32(config.link_cabinet_index,
           [&](int* v) { return kit.number_row(tr("Cabinet number"), nullptr, v, 0, 7, 1, linked); });
  kit.m_next_help = tr(
      "Model 3 only. How many frames late the other cabinets' data is read. Raise it if a race over Wi-Fi stutters; "
      "lower it on a wired LAN. Each frame shows the other cars 1/60 s later.");
  edit_u32(config.link_delay,
           [&](int* v) { return kit.number_row(tr("Link delay"), tr("In frames; Model 3."), v, 1, 30, 1, linked); });
  kit.end_section();

  kit.begin_section(tr("Next cabinet in the ring"));
  kit.m_next_help = tr(
      "The cabinet this one sends to. For two machines, the other machine's IP. Blank means this cabinet does not "
      "forward (the tail of a chain).");
  kit.text_row(tr("Next IP"), nullptr, &config.link_next_ip, tr("none"), nullptr, nullptr, linked);
  edit_u32(config.link_next_port,
           [&](int* v) { return kit.number_row(tr("Next port"), nullptr, v, 1, 65535, 1, linked); });
  kit.end_section();

  // The link of the running game: what the loop last wrote.
  kit.begin_section(tr("Status"));
  const Theme& theme = *kit.m_theme;
  // An inactive link has two texts: link_enabled may have been switched on after the game started,
  // and then the setting waits for the next launch.
  if (!m_link_active) {
    kit.status_row(config.link_enabled ? tr("Link configured; starts at the next game launch.")
                                       : tr("Standalone (no cabinet link)."),
                   theme.text_disabled);
  } else if (!m_link_board_on) {
    kit.status_row(tr("Waiting for the game to switch the link board on..."), theme.warning);
  } else if (m_link_up) {
    kit.status_row(i18n::format("Linked: cabinet %u of %u.", m_link_cabinet, m_link_cabinets).c_str(),
                   theme.positive);
  } else {
    kit.status_row(tr("Establishing the ring..."), theme.warning);
  }
  // Loopback entries are left out; unlike in detect_local_address, an entry without an address is
  // still listed.
  for (const net::Ipv4Interface& item : m_interfaces) {
    if (item.loopback) continue;
    RowOptions options;
    options.id = item.name.c_str();
    kit.value_row(item.name.c_str(), nullptr, (item.address + " / " + item.netmask).c_str(), options);
  }
  kit.end_section();

  kit.begin_section(tr("Cabinet outputs"));
  kit.m_next_help = tr(
      "Send lamps, gun recoil and drive-board output to cabinet-output tools, using their common network output "
      "protocol.");
  kit.switch_row(tr("Network outputs"), tr("Lamps and drive-board bytes, as cabinet-output tools expect them."),
                 &config.outputs_network, {});
  {
    RowOptions options;
    // The port keeps its value while the outputs are off; the row is just disabled.
    options.disabled = !config.outputs_network;
    edit_u32(config.outputs_network_port, [&](int* v) {
      return kit.number_row(tr("Port"), tr("The tools' usual port is 8000."), v, 1, 65535, 1, options);
    });
  }
  // The key keeps its name from the cabinet-output protocol it speaks; on
  // this host the messages travel between X11 windows.
  kit.m_next_help = tr(
      "The same outputs as window messages, for tools that listen that way. On this desktop they travel as X11 "
      "client messages between the programs' windows.");
  kit.switch_row(tr("Windows outputs"), nullptr, &config.outputs_windows, {});
  kit.end_section();
}

}  // namespace vrn::osd
