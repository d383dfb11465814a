// The velto console engine: velto script.imp [option value]..., or
// velto --changelog, or velto alone to be asked for the script path.
#include <cstdio>
#include <iostream>
#include <memory>
#include <new>
#include <string>

#include "app/application.hpp"
#include "app/changelog.hpp"
#include "app/run_failure.hpp"
#include "core/error.hpp"
#include "core/interrupt.hpp"
#include "core/warning.hpp"
#include "velto_version.hpp"

int main(int argc, char** argv) try {
  using velto::Application;
  // SIGINT and SIGTERM stop the chains; the run then removes its unfinished files.
  velto::interrupt::install();

  std::unique_ptr<Application> app;
  try {
    app = std::make_unique<Application>(argc, argv);
  } catch (const velto::error& e) {
    // A bad command line ends like any failure, but before the banner.
    std::printf("%s\n", e.what());
    std::fflush(stdout);
    velto::warning::buffer.flush(Application::fp, true, true);
    return 1;
  }
  app->setVersion(velto::version_text);

  int code = 0;
  if (argc < 2) {
    std::printf("Please provide a path to an input file:\n>>> ");
    std::fflush(stdout);
    std::string path;
    std::cin >> path;
    code = app->exec(path);
  } else if (std::string(argv[1]) == "--changelog") {
    code = velto::changelog::print();
  } else {
    code = app->exec(argv[1]);
  }
  app.reset();
  return code;
} catch (const std::bad_alloc&) {
  // Outside the script's run (the command line, or its failure report).
  std::printf("%s\n", velto::not_enough_memory);
  std::fflush(stdout);
  return 1;
}
