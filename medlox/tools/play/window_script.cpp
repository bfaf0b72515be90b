// SPDX-License-Identifier: LGPL-2.1-or-later
#include "window_script.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "play_error.h"
#include "source.h"

namespace {

// Parses the text of a window script into steps and runs them against a ScriptTarget.
// ParseWindowScript checks the whole text first, so a mistake in the last step is found before the
// first one runs. ScriptRunner::Run is then called on every turn of the window's loop and never
// blocks: it does the steps that are done now, returns at the first that is not, and remembers its
// place in next_, step_began_ and size_requested_.
constexpr const char* kKeys[] = {"space", "left", "right", "up", "down",
                                 "a",     "s",    "f",     "q",  "escape"};

[[noreturn]] void BadStep(const std::string& step, const std::string& why) {
    throw PlayError(kExitBadArgument, "--window-script: '" + step + "': " + why + " (see --help)");
}

std::string Trimmed(const std::string& text) {
    size_t first = text.find_first_not_of(" \t\n");
    if (first == std::string::npos) {
        return "";
    }
    size_t last = text.find_last_not_of(" \t\n");
    return text.substr(first, last - first + 1);
}

// The whole text must be a number: "1.5" passes, "1.5s" does not. The upper limit of 1e6 s keeps
// the later conversion to 100-ns counts far inside 64 bits.
double StepSeconds(const std::string& step, const std::string& text) {
    char* stop = nullptr;
    double value = std::strtod(text.c_str(), &stop);
    if (text.empty() || *stop != '\0' || !std::isfinite(value) || value < 0 || value > 1e6) {
        BadStep(step, "expected seconds, got '" + text + "'");
    }
    return value;
}

// "WxH", each from 1 to 16384.
ScriptStep SizeStep(const std::string& step, const std::string& text) {
    ScriptStep size{ScriptStep::kSize, 0, "", 0, 0};
    size_t x = text.find('x');
    // Accepts text[from, to) only if all of it is one number in range. For "640x360" it sees 0 to
    // 3 and 4 to 7; "640x" fails because the second part is empty.
    auto whole = [&text](size_t from, size_t to, int* value) {
        auto [stop, error] = std::from_chars(text.data() + from, text.data() + to, *value);
        return from < to && error == std::errc() && stop == text.data() + to && *value >= 1 &&
               *value <= 16384;
    };
    if (x == std::string::npos || !whole(0, x, &size.width) ||
        !whole(x + 1, text.size(), &size.height)) {
        BadStep(step, "expected a size WxH, got '" + text + "'");
    }
    return size;
}

}  // namespace

// A name added to the list also needs its key code in ScriptKeyCode, which takes names it does not
// know by their first letter.
bool IsScriptKey(const std::string& name) {
    for (const char* key : kKeys) {
        if (name == key) {
            return true;
        }
    }
    return false;
}

std::vector<ScriptStep> ParseWindowScript(const std::string& script) {
    std::vector<ScriptStep> steps;
    std::stringstream parts(script);
    std::string part;
    while (std::getline(parts, part, ';')) {
        std::string step = Trimmed(part);
        // Empty parts are skipped, so a ';' at the end or two in a row do no harm.
        if (step.empty()) {
            continue;
        }
        size_t space = step.find_first_of(" \t");
        std::string verb = step.substr(0, space);
        // Everything after the first blank is the argument, so a file name may contain spaces,
        // though not a ';'.
        std::string argument = space == std::string::npos ? "" : Trimmed(step.substr(space));
        bool known = verb == "wait-position" || verb == "settle" || verb == "sleep" ||
                     verb == "key" || verb == "size" || verb == "shot" || verb == "print";
        if (!known) {
            BadStep(step, "unknown step '" + verb + "'");
        }
        bool wants_argument = verb != "settle" && verb != "print";
        // True in both bad cases: "key" without a value and "print x" with one.
        if (wants_argument == argument.empty()) {
            BadStep(step, wants_argument ? verb + " needs a value" : verb + " takes no value");
        }
        if (verb == "wait-position") {
            steps.push_back({ScriptStep::kWaitPosition, StepSeconds(step, argument), "", 0, 0});
        } else if (verb == "settle") {
            steps.push_back({ScriptStep::kSettle, 0, "", 0, 0});
        } else if (verb == "sleep") {
            steps.push_back({ScriptStep::kSleep, StepSeconds(step, argument), "", 0, 0});
        } else if (verb == "key") {
            if (!IsScriptKey(argument)) {
                BadStep(step, "no key '" + argument +
                                  "' (space, left, right, up, down, a, s, f, q or escape)");
            }
            steps.push_back({ScriptStep::kKey, 0, argument, 0, 0});
        } else if (verb == "size") {
            steps.push_back(SizeStep(step, argument));
        } else if (verb == "shot") {
            steps.push_back({ScriptStep::kShot, 0, argument, 0, 0});
        } else {
            steps.push_back({ScriptStep::kPrint, 0, "", 0, 0});
        }
    }
    return steps;
}

