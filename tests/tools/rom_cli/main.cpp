// A stand-in for the program's start-up as far as the ROM code goes, so the
// end-to-end checks can drive the listing, dump and load paths the way main
// calls them, plus an archive listing for cross-checks against unzip and 7z.
//
//   rom_cli --list-games
//   rom_cli --dump-roms DIR ROM [--game NAME]
//   rom_cli --load ROM [--game NAME]        (prints the user texts on failure)
//   rom_cli --list-archive ARCHIVE          (name, size, crc32 per entry)
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/log.h"
#include "rom/archive_index.h"
#include "rom/commands.h"
#include "rom/game_db.h"
#include "rom/rom_loader.h"

namespace {

int usage() {
  std::fputs("usage: rom_cli --list-games | --dump-roms DIR ROM [--game NAME] | "
             "--load ROM [--game NAME] | --list-archive ARCHIVE\n",
             stderr);
  return 1;
}

bool read_database(std::vector<vrn::rom::GameSpec>& games) {
  const auto path = vrn::rom::find_games_xml();
  return path && vrn::rom::load_games(games, *path);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string game;
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "--game") {
      game = args[i + 1];
      args.erase(args.begin() + long(i), args.begin() + long(i) + 2);
      break;
    }
  }
  vrn::log::set_level(vrn::log::warn);
  if (args.size() == 1 && args[0] == "--list-games") {
    const vrn::rom::CommandResult r = vrn::rom::list_games_report();
    std::fputs(r.text.c_str(), stdout);
    return r.exit_code;
  }
  if (args.size() == 3 && args[0] == "--dump-roms") {
    std::vector<vrn::rom::GameSpec> games;
    if (!read_database(games)) return 1;
    return vrn::rom::dump_roms(games, args[2], game, args[1]);
  }
  if (args.size() == 2 && args[0] == "--load") {
    std::vector<vrn::rom::GameSpec> games;
    if (!read_database(games)) return 1;
    vrn::rom::LoadError error;
    const auto loaded = vrn::rom::load_rom_set(games, args[1], game, &error);
    if (loaded) {
      std::printf("loaded %s\n", loaded->spec.name.c_str());
      for (const std::string& name : loaded->roms.region_names())
        std::printf("region %s %zu\n", name.c_str(), loaded->roms.region(name).size());
      return 0;
    }
    std::printf("set: %s\nmessage: %s\n", error.set.c_str(), error.message.c_str());
    for (const std::string& line : error.missing) std::printf("missing: %s\n", line.c_str());
    return 1;
  }
  if (args.size() == 2 && args[0] == "--list-archive") {
    vrn::rom::ArchiveIndex index;
    if (!index.add_archive(args[1])) return 1;
    for (const vrn::rom::ArchiveEntry* e : index.entries())
      std::printf("%s\t%llu\t%08x\n", e->name.c_str(), static_cast<unsigned long long>(e->size),
                  e->crc32);
    return 0;
  }
  return usage();
}
