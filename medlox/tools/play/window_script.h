// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

// --window-script, a testing aid: steps the player window runs as if a
// user did them, separated by ';':
//   wait-position S   until the picture shown (the clock without video) is
//                     at S seconds or later
//   settle            until the pictures of the last seek are showing
//   sleep S           S seconds of wall time, playing on
//   key NAME          a key press: space, left, right, up, down, a, s, f, q,
//                     escape
//   size WxH          resizes the window, as a user dragging its border,
//                     and waits until it has that size
//   shot FILE         the window's picture as a BMP file
//   print             one status line on stdout

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct ScriptStep {
    enum Kind { kWaitPosition, kSettle, kSleep, kKey, kSize, kShot, kPrint };
    Kind kind;
    double seconds = 0;  // kWaitPosition, kSleep
    std::string text;    // kKey: the key's name; kShot: the file
    int width = 0;       // kSize
    int height = 0;
};

// Throws PlayError with kExitBadArgument naming the step at fault.
std::vector<ScriptStep> ParseWindowScript(const std::string& script);

// The keys `key` knows.
bool IsScriptKey(const std::string& name);

// The step as the user wrote it, for messages: "wait-position 1.5".
std::string StepText(const ScriptStep& step);

// The player window as its script sees it. `now` is SteadyTicks().
class ScriptTarget {
public:
    virtual ~ScriptTarget() = default;
    // The clock waits for the first samples, after opening or a seek.
    virtual bool prerolling() = 0;
    // Where the picture shown is (the clock without video), 100-ns counts.
    virtual int64_t DisplayPosition(int64_t now) = 0;
    // A picture of the current place is on screen (always, without video).
    virtual bool picture_shown() = 0;
    virtual bool quitting() = 0;
    // The key of that name (IsScriptKey), pressed.
    virtual void PressKey(const std::string& name) = 0;
    virtual void RequestSize(int width, int height) = 0;
    // Whether the window draws at that size now.
    virtual bool DrawsAt(int width, int height) = 0;
    virtual void SaveShot(const std::string& path) = 0;
    virtual void PrintStatus(int64_t now) = 0;
};

// Runs the steps of --window-script against the window, each as far as it
// can go on each turn of the window's loop.
class ScriptRunner {
public:
    // How long a step may take before the script fails.
    static constexpr int64_t kStepLimit = 300000000;  // 30 s

    explicit ScriptRunner(std::vector<ScriptStep> steps) : steps_(std::move(steps)) {}

    // Does the steps that are done at `now`, up to one that is not. Throws
    // PlayError (kExitUnexpected) for a step not done within kStepLimit.
    void Run(ScriptTarget& target, int64_t now);
    // Throws PlayError (kExitUnexpected) when steps are left over: the
    // source ended before them.
    void CheckAllDone() const;

private:
    std::vector<ScriptStep> steps_;
    size_t next_ = 0;
    std::optional<int64_t> step_began_;
    bool size_requested_ = false;
};