std::string StepText(const ScriptStep& step) {
    char seconds[32];
    // %g drops trailing zeros, so a step written as "sleep 1.50" reads "sleep 1.5" in messages.
    std::snprintf(seconds, sizeof seconds, "%g", step.seconds);
    switch (step.kind) {
        case ScriptStep::kWaitPosition:
            return std::string("wait-position ") + seconds;
        case ScriptStep::kSettle:
            return "settle";
        case ScriptStep::kSleep:
            return std::string("sleep ") + seconds;
        case ScriptStep::kKey:
            return "key " + step.text;
        case ScriptStep::kSize:
            return "size " + std::to_string(step.width) + "x" + std::to_string(step.height);
        case ScriptStep::kShot:
            return "shot " + step.text;
        default:
            return "print";
    }
}

// Several steps can finish in one call, all with the same now. A step that is not done is tried
// again from the top on the next call, so its case must bear repeating.
void ScriptRunner::Run(ScriptTarget& target, int64_t now) {
    while (next_ < steps_.size() && !target.quitting()) {
        const ScriptStep& step = steps_[next_];
        if (!step_began_) {
            // Set on the step's first try; both sleep and the time limit count from here.
            step_began_ = now;
        }
        bool done = true;
        switch (step.kind) {
            case ScriptStep::kWaitPosition:
                // While prerolling, the position is only the target of the seek, so without this
                // test the step could pass before anything plays. 1.5 s is compared as 15000000.
                done = !target.prerolling() &&
                       target.DisplayPosition(now) >= std::llround(step.seconds * kTicksPerSecond);
                break;
            case ScriptStep::kSettle:
                done = !target.prerolling() && target.picture_shown();
                break;
            case ScriptStep::kSleep:
                done = now - *step_began_ >= std::llround(step.seconds * kTicksPerSecond);
                break;
            case ScriptStep::kKey:
                // A seek sets prerolling before this returns, so a settle that follows waits for
                // the new place and does not pass on the old picture.
                target.PressKey(step.text);
                break;
            case ScriptStep::kSize:
                // Asked for once per step; later turns only check whether the size has been
                // reached.
                if (!size_requested_) {
                    target.RequestSize(step.width, step.height);
                    size_requested_ = true;
                }
                done = target.DrawsAt(step.width, step.height);
                break;
            case ScriptStep::kShot:
                target.SaveShot(step.text);
                break;
            case ScriptStep::kPrint:
                target.PrintStatus(now);
                break;
        }
        if (!done) {
            // The limit holds for each step by itself, not for the script as a whole.
            if (now - *step_began_ > kStepLimit) {
                throw PlayError(
                    kExitUnexpected,
                    "--window-script: '" + StepText(step) + "' not done within 30 s; " +
                        "the picture is at " +
                        std::to_string(static_cast<double>(target.DisplayPosition(now)) /
                                       kTicksPerSecond) +
                        " s");
            }
            return;
        }
        ++next_;
        // The next step starts with its own time and its own size request.
        step_began_.reset();
        size_requested_ = false;
    }
}

// Run stops at the first step that is not done, so the one named here is the earliest left over.
void ScriptRunner::CheckAllDone() const {
    if (next_ < steps_.size()) {
        throw PlayError(kExitUnexpected, "--window-script: the source ended before '" +
                                             StepText(steps_[next_]) + "'");
    }
}
