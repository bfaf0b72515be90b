// SPDX-License-Identifier: LGPL-2.1-or-later
// Start-up of Telvane against a bare web view loading the same portal page:
// time from starting the process to its page's loadFinished, and the peak
// proportional set size of its whole process tree (the web engine runs in
// child processes). Runs both several times, alternating, in one run.
//
// Usage: telvane-bench-startup <telvane> <telvane-bench-bareview>
#include "telvane/DemoPortal.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Runs each program as a child process, reads its stdout until "loaded" appears and samples the
// memory of its process tree meanwhile. runOnce makes one such run and returns a Sample, in which
// a negative loadMs means that "loaded" was not seen. main serves the page from a DemoPortal in
// its own process, runs each program once without counting it, then takes seven pairs and compares
// the medians. The portal must be started before the command lines are built, because they contain
// its port.
struct Sample {
    double loadMs = -1;
    long peakPssKb = 0;
};

// Maps each process to its parent from /proc/<pid>/stat. Processes may end during the walk, so one
// whose line cannot be read is left out.
std::map<int, int> parentsOfAll() {
    std::map<int, int> parents;
    DIR* proc = opendir("/proc");
    if (!proc) return parents;
    while (const dirent* entry = readdir(proc)) {
        const int pid = std::atoi(entry->d_name);
        // atoi gives 0 for names such as "self" or "meminfo", which leaves the numbered folders of
        // the processes.
        if (pid <= 0) continue;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // The program's name stands in parentheses and may hold spaces and parentheses itself, so
        // the fields are read from after the last one: "12 (a) b) S 7" gives state S and parent 7.
        const size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        int parent = 0;
        rest >> state >> parent;
        parents[pid] = parent;
    }
    closedir(proc);
    return parents;
}

long treePssKb(int root) {
    const std::map<int, int> parents = parentsOfAll();
    std::vector<int> tree{root};
    // The map is in order of pid, but a child can have a lower pid than its parent once the
    // numbers wrap. With root 50, 70 under 50 and 60 under 70, the first pass adds 70, the second
    // 60, and the third adds nothing and ends the loop.
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, parent] : parents) {
            if (std::find(tree.begin(), tree.end(), parent) != tree.end() &&
                std::find(tree.begin(), tree.end(), pid) == tree.end()) {
                tree.push_back(pid);
                grew = true;
            }
        }
    }
    long total = 0;
    for (int pid : tree) {
        std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
        std::string line;
        while (std::getline(rollup, line)) {
            // The colon matters: lines such as "Pss_Anon:" hold parts of the same total.
            if (line.rfind("Pss:", 0) == 0) {
                total += std::atol(line.c_str() + 4);
                break;
            }
        }
    }
    return total;
}

// The clock starts before fork, so creating the process counts as start-up time. A run without
// "loaded" ends when the output does or after 60 seconds, and keeps loadMs at -1.
Sample runOnce(const std::vector<std::string>& command) {
    Sample sample;
    int out[2];
    if (pipe(out) != 0) return sample;
    const Clock::time_point start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        if (std::freopen("/dev/null", "w", stderr) == nullptr) _exit(127);
        std::vector<char*> argv;
        for (const std::string& part : command) argv.push_back(const_cast<char*>(part.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit does not flush the stdio buffers copied from the
        // parent, which would print their text twice.
        _exit(127);
    }
    // With the parent's own write end open, read could not report the end of the output after the
    // child has exited.
    close(out[1]);

    std::string output;
    bool done = false;
    while (!done && Clock::now() - start < std::chrono::seconds(60)) {
        pollfd fd{out[0], POLLIN, 0};
        // Waits at most 25 ms, so that the memory is sampled while the child prints nothing, too.
        if (poll(&fd, 1, 25) > 0) {
            char buffer[256];
            const ssize_t got = read(out[0], buffer, sizeof buffer);
            if (got <= 0)
                done = true;
            else
                output.append(buffer, static_cast<size_t>(got));
            // Searches all the output so far, because the word may arrive split over two reads.
            if (sample.loadMs < 0 && output.find("loaded\n") != std::string::npos)
                sample.loadMs =
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        }
        // Comes before the loop is ended, so that the peak includes a sample taken after the load.
        sample.peakPssKb = std::max(sample.peakPssKb, treePssKb(child));
        if (sample.loadMs >= 0) done = true;
    }
    close(out[0]);
    // The child may have exited by itself; its pid stays reserved until waitpid, so the signal
    // cannot reach another process.
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    return sample;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    // Of seven values this is index 3, the fourth smallest; of an even number it is the upper of
    // the middle two.
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: telvane-bench-startup <telvane> <telvane-bench-bareview>\n");
        return 2;
    }
    telvane::demo::DemoPortal portal;
    if (!portal.start()) return 1;
    char listDir[] = "/tmp/telvane-bench-XXXXXX";
    if (!mkdtemp(listDir)) return 1;
    const std::string listPath = std::string(listDir) + "/list.dat";
    std::ofstream(listPath) << telvane::demo::sampleChannelList();

    const std::string address = "http://" + portal.authority() + "/Home";
    const std::vector<std::string> shell = {
        argv[1],  "--host",       portal.authority(), "--list-file",
        listPath, "--no-restore", "--exit-after-load"};
    const std::vector<std::string> bare = {argv[2], address};

    const int rounds = 7;
    std::vector<double> shellMs, bareMs, shellKb, bareKb;
    runOnce(shell);  // warm the file cache for both
    runOnce(bare);
    // Taking turns spreads a slow spell of the machine over both programs.
    for (int round = 0; round < rounds; ++round) {
        const Sample a = runOnce(shell);
        const Sample b = runOnce(bare);
        if (a.loadMs < 0 || b.loadMs < 0) {
            std::fprintf(stderr, "a page did not load\n");
            return 1;
        }
        shellMs.push_back(a.loadMs);
        bareMs.push_back(b.loadMs);
        shellKb.push_back(static_cast<double>(a.peakPssKb));
        bareKb.push_back(static_cast<double>(b.peakPssKb));
    }
    std::remove(listPath.c_str());
    rmdir(listDir);

    const double timeRatio = median(shellMs) / median(bareMs);
    const double memoryRatio = median(shellKb) / median(bareKb);
    std::printf(
        "start to loadFinished, median of %d: telvane %.0f ms, bare view %.0f ms, ratio %.2f\n",
        rounds, median(shellMs), median(bareMs), timeRatio);
    std::printf(
        "peak PSS of the process tree, median of %d: telvane %.1f MiB, bare view %.1f MiB, ratio "
        "%.2f\n",
        rounds, median(shellKb) / 1024, median(bareKb) / 1024, memoryRatio);
    std::printf("target 1.10x: time %s, memory %s\n", timeRatio <= 1.10 ? "met" : "MISSED",
                memoryRatio <= 1.10 ? "met" : "MISSED");
    return 0;
}
