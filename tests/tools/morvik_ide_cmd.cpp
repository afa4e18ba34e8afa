// `morvik-ide-cmd`: runs the desktop program's start-up on a data folder without a window and
// then one command, exactly as a page of the main window would call it. For tests and scripts;
// never installed.
//
//   morvik-ide-cmd [--data FOLDER] [--window LABEL] [--events] [--hold] COMMAND [ARGS_JSON | -]
//
// --data sets MORVIK_IDE_CONFIG (otherwise the environment's folders are used); ARGS_JSON defaults
// to {} and "-" reads it from standard input; --events writes every event the command sent to
// standard error, one "NAME PAYLOAD" line each; --hold keeps the program running after a
// command that went through, until its standard input ends (a test may kill it meanwhile). MORVIK_AUTOMATION_LIBRARY,
// as for the program under automation, names the file ({"address", "key"}) of an extension library served on this
// computer. The answer's JSON text goes to standard output (exit 0); an error sentence goes to standard error (exit 1).
// A start-up that fails exits 2, a misuse 64.

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "ide/app/headless.hpp"
#include "ide/extensions/library_start.hpp"

namespace {

// As the program does when it ends: nothing a command started outlives the tool.
void end_children() { morvik::ide::end_program_children(std::chrono::seconds(2)); }

int usage() {
  std::fprintf(stderr,
               "usage: morvik-ide-cmd [--data FOLDER] [--window LABEL] [--events] [--hold] COMMAND [ARGS_JSON | -]\n");
  return 64;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> rest;
  std::string window = "main";
  bool events = false;
  bool hold = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--data" && i + 1 < argc) {
      ::setenv("MORVIK_IDE_CONFIG", argv[++i], 1);
    } else if (arg == "--window" && i + 1 < argc) {
      window = argv[++i];
    } else if (arg == "--events") {
      events = true;
    } else if (arg == "--hold") {
      hold = true;
    } else if (arg.starts_with("--")) {
      return usage();
    } else {
      rest.push_back(arg);
    }
  }
  if (rest.empty() || rest.size() > 2) return usage();
  std::string args = rest.size() == 2 ? rest[1] : "{}";
  if (args == "-") args.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());

  morvik::ide::SetupEnvironment environment;
  if (const char* library = std::getenv("MORVIK_AUTOMATION_LIBRARY"); library && *library)
    environment.library = morvik::ide::library_settings_from_file(library);
  auto ide = morvik::ide::HeadlessIde::start(std::move(environment));
  if (!ide) {
    std::fprintf(stderr, "%s\n", ide.error().c_str());
    return 2;
  }
  if (window != "main") {
    morvik::ide::shell::WindowOptions viewer;
    viewer.label = window;
    (void)(*ide)->shell().create_window(viewer);
  }
  const auto answer = (*ide)->call(rest[0], args, window);
  if (events) {
    for (const auto& d : (*ide)->shell().delivered())
      if (!d.channel && d.window == window) std::fprintf(stderr, "%s %s\n", d.name.c_str(), d.payload_json.c_str());
  }
  if (!answer.ok) {
    std::fprintf(stderr, "%s\n", answer.text.c_str());
    end_children();
    return 1;
  }
  std::printf("%s\n", answer.text.c_str());
  if (hold) {
    std::fflush(stdout);
    for (int c = std::getchar(); c != EOF; c = std::getchar()) {
    }
  }
  end_children();
  return 0;
}
