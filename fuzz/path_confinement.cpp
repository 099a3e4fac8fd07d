// Paths and file names that come from the page or from a peer, against a
// real folder tree whose desktop folder holds links that lead out of it.
// A save through the command lands inside the desktop folder or is refused;
// a received file's name is made safe and the file lands directly in the
// desktop folder; nothing outside it ever changes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "bridge/call.hpp"
#include "core/panic.hpp"
#include "core/utf8_check.hpp"
#include "files/commands.hpp"
#include "files/received_name.hpp"
#include "files/unique_move.hpp"
#include "fuzz_check.hpp"

namespace quorvale {
namespace {

namespace fs = std::filesystem;
using fuzz::check;

const std::string kSaved = "\x01\x02\x03";
const std::string kReceived = "\x04\x05";

struct Tree {
  fs::path root;
  fs::path home;
  fs::path desktop;
  fs::path incoming;
  CommandTable table;
};

void abort_on_panic(const std::string& message, const std::string& location) {
  check(false, "a command panicked at " + location + ": " + message);
}

void write(const fs::path& file, const std::string& content) { std::ofstream(file, std::ios::binary) << content; }

std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The desktop folder with links inside and out, and folders beside it that
// share its name's prefix.
void lay_out(const Tree& tree) {
  fs::remove_all(tree.home);
  fs::create_directories(tree.desktop / "inside");
  fs::create_directories(tree.home / "outside");
  fs::create_directories(tree.home / "Desktop2");
  fs::create_directories(tree.incoming);
  write(tree.desktop / "notes.txt", "notes");
  write(tree.home / "outside" / "secret.txt", "secret");
  fs::create_directory_symlink("inside", tree.desktop / "link_in");
  fs::create_directory_symlink("../outside", tree.desktop / "link_out");
  fs::create_directory_symlink(tree.home / "outside", tree.desktop / "link_abs");
  fs::create_symlink("../outside/planted.txt", tree.desktop / "dangling.txt");
  fs::create_symlink("../outside/secret.txt", tree.desktop / "photo.jpg");
  fs::create_symlink("loop", tree.desktop / "loop");
}

Tree& tree() {
  static Tree* made = [] {
    auto* t = new Tree;
    char pattern[] = "/tmp/quorvale-fuzz-XXXXXX";
    check(mkdtemp(pattern) != nullptr, "a scratch folder is made");
    t->root = pattern;
    t->home = t->root / "home";
    t->desktop = t->home / "Desktop";
    t->incoming = t->root / "incoming";
    setenv("HOME", t->home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (t->root / "config").c_str(), 1);
    register_file_commands(t->table);
    std::atexit([] { fs::remove_all(tree().root); });
    return t;
  }();
  return *made;
}

// Files holding `content` anywhere under the root, and how many of them lie
// in the desktop folder (links are not followed: a file is where it is).
std::pair<int, int> count_files(const Tree& tree, const std::string& content) {
  int all = 0, in_desktop = 0;
  for (auto it = fs::recursive_directory_iterator(tree.root); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_symlink() || !it->is_regular_file() || read(it->path()) != content) continue;
    ++all;
    auto relative = it->path().lexically_relative(tree.desktop);
    if (!relative.empty() && *relative.begin() != "..") ++in_desktop;
  }
  return {all, in_desktop};
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

void check_safe_name(const std::string& name) {
  check(!name.empty() && name != "." && name != "..", "a safe name is a name");
  check(name.size() <= kMaxReceivedNameBytes, "a safe name is bounded");
  check(name.find_first_of("/\\") == std::string::npos, "a safe name has no separator");
  check(!contains(name, ".."), "a safe name has no parent step");
  check(name.front() != ' ' && name.back() != ' ', "a safe name has no space at either end");
  check(!utf8_error({reinterpret_cast<const std::uint8_t*>(name.data()), name.size()}), "a safe name is valid UTF-8");
  for (unsigned char byte : name) check(byte >= 0x20 && byte != 0x7F, "a safe name has no control character");
  // C1 controls, the Arabic letter mark and the direction marks and overrides, in UTF-8.
  for (std::string_view hidden : {"\xC2\x80", "\xC2\x8F", "\xC2\x9F", "\xD8\x9C", "\xE2\x80\x8E", "\xE2\x80\x8F",
                                  "\xE2\x80\xAA", "\xE2\x80\xAE", "\xE2\x81\xA6", "\xE2\x81\xA9"}) {
    check(!contains(name, hidden), "a safe name shows what it is");
  }
  const std::string numbered = numbered_name(name, kMaxNumberedNames);
  check(numbered.size() <= 255 && fs::path(numbered).filename() == numbered, "a numbered name is one short component");
}

}  // namespace
}  // namespace quorvale

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvale;
  Tree& t = tree();
  set_panic_recorder(&abort_on_panic);
  const std::string input(reinterpret_cast<const char*>(data), size);
  if (input.find('\0') != std::string::npos) return -1;  // no path or name the system takes holds one
  lay_out(t);

  // A save asked for by the page: paths are relative to the desktop folder
  // here, so every escape must come from "..", links or the name itself.
  StateRegistry state;
  const Json args{{"path", t.desktop.string() + "/" + input}, {"data", Json::binary_t({1, 2, 3})}};
  const bool saved = serve_call(t.table, state, "save_file", args).ok();
  const auto [saved_files, saved_inside] = count_files(t, kSaved);
  check(saved_files == saved_inside, "a save never lands outside the desktop folder");
  check(saved_files == (saved ? 1 : 0), "a save writes one file exactly when it succeeds");
  check(read(t.home / "outside" / "secret.txt") == "secret", "a save replaces nothing outside");

  // A file received from a peer under the name it offered.
  const std::string name = safe_received_name(input);
  check_safe_name(name);
  write(t.incoming / "transfer.part", kReceived);
  auto placed = move_to_unique_name(t.incoming / "transfer.part", fs::canonical(t.desktop), name);
  check(placed.ok(), "a received file finds a free name");
  check(read(t.desktop / *placed) == kReceived && !fs::is_symlink(t.desktop / *placed),
        "a received file lies directly in the desktop folder under the name returned");
  const auto [received_files, received_inside] = count_files(t, kReceived);
  check(received_files == 1 && received_inside == 1, "a received file lands once, inside the desktop folder");
  check(read(t.home / "outside" / "secret.txt") == "secret", "a received file replaces nothing outside");
  return 0;
}
