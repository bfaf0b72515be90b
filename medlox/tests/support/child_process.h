// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <map>
#include <string>
#include <vector>

namespace test_support {

// A child program with its own environment changes and a pipe to its
// standard input and from its standard output. Closing stdin asks programs
// that wait on it to finish.
class ChildProcess {
public:
    ChildProcess(const std::string& program, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    void WriteLine(const std::string& line);
    // Reads one line of the child's output, without its '\n'. False at the end.
    bool ReadLine(std::string* line);
    // Reads the child's output to its end.
    std::string ReadAll();
    void CloseInput();
    // Closes stdin, waits, and returns the exit status (-1 when killed).
    int Wait();

private:
    int pid_ = -1;
    int to_child_ = -1;
    int from_child_ = -1;
    std::string pending_;
};

// Runs a program to its end; returns its exit status and fills `output`.
int RunProgram(const std::string& program, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env, std::string* output);

}  // namespace test_support
