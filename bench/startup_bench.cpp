// Start-up time and peak memory of the real window against a bare Qt window with the same nine
// widgets: each started ROUNDS times, interleaved, as fresh processes. Prints medians and ratios.
//
// Usage: startup_bench PELLINOR_PROBE BARE_PROBE [ROUNDS]   (default 30)
//        startup_bench --names NAME_A NAME_B PROBE_A PROBE_B [ROUNDS]
//   The second form compares two builds of the real window (this tree's and an earlier
//   revision's) and prints A/B ratios under those names.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Every field starts at -1, which no successful run reports, so a start that fails at any step
// comes back recognisable by a negative ms.
struct Start {
  double ms = -1;
  double kib = -1;
  double kibAfterLookup = -1;
};

// Runs one probe to its end and returns the figures it printed. The spawn time travels to the
// child in the environment, and the child's standard output comes back through a pipe.
Start startOnce(const char* probe) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Whole nanoseconds, as the probe parses an integer: 12 s and 345 ns give 12000000345. The probe
  // reads the same monotonic clock, so the two readings can be subtracted across processes.
  const std::string t0 = std::to_string(static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
  setenv("PELLINOR_BENCH_T0_NS", t0.c_str(), 1);
  int out[2];
  if (pipe(out) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid = 0;
  char* argv[] = {const_cast<char*>(probe), nullptr};
  const int rc = posix_spawn(&pid, probe, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its own write end before reading: while it stays open, a probe that exits
  // without printing would leave read() waiting forever instead of seeing end of file.
  close(out[1]);
  Start start;
  if (rc == 0) {
    char line[128] = {};
    // One read is enough for the single short line the probe flushes at once; the byte held back
    // keeps the text zero-terminated for sscanf.
    const ssize_t n = read(out[0], line, sizeof line - 1);
    if (n > 0) std::sscanf(line, "%lf %lf %lf", &start.ms, &start.kib, &start.kibAfterLookup);
    int status = 0;
    // Waiting for the exit reaps the child and keeps one start from overlapping the next.
    waitpid(pid, &status, 0);
  }
  close(out[0]);
  return start;
}

// Sorts its own copy, so the caller's samples keep their order. Needs at least one value; with an
// even count it takes the upper middle one, the 16th smallest of 30.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const char* nameA = nullptr;
  const char* nameB = nullptr;
  if (argc > 3 && std::string(argv[1]) == "--names") {
    nameA = argv[2];
    nameB = argv[3];
    // Shifts the arguments so that both forms read alike from here on: with "--names A B P Q 10",
    // argc drops from 7 to 4, argv[1] is P and argv[3] is 10.
    argv += 3;
    argc -= 3;
  }
  if (argc < 3) {
    std::fprintf(stderr, "usage: startup_bench [--names NAME_A NAME_B] PROBE_A PROBE_B [ROUNDS]\n");
    return 2;
  }
  // Set here, the platform is inherited by both probes; a value already in the environment wins.
  if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 30;
  startOnce(argv[1]);  // warm the page cache for both
  startOnce(argv[2]);
  std::vector<double> ours, bare, oursKib, bareKib, oursLookupKib;
  for (int i = 0; i < rounds; ++i) {
    // Even rounds start the first probe first, odd rounds the second, so neither gains from its
    // place in the pair; o and w then undo the swap.
    const bool oursFirst = i % 2 == 0;
    const Start a = startOnce(oursFirst ? argv[1] : argv[2]);
    const Start b = startOnce(oursFirst ? argv[2] : argv[1]);
    const Start& o = oursFirst ? a : b;
    const Start& w = oursFirst ? b : a;
    if (o.ms < 0 || w.ms < 0) {
      std::fprintf(stderr, "startup: a probe did not report\n");
      return 1;
    }
    ours.push_back(o.ms);
    bare.push_back(w.ms);
    oursKib.push_back(o.kib);
    oursLookupKib.push_back(o.kibAfterLookup);
    bareKib.push_back(w.kib);
  }
  std::printf("startup: %d starts each (platform %s)\n", rounds, getenv("QT_QPA_PLATFORM"));
  // With names given, the two ratios are printed without a target and the lookup figures are left
  // out.
  if (nameA) {
    std::printf("startup: time to window shown, median %.1f ms (%s) against %.1f ms (%s): ratio %s/%s %.3f\n",
                median(ours), nameA, median(bare), nameB, nameA, nameB, median(ours) / median(bare));
    std::printf("startup: peak resident memory, median %.0f KiB (%s) against %.0f KiB (%s): ratio %s/%s %.3f\n",
                median(oursKib), nameA, median(bareKib), nameB, nameA, nameB, median(oursKib) / median(bareKib));
    return 0;
  }
  std::printf("startup: time to window shown, median %.1f ms against bare Qt window %.1f ms: ratio %.2f (target at most 1.15)\n",
              median(ours), median(bare), median(ours) / median(bare));
  std::printf("startup: peak resident memory, median %.0f KiB against %.0f KiB: ratio %.2f (target at most 1.15)\n",
              median(oursKib), median(bareKib), median(oursKib) / median(bareKib));
  // The peak never falls within a process, so the second reading includes the first; the index's
  // cost is the difference of the two medians, not a median of differences.
  std::printf("startup: peak resident memory after the first MIB name lookup, median %.0f KiB: ratio %.2f to the bare "
              "window; the loaded index costs %.0f KiB (target at most 8192)\n",
              median(oursLookupKib), median(oursLookupKib) / median(bareKib), median(oursLookupKib) - median(oursKib));
  return 0;
}
