// The velto console engine. The script reader and the samplers are not built
// yet; until they are, the program only reports that it cannot run analyses.
#include <cstdio>

int main(int argc, char** argv) {
  (void)argv;
  std::printf("velto 0.1.0\n");
  if (argc > 1) {
    std::printf("ERROR: This build of velto cannot run analyses yet.\n");
    return 1;
  }
  return 0;
}
