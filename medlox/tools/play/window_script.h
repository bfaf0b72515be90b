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

#include <string>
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
