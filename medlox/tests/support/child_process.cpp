// SPDX-License-Identifier: LGPL-2.1-or-later
#include "child_process.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <utility>

namespace test_support {

// The program path is also passed as argv[0], and `env` is added on top of the inherited
// environment. A program that cannot be started causes no exception here: it shows up later as
// exit status 127 from Wait().
ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env) {
    int input[2];
    int output[2];
    if (pipe(input) != 0 || pipe(output) != 0) {
        throw std::runtime_error("pipe failed");
    }
    std::vector<std::string> argv_text{program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    pid_ = fork();
    if (pid_ < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
        // Standard error is not redirected, so the child's messages still go where the parent's
        // go.
        dup2(input[0], 0);
        dup2(output[1], 1);
        // The child must not keep its own copy of the write end input[1], or its standard input
        // would never reach its end after CloseInput().
        close(input[0]);
        close(input[1]);
        close(output[0]);
        close(output[1]);
        for (const auto& [name, value] : env) {
            setenv(name.c_str(), value.c_str(), 1);
        }
        // execv needs writable char pointers ending in a null. They point into `argv_text`, which
        // stays alive and unchanged until the exec.
        std::vector<char*> argv;
        for (auto& text : argv_text) {
            argv.push_back(text.data());
        }
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // With output[1] still open here, reads from the child would wait for ever instead of seeing
    // the end when it exits.
    close(input[0]);
    close(output[1]);
    to_child_ = input[1];
    from_child_ = output[0];
}

// Blocks until the child has exited, unless Wait() was already called and set `pid_` to -1.
ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        Wait();
    }
    if (from_child_ >= 0) {
        close(from_child_);
    }
}

void ChildProcess::WriteLine(const std::string& line) {
    std::string text = line + "\n";
    size_t done = 0;
    while (done < text.size()) {
        // A pipe may take just part of the text, so the loop goes on from the first byte not yet
        // written.
        ssize_t n = write(to_child_, text.data() + done, text.size() - done);
        if (n <= 0) {
            throw std::runtime_error("write to child failed");
        }
        done += static_cast<size_t>(n);
    }
}

// Reads arrive in arbitrary pieces, so bytes past the newline stay in `pending_`. After "ab\ncd"
// arrives, this call gives "ab" and the next one starts with "cd".
bool ChildProcess::ReadLine(std::string* line) {
    for (;;) {
        size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            *line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return true;
        }
        char buffer[256];
        ssize_t n = read(from_child_, buffer, sizeof buffer);
        // At the end of the output, a last line without a newline is still handed out once; the
        // call after it finds `pending_` empty and returns false.
        if (n <= 0) {
            *line = std::exchange(pending_, std::string());
            return !line->empty();
        }
        pending_.append(buffer, static_cast<size_t>(n));
    }
}

std::string ChildProcess::ReadAll() {
    // Starts with what ReadLine read ahead, so the two can be mixed without losing bytes.
    std::string text = std::exchange(pending_, std::string());
    char buffer[4096];
    ssize_t n;
    while ((n = read(from_child_, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

void ChildProcess::CloseInput() {
    if (to_child_ >= 0) {
        close(to_child_);
        // Marks the pipe as closed, so that a later call, such as the one in Wait(), does not
        // close a descriptor number that may be in use again.
        to_child_ = -1;
    }
}

int ChildProcess::Wait() {
    CloseInput();
    // A second call has no child to wait for and returns -1, the same value as for a killed child.
    if (pid_ <= 0) {
        return -1;
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int RunProgram(const std::string& program, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env, std::string* output) {
    ChildProcess child(program, args, env);
    child.CloseInput();
    // The output is read to its end before waiting: a child with more output than the pipe holds
    // would block in its write and never exit.
    std::string text = child.ReadAll();
    if (output != nullptr) {
        *output = text;
    }
    return child.Wait();
}

}  // namespace test_support
