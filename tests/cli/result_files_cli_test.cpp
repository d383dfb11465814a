// What the built engine leaves when a run is stopped by a signal, runs out of
// disk, is given a hard link of an input as a result path, or is refused:
// under a final name a whole file or none, the separate list naming only the
// files there, no temporary file, and the message naming what was not saved.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/input_file_fixture.hpp"
#include "cli/engine_run.hpp"

extern char** environ;

namespace velto {
namespace {

namespace fs = std::filesystem;
using testing_support::file_text;
using testing_support::run_engine;
using testing_support::shell_quoted;

/// `n` records of y on x; every fourth y is missing.
std::string records(int n) {
  std::ostringstream rows;
  for (int i = 0; i < n; ++i) {
    const double x = 0.5 * ((i * 7) % 9) - 2.0;
    rows << x << ' ';
    if (i % 4 == 1)
      rows << "-99";
    else
      rows << 1.0 + 0.8 * x + 0.3 * ((i * 5) % 7 - 3);
    rows << '\n';
  }
  return rows.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

/// The names in `folder`, sorted.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

/// True when `text` is `rows` whole lines of `fields` blank-separated fields.
bool whole_table(const std::string& text, std::size_t rows, std::size_t fields) {
  if (text.empty() || text.back() != '\n') return false;
  const std::vector<std::string> lines = lines_of(text);
  if (lines.size() != rows) return false;
  for (const std::string& line : lines) {
    std::istringstream in(line);
    std::size_t count = 0;
    for (std::string field; in >> field;) ++count;
    if (count != fields) return false;
  }
  return true;
}

/// The engine started in the background on `script` in `folder`.
class background_run {
 public:
  background_run(const fs::path& folder, const std::string& script) {
    const std::string command = "cd " + shell_quoted(folder.string()) + " && exec " +
                                shell_quoted(VELTO_BINARY) + " " + shell_quoted(script) +
                                " < /dev/null > stdout.txt 2> stderr.txt";
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    if (posix_spawn(&pid_, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
      pid_ = -1;
  }
  ~background_run() {
    if (pid_ > 0 && !done_) {
      ::kill(pid_, SIGKILL);
      wait();
    }
  }
  bool started() const { return pid_ > 0; }

  /// Waits until `event` holds or the engine has ended; false when it ended
  /// first. The outer limit only catches a hang.
  bool wait_for(const std::function<bool()>& event) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (std::chrono::steady_clock::now() < limit) {
      if (event()) return true;
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        done_ = true;
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  void signal(int number) { ::kill(pid_, number); }
  /// The exit code; -1 for an end by a signal or a crash.
  int wait() {
    if (!done_) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
      done_ = true;
      code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return code_;
  }

 private:
  pid_t pid_ = -1;
  bool done_ = false;
  int code_ = -1;
};

class ResultFilesCliTest : public testing_support::ScriptTest {
 protected:
  /// Every imputation file in `folder` is whole, the list names exactly
  /// those, and nothing else is there; returns how many there are.
  std::size_t check_separate_files(const fs::path& folder, std::size_t rows) {
    std::set<std::string> imputations;
    bool list = false;
    for (const std::string& name : names_in(folder)) {
      if (name == "implist.dat") {
        list = true;
        continue;
      }
      EXPECT_EQ(name.rfind("imp", 0), 0u) << "left behind: " << name;
      EXPECT_TRUE(whole_table(file_text(folder / name), rows, 2)) << name;
      imputations.insert(name);
    }
    if (list) {
      const std::vector<std::string> listed = lines_of(file_text(folder / "implist.dat"));
      EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), imputations);
      EXPECT_EQ(listed.size(), imputations.size());
    } else {
      EXPECT_TRUE(imputations.empty()) << "imputations without their list";
    }
    return imputations.size();
  }
};

TEST_F(ResultFilesCliTest, AStopDuringSamplingKeepsTheWholeImputationFilesAndListsOnlyThose) {
  for (int number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(number);
    // A folder of its own for each stop: nothing of the other run is there.
    const fs::path at_stop = folder / std::to_string(number);
    write(records(20), std::to_string(number) + "/d.dat");
    fs::create_directories(at_stop / "imp");
    // Long enough that the first imputations are saved well before the end.
    write("DATA: d.dat;\nVARIABLES: x y;\nMISSING: -99;\nMODEL: y ~ x;\nSEED: 5;\nBURN: 10;\n"
          "ITERATIONS: 400000;\nCHAINS: 2;\nNIMPS: 40;\n"
          "SAVE: separate = imp/imp*.dat; stacked = st.dat; iterations = it.dat;\n",
          std::to_string(number) + "/s.imp");
    const std::set<std::string> inputs = names_in(at_stop);
    background_run run(at_stop, "s.imp");
    ASSERT_TRUE(run.started());
    // The set-up's check that the folder takes the file makes an empty one
    // for a moment: the first imputation saved is the file with its records.
    ASSERT_TRUE(run.wait_for([&] {
      std::error_code ec;
      const auto size = fs::file_size(at_stop / "imp" / "imp1.dat", ec);
      return !ec && size > 0;
    }));
    run.signal(number);
    EXPECT_EQ(run.wait(), 1);
    const std::string out = file_text(at_stop / "stdout.txt");
    EXPECT_EQ(file_text(at_stop / "stderr.txt"), "");
    const std::size_t kept = check_separate_files(at_stop / "imp", 20);
    EXPECT_GE(kept, 1u);
    EXPECT_LT(kept, 40u);
    // The message names every file kept, the list last, and nothing else.
    const std::string head = "\nERROR: The run was interrupted.\n       Saved: ";
    const std::size_t at = out.find(head);
    ASSERT_NE(at, std::string::npos) << out;
    const std::size_t from = at + head.size();
    std::string saved = out.substr(from, out.find(".\n", from) - from);
    std::set<std::string> named;
    for (std::size_t comma; (comma = saved.find(", ")) != std::string::npos;
         saved = saved.substr(comma + 2))
      named.insert(saved.substr(0, comma));
    named.insert(saved);
    std::set<std::string> there;
    for (const std::string& name : names_in(at_stop / "imp")) there.insert("imp/" + name);
    EXPECT_EQ(named, there);
    EXPECT_EQ(saved, "imp/implist.dat");
    // The files of the whole run were never begun.
    std::set<std::string> left = names_in(at_stop);
    left.erase("stdout.txt");
    left.erase("stderr.txt");
    EXPECT_EQ(left, inputs);
  }
}

TEST_F(ResultFilesCliTest, AStopDuringTheFinalWritesLeavesOnlyWholeFiles) {
  // 400 imputations of 2,000 records: a stacked file of 800,000 lines.
  const std::string script =
      "DATA: d.dat;\nVARIABLES: x y;\nMISSING: -99;\nMODEL: y ~ x;\nSEED: 5;\nBURN: 10;\n"
      "ITERATIONS: 400;\nCHAINS: 2;\nNIMPS: 400;\n"
      "SAVE: stacked = st.dat; iterations = it.dat; estimates = e.dat;\n";
  const std::vector<std::string> results = {"st.dat", "it.dat", "e.dat"};
  // The same run to its end, for the bytes of every file.
  write(records(2000), "ref/d.dat");
  write(script, "ref/s.imp");
  ASSERT_EQ(run_engine(folder / "ref", {"s.imp"}).code, 0);
  write(records(2000), "d.dat");
  write(script, "s.imp");
  std::set<std::string> known = names_in(folder);
  known.insert({"stdout.txt", "stderr.txt"});
  known.insert(results.begin(), results.end());

  background_run run(folder, "s.imp");
  ASSERT_TRUE(run.started());
  // A name the run does not keep is a file being written.
  const bool caught = run.wait_for([&] {
    for (const std::string& name : names_in(folder))
      if (known.count(name) == 0) return true;
    return false;
  });
  if (caught) run.signal(SIGINT);
  const int code = run.wait();
  const std::string out = file_text(folder / "stdout.txt");
  EXPECT_EQ(file_text(folder / "stderr.txt"), "");
  for (const std::string& name : names_in(folder)) EXPECT_EQ(known.count(name), 1u) << name;
  std::string missing;
  for (const std::string& name : results) {
    if (fs::exists(folder / name))
      EXPECT_EQ(file_text(folder / name), file_text(folder / "ref" / name)) << name;
    else
      missing += name;
  }
  // A stop after the last file leaves a whole run.
  if (code == 0) {
    EXPECT_EQ(missing, "");
  } else {
    EXPECT_EQ(code, 1);
    EXPECT_NE(out.find("\nERROR: The run was interrupted.\n"), std::string::npos) << out;
  }
}

TEST_F(ResultFilesCliTest, AFullFileSystemLeavesNoPartOfAFailedFileAndNamesEachOne) {
  // A small file system of its own, mounted where the engine alone sees it.
  if (std::system("unshare -rm true > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "no private mount namespace here";
  write(records(2000), "d.dat");
  fs::create_directories(folder / "out");
  // Each imputation file takes about 50 kB: the first fits, the others do not.
  write("DATA: d.dat;\nVARIABLES: x y;\nMISSING: -99;\nMODEL: y ~ x;\nSEED: 5;\nBURN: 10;\n"
        "ITERATIONS: 40;\nCHAINS: 2;\nNIMPS: 4;\n"
        "SAVE: separate = out/imp*.dat; stacked = out/st.dat;\n",
        "s.imp");
  const std::string command =
      "cd " + shell_quoted(folder.string()) +
      " && unshare -rm sh -c 'mount -t tmpfs -o size=96k tmpfs out && " + shell_quoted(VELTO_BINARY) +
      " s.imp > stdout.txt 2> stderr.txt; echo $? > code.txt; ls -a out > listing.txt; "
      "for f in out/*; do [ -f \"$f\" ] && cp \"$f\" seen_$(basename \"$f\"); done; true'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(file_text(folder / "code.txt"), "1\n");
  EXPECT_EQ(file_text(folder / "stderr.txt"), "");
  const std::string out = file_text(folder / "stdout.txt");
  EXPECT_NE(out.find("ERROR: Unable to write the output file \"out/"), std::string::npos) << out;
  EXPECT_NE(out.find("No space left on device."), std::string::npos) << out;

  // Only whole files and the list of exactly those; every absent one named.
  std::set<std::string> present;
  for (const std::string& name : lines_of(file_text(folder / "listing.txt")))
    if (name != "." && name != "..") present.insert(name);
  std::set<std::string> imputations;
  for (int k = 1; k <= 4; ++k) {
    const std::string name = "imp" + std::to_string(k) + ".dat";
    if (present.count(name)) {
      EXPECT_TRUE(whole_table(file_text(folder / ("seen_" + name)), 2000, 2)) << name;
      imputations.insert(name);
    } else {
      EXPECT_NE(out.find("out/" + name), std::string::npos) << name << " not named\n" << out;
    }
    present.erase(name);
  }
  EXPECT_LT(imputations.size(), 4u);
  EXPECT_EQ(present.count("st.dat"), 0u);
  present.erase("implist.dat");
  EXPECT_EQ(present, std::set<std::string>()) << "left behind";
  if (fs::exists(folder / "seen_implist.dat")) {
    const std::vector<std::string> listed = lines_of(file_text(folder / "seen_implist.dat"));
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), imputations);
  } else {
    EXPECT_TRUE(imputations.empty() || out.find("out/implist.dat") != std::string::npos) << out;
  }
}

TEST_F(ResultFilesCliTest, AFailedWriteToADeviceIsNamedAndTheLinkKept) {
  write(records(20), "d.dat");
  fs::create_symlink("/dev/full", folder / "full.dat");
  write("DATA: d.dat;\nVARIABLES: x y;\nMISSING: -99;\nMODEL: y ~ x;\nSEED: 5;\nBURN: 10;\n"
        "ITERATIONS: 40;\nNIMPS: 2;\nSAVE: stacked = full.dat; estimates = e.dat;\n",
        "s.imp");
  const auto o = run_engine(folder, {"s.imp"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err, "");
  EXPECT_NE(o.out.find("ERROR: Unable to write the output file \"full.dat\".\n"
                       "       No space left on device.\n"
                       "       No result file was saved.\n"
                       "       Not saved: full.dat, e.dat.\n"),
            std::string::npos)
      << o.out;
  EXPECT_TRUE(fs::is_symlink(folder / "full.dat"));
  EXPECT_FALSE(fs::exists(folder / "e.dat"));
}

TEST_F(ResultFilesCliTest, AHardLinkOfAnInputIsRefusedAndTheInputKept) {
  struct row {
    std::string link;       ///< made a hard link of `input`
    std::string input;
    std::string save;       ///< SAVE statement naming the link, or ""
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<row> rows = {
      {"hard.dat", "d.dat", "SAVE: stacked = hard.dat;\n", {},
       "ERROR: The SAVE command (stacked) matches the DATA command."},
      {"sub/imp2.dat", "d.dat", "SAVE: separate = sub/imp*.dat;\n", {},
       "ERROR: The SAVE command (separate) matches the DATA command."},
      {"hard.imp", "s.imp", "SAVE: stacked = st.dat; estimates = hard.imp;\n", {},
       "ERROR: The SAVE command (estimates) matches the input script."},
      {"hard.out", "d.dat", "SAVE: stacked = st.dat;\n", {"--output", "hard.out"},
       "ERROR: The --output file matches the DATA command."},
  };
  const std::string data = records(20);
  for (const row& r : rows) {
    SCOPED_TRACE(r.link);
    write(data, "d.dat");
    const std::string script =
        "DATA: d.dat;\nVARIABLES: x y;\nMISSING: -99;\nMODEL: y ~ x;\nSEED: 5;\nBURN: 10;\n"
        "ITERATIONS: 40;\nNIMPS: 3;\n" + r.save;
    write(script, "s.imp");
    fs::create_directories((folder / r.link).parent_path());
    fs::create_hard_link(folder / r.input, folder / r.link);
    std::vector<std::string> args = {"s.imp"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    const auto o = run_engine(folder, args);
    EXPECT_EQ(o.code, 1);
    EXPECT_NE(o.out.find(r.message + "\n"), std::string::npos) << o.out;
    EXPECT_EQ(file_text(folder / "d.dat"), data);
    EXPECT_EQ(file_text(folder / "s.imp"), script);
    fs::remove(folder / r.link);
  }
}

TEST_F(ResultFilesCliTest, ARefusedOrFailedRunLeavesNoResultFile) {
  write(records(20), "d.dat");
  std::string unobserved;
  for (int i = 0; i < 20; ++i) unobserved += std::to_string(i % 5) + " -99\n";
  write(unobserved, "u.dat");
  const std::string run = "VARIABLES: x y;\nMISSING: -99;\nSEED: 5;\nBURN: 10;\nITERATIONS: 40;\n"
                          "NIMPS: 3;\nSAVE: separate = imp*.dat; stacked = st.dat;\nMODEL: y ~ x;\n";
  const std::vector<std::string> scripts = {
      // Refused by the validation once the paths have passed.
      "DATA: d.dat;\n" + run + "ORDINAL: x;\nBYGROUP: x;\n",
      // Refused once the data are read: nothing informs the model of y.
      "DATA: u.dat;\n" + run,
  };
  for (const std::string& script : scripts) {
    SCOPED_TRACE(script);
    write(script, "s.imp");
    std::set<std::string> before = names_in(folder);
    const auto o = run_engine(folder, {"s.imp"});
    before.erase("stdout.txt");
    before.erase("stderr.txt");
    EXPECT_EQ(o.code, 1) << o.out;
    EXPECT_NE(o.out.find("ERROR: "), std::string::npos) << o.out;
    std::set<std::string> after = names_in(folder);
    after.erase("stdout.txt");
    after.erase("stderr.txt");
    EXPECT_EQ(after, before);
  }
}

}  // namespace
}  // namespace velto
