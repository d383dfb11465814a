#include "app/application.hpp"

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "app/input_file.hpp"
#include "app/output_paths.hpp"
#include "app/run_failure.hpp"
#include "core/error.hpp"
#include "core/interrupt.hpp"
#include "core/output_file.hpp"
#include "core/letter_case.hpp"
#include "core/number_parse.hpp"
#include "core/variable_list.hpp"
#include "core/warning.hpp"
#include "evaluate/error.hpp"
#include "results/summary.hpp"
#include "sem/framework/error_tuning.hpp"

namespace velto {

namespace {

namespace fs = std::filesystem;

constexpr int banner_width = 75;

/// One row of the option table: its names, whether the comparison keeps case,
/// and what the value does.
struct option_row {
  std::vector<const char*> names;
  bool exact;
  std::function<void(const std::string&)> apply;

  bool matches(const std::string& name) const {
    for (const char* n : names)
      if (exact ? name == n : iequals(name, n)) return true;
    return false;
  }
};

/// A path option that overrides a statement of the script: queues its warning,
/// then stores the value.
option_row path_row(const char* name, std::string* target, const char* warning) {
  return {{name}, false, [target, warning](const std::string& value) {
            warning::buffer.push_back(warning);
            *target = value;
          }};
}

unsigned read_count(const std::string& value, const char* message) {
  try {
    return toUint(value.data(), value.data() + value.size());
  } catch (const error&) {
    throw error(message);
  }
}

/// The path made absolute against the current working directory, so that it
/// keeps its meaning after the script reader changes that directory.
std::string absolute_path(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::absolute(path, ec);
  return ec ? path : p.string();
}

bool same_file(const std::string& a, const std::string& b) {
  std::error_code ea, eb;
  if (fs::equivalent(a, b, ea) && !ea) return true;  // hard links too
  ea.clear();
  fs::path ca = fs::weakly_canonical(a, ea), cb = fs::weakly_canonical(b, eb);
  if (ea || eb) return fs::path(a).lexically_normal() == fs::path(b).lexically_normal();
  return ca == cb;
}

/// The `--output` file while it is written: under a temporary name until
/// the run has ended (see `finish_report`).
std::unique_ptr<output_file> report_file;

/// Completes the report file under its name and puts standard output back
/// as the report stream; false, with the message printed, when it could not
/// be written (it is then absent).
bool finish_report() {
  if (!report_file) return true;
  std::unique_ptr<output_file> file = std::move(report_file);
  Application::fp = stdout;
  try {
    file->close();
  } catch (const error& e) {
    std::printf("%s\n", e.what());
    std::fflush(stdout);
    return false;
  }
  return true;
}

std::string open_failure(const std::string& path) {
  return "ERROR: Unable to open output file\n        at " + path;
}

/// The message with every line cut to a readable length: messages echo the
/// user's names, tokens and statements, which can be any length.
std::string readable(const std::string& message) {
  constexpr std::size_t longest = 240;
  std::string out;
  std::size_t start = 0;
  while (start <= message.size()) {
    std::size_t end = message.find('\n', start);
    if (end == std::string::npos) end = message.size();
    std::size_t cut = end;
    if (end - start > longest) {
      cut = start + longest;
      // Not inside a multi-byte character.
      while (cut > start && (static_cast<unsigned char>(message[cut]) & 0xC0) == 0x80) --cut;
    }
    out.append(message, start, cut - start);
    if (cut != end) out += " ...";
    if (end == message.size()) break;
    out += '\n';
    start = end + 1;
  }
  return out;
}

}  // namespace

/// Prints the message of the exception in flight on `out`, by the
/// first clause that matches its type. Call only inside a handler. Anything
/// that is no standard exception propagates.
void print_failure(FILE* out) {
  try {
    throw;
  } catch (const error_debug& e) {
    std::fprintf(out, "DEBUG ERROR: Please contact Velto Support. Error message:\n");
    std::fprintf(out, "             %s\n", e.what());
  } catch (const evaluate::error_debug& e) {
    std::fprintf(out, "DEBUG ERROR: Please contact Velto Support. Error message:\n");
    std::fprintf(out, "             %s\n", e.what());
  } catch (const error_ess&) {
    std::fprintf(out, "ERROR: The ESS sampler was unable to start.\n");
    std::fprintf(out, "       Change to Metropolis sampling step with:\n");
    std::fprintf(out, "       \"DEBUG: metropolis_sampler;\"\n");
  } catch (const sem::error_tuning& e) {
    std::fprintf(out, "ERROR: The Metropolis-Hastings sampler was unable to tune.\n");
    std::fprintf(out, "       The first half of the burn-in iterations are used for tuning.\n");
    std::fprintf(out, "       Increase the burn-in iterations and rerun.\n");
    std::fprintf(out, "  Acceptance rate diagnostic information:\n");
    std::fprintf(out, "%s\n", e.what());
  } catch (const error& e) {
    std::fprintf(out, "%s\n", readable(e.what()).c_str());
  } catch (const std::bad_alloc&) {
    std::fprintf(out, "%s\n", not_enough_memory);
  } catch (const std::length_error&) {
    // A size no allocation can serve: the same shortage, asked for at once.
    std::fprintf(out, "%s\n", not_enough_memory);
  } catch (const std::runtime_error&) {
    std::fprintf(out, "ERROR: A matrix is numerically not positive definite.\n");
    std::fprintf(out, "       Either:\n");
    std::fprintf(out, "              (1) Try another seed.\n");
    std::fprintf(out, "              (2) Specify fewer random effects.\n");
    std::fprintf(out, "              (3) Specify fewer variables in model.\n");
  } catch (const std::exception& e) {
    std::fprintf(out, "%s\n", e.what());
  }
}

Application::Application(int argc, const char* const* argv) {
  const std::vector<option_row> table = {
      {{"-o", "--outfile"}, false,
       [](const std::string& value) {
         warning::buffer.push_back("WARNING: Overriding OUTFILE command in input.");
         if (value.find('*') != std::string::npos)
           InputFile::impPathSeparate = value;
         else
           InputFile::impPathStacked = value;
       }},
      path_row("--stacked", &InputFile::impPathStacked,
               "WARNING: Overriding 'stacked' in SAVE command in input."),
      path_row("--stacked0", &InputFile::impPathStacked0,
               "WARNING: Overriding 'stacked0' in SAVE command in input."),
      path_row("--dataset", &InputFile::impPathDataSet,
               "WARNING: Overriding 'dataset' in SAVE command in input."),
      path_row("--separate", &InputFile::impPathSeparate,
               "WARNING: Overriding 'separate' in SAVE command in input."),
      path_row("--iterations", &InputFile::iterationsPath,
               "WARNING: Overriding 'iterations' in SAVE command in input."),
      path_row("--estimates", &InputFile::estimatesPath,
               "WARNING: Overriding 'estimates' in SAVE command in input."),
      path_row("--psr", &InputFile::psrPath, "WARNING: Overriding 'psr' in SAVE command in input."),
      path_row("--burn", &InputFile::burnPath,
               "WARNING: Overriding 'burn' in SAVE command in input."),
      path_row("--waldtest", &InputFile::waldtestPath,
               "WARNING: Overriding 'waldtest' in SAVE command in input."),
      path_row("--correlations", &InputFile::corrsPath,
               "WARNING: Overriding 'correlations' in SAVE command in input."),
      {{"-s", "--seed"}, false,
       [](const std::string& value) {
         warning::buffer.push_back("WARNING: Overriding SEED command in input.");
         // All 32 bits are kept: 4294967295 reads back as -1, "no seed".
         InputFile::globalSeed = static_cast<std::int32_t>(
             read_count(value, "ERROR: SEED is not a positive integer."));
       }},
      {{"-d", "--data"}, false,
       [](const std::string& value) {
         warning::buffer.push_back("WARNING: Overriding DATA command in input.");
         InputFile::dataPath = value;
       }},
      {{"--traceplot"}, true, [](const std::string& value) { traceplotPath = value; }},
      {{"--output"}, true,
       [this](const std::string& value) {
         // Opened only once the script has been read (see exec).
         output = absolute_path(value);
         InputFile::reportPath = *output;  // the validation keeps it off the inputs
         print_iterations = false;
       }},
      {{"--truncate"}, true,
       [](const std::string& value) {
         const char* const message = "ERROR: Variable Truncation length is not a positive integer.";
         VariableList::truncate = read_count(value, message);
         if (VariableList::truncate == 0) throw error(message);
       }},
      {{"-c", "--col"}, false, [](const std::string& value) { Summary::add_column(value); }},
  };

  for (int i = 2; i < argc; i += 2) {
    const std::string name = argv[i];
    const option_row* row = nullptr;
    for (const auto& r : table) {
      if (r.matches(name)) {
        row = &r;
        break;
      }
    }
    if (row == nullptr) throw error("ERROR: Invalid command line argument: '" + name + "'");
    if (i + 1 >= argc) throw error("ERROR: Command line argument '" + name + "' has no value.");
    row->apply(argv[i + 1]);
  }
}

Application::~Application() {
  std::fflush(fp);
  // A report not completed by `exec` is removed with its temporary file.
  if (report_file) {
    report_file.reset();
    fp = stdout;
  }
}

void Application::printBanner(FILE* out) const {
  const std::string rule(banner_width, '-');
  const int width = version.size() < std::size_t(banner_width)
                        ? int((banner_width - version.size()) / 2)
                        : 0;
  std::fprintf(out, "\n%s\n\n", rule.c_str());
  std::fprintf(out, "%35s%s", "", "Velto");
  std::fprintf(out, "\n%*s%s\n", width, "", version.c_str());
  std::fprintf(out, "\n");
  for (const char* line : {"Bayesian analysis and imputation of incomplete data",
                           "with up to three levels of nested clustering"})
    std::fprintf(out, "%*s%s\n", int((banner_width - std::strlen(line)) / 2), "", line);
  std::fprintf(out, "\n%s\n\n", rule.c_str());
  std::fflush(out);
}

void Application::openReport(const std::string& script) const {
  if (same_file(*output, script)) throw error("ERROR: The --output file matches the input script.");
  try {
    report_file = std::make_unique<output_file>(*output, true);
  } catch (const error&) {
    throw error(open_failure(*output));
  }
  fp = report_file->get();
  printBanner(fp);
}

void Application::road(InputFile& script) const {
  // The separate list comes last, naming only the files that were saved,
  // whatever ended the run.
  try {
    if (script.groupVariable.empty())
      run(script);
    else
      runGroup(script);
    interrupt::check();
  } catch (...) {
    try {
      write_separate_list(script, false);
    } catch (const error&) {
      // Named among the files not saved; the first failure is the one told.
    }
    throw;
  }
  write_separate_list(script, true);
}

int Application::exec(const std::string& path) const {
  // The script reader changes the working directory; fix the script's place
  // first, so that the report file can be compared with it.
  const std::string script = absolute_path(path);
  result_files::clear();
  // The report file is created only once the script is known to survive it.
  enum class report { standard, pending, tried } state =
      output ? report::pending : report::standard;
  if (state == report::standard) printBanner(fp);

  try {
    InputFile input(path);
    if (state == report::pending) {
      state = report::tried;
      openReport(script);
    }
    // A script that only generates a data set runs no analysis to describe.
    const bool simulateOnly = !input.simulateStatements.empty() &&
                              input.modelStatements.empty() && input.fcsNames.empty();
    if (simulateOnly) {
      // Generated, summarised and saved by the data acquisition; nothing is estimated.
      input.data();
    } else {
      input.printOptions();
      road(input);
    }
  } catch (const group_failure& e) {
    // Each failed group was reported and the warnings printed: only the
    // closing message remains; the report holds it too, and is completed.
    std::printf("%s\n", e.what());
    std::fflush(stdout);
    finish_report();
    return 1;
  } catch (...) {
    print_failure(stdout);
    // What the run leaves: the files completed and those removed again.
    std::string account = result_files::account();
    if (account.empty() && interrupt::requested()) account = "       No result file was saved.";
    if (!account.empty()) std::printf("%s\n", account.c_str());
    std::fflush(stdout);
    // The validation takes the report path away when it refused the file.
    if (state == report::pending && InputFile::reportPath == *output && !same_file(*output, script)) {
      // Reading failed first: the report still gets its banner and warnings.
      try {
        openReport(script);
      } catch (const error& e) {
        std::printf("%s\n", e.what());
        std::fflush(stdout);
      }
    }
    warning::buffer.flush(fp, true, true);
    std::fflush(fp);
    finish_report();
    return 1;
  }
  return finish_report() ? 0 : 1;
}

}  // namespace velto
