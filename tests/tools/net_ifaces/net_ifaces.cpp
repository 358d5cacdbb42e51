// Prints the host's IPv4 interfaces as the link settings page lists them,
// one per line: name, address, netmask and "loopback" or "-".
#include <cstdio>

#include "app/net/net.h"

int main() {
  for (const vrn::net::Ipv4Interface& item : vrn::net::list_ipv4_interfaces()) {
    std::printf("%s %s %s %s\n", item.name.c_str(), item.address.c_str(), item.netmask.c_str(),
                item.loopback ? "loopback" : "-");
  }
  return 0;
}
