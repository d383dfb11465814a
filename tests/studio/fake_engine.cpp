// A stand-in for the engine and the outside modelling program. It takes its
// first argument as the script and follows the script's lines that begin with
// "fake " (other lines are ignored, so a script may hold anything else too):
//   fake out TEXT / fake err TEXT   TEXT and a line feed on standard output / error
//   fake split-out / fake split-err "é" and a line feed in two writes, 200 ms apart
//   fake half-out TEXT / half-err TEXT  TEXT and the first byte of "é" in one write
//   fake rest-out / fake rest-err   the rest of "é" and a line feed
//   fake partial-out                the first byte of "é" alone, never completed
//   fake lines N                    N progress lines, each one write, at full speed;
//                                   then the steady clock's nanoseconds in <script>.last
//   fake report TEXT                TEXT as the whole output file
//   fake trace                      "labels.dat" and "burn1.csv" in the trace folder
//   fake sleep MS / fake wait       sleep MS milliseconds / until killed
//   fake hold                       until the test makes <script>.go (then removes it)
//   fake exit CODE                  end with CODE (the default end is 0)
// "\n" in TEXT stands for a line feed. Before anything else it writes its
// arguments, one a line, to <script>.args, its working folder to <script>.cwd
// and its process id to <script>.pid. The output file is the value after
// "--output", else the second argument.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

void writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

std::string unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
}

void sleepMs(long ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

/// Blocks until the test makes `script`.go, which it then removes: the test
/// decides when the run goes on, whatever the machine's speed.
void hold(const std::string& script) {
  const std::string go = script + ".go";
  while (!exists(go)) sleepMs(5);
  std::remove(go.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    writeAll(1, "ERROR: no script\n");
    return 1;
  }
  const std::vector<std::string> args(argv + 1, argv + argc);
  const std::string script = args[0];
  std::string output = args.size() > 1 ? args[1] : std::string();
  std::string traceFolder;
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "--output") output = args[i + 1];
    if (args[i] == "--traceplot") traceFolder = args[i + 1];
  }

  std::string recorded;
  for (const std::string& arg : args) recorded += arg + "\n";
  writeFile(script + ".args", recorded);
  char cwd[4096];
  writeFile(script + ".cwd", getcwd(cwd, sizeof cwd) ? cwd : "");
  writeFile(script + ".pid", std::to_string(getpid()));

  std::ifstream in(script);
  if (!in) {
    writeAll(1, "ERROR: Unable to open the script\n");
    return 1;
  }
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("fake ", 0) != 0) continue;
    const std::string rest = line.substr(5);
    const size_t blank = rest.find(' ');
    const std::string verb = rest.substr(0, blank);
    const std::string text = blank == std::string::npos ? "" : unescape(rest.substr(blank + 1));
    if (verb == "out") {
      writeAll(1, text + "\n");
    } else if (verb == "err") {
      writeAll(2, text + "\n");
    } else if (verb == "split-out" || verb == "split-err") {
      const int fd = verb == "split-out" ? 1 : 2;
      writeAll(fd, "\xC3");
      sleepMs(200);
      writeAll(fd, "\xA9\n");
    } else if (verb == "half-out" || verb == "half-err") {
      writeAll(verb == "half-out" ? 1 : 2, text + "\xC3");
    } else if (verb == "rest-out" || verb == "rest-err") {
      writeAll(verb == "rest-out" ? 1 : 2, "\xA9\n");
    } else if (verb == "partial-out") {
      writeAll(1, "\xC3");
    } else if (verb == "lines") {
      const long n = std::atol(text.c_str());
      char buffer[96];
      for (long i = 1; i <= n; ++i) {
        const int size = std::snprintf(buffer, sizeof buffer,
                                       "  Chain 1 completed iteration %ld on 12:00:00\n", i);
        writeAll(1, std::string(buffer, static_cast<size_t>(size)));
      }
      writeFile(script + ".last",
                std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count()));
    } else if (verb == "report") {
      writeFile(output, text);
    } else if (verb == "trace" && !traceFolder.empty()) {
      writeFile(traceFolder + "/labels.dat",
                "\"latent\" \"latent\" \"latent\" 0\n"
                "\"y\" \"Beta\" \"x\" 0\n");
      writeFile(traceFolder + "/burn1.csv", "1,0.5\n2,0.6\n");
    } else if (verb == "sleep") {
      sleepMs(std::atol(text.c_str()));
    } else if (verb == "hold") {
      hold(script);
    } else if (verb == "wait") {
      for (;;) sleepMs(1000);
    } else if (verb == "exit") {
      return std::atoi(text.c_str());
    }
  }
  return 0;
}
