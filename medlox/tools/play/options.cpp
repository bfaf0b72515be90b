// SPDX-License-Identifier: LGPL-2.1-or-later
#include "options.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "play_error.h"

namespace {

// Turns the command line into an Options value, or throws a PlayError with kExitBadArgument at the
// first mistake. ParseOptions walks the arguments once and hands each value to a small parser that
// checks its form and range. Rules between options wait for CheckCombinations after the loop,
// because options may come in any order. An empty string or list in Options stands for an option
// that was not given, which is why empty paths and scripts are refused on the way in.
struct OutputTypeEntry {
    const char* name;
    VideoOutputType type;
};

// Read in both directions: ParseOutputType goes from name to type, OutputTypeName from type to
// name. A new entry also needs its name in the error text of ParseOutputType and in UsageText, and
// a place in IsRgbOutput if it is RGB.
constexpr OutputTypeEntry kOutputTypes[] = {
    {"yv12", VIDEO_OUTPUT_YV12},     {"nv12", VIDEO_OUTPUT_NV12},     {"yuy2", VIDEO_OUTPUT_YUY2},
    {"uyvy", VIDEO_OUTPUT_UYVY},     {"rgb32", VIDEO_OUTPUT_RGB32},   {"rgb24", VIDEO_OUTPUT_RGB24},
    {"rgb565", VIDEO_OUTPUT_RGB565}, {"rgb555", VIDEO_OUTPUT_RGB555},
};

struct AdjustEntry {
    const char* name;
    int32_t type;
};

constexpr AdjustEntry kAdjustments[] = {
    {"brightness", ADJUST_BRIGHTNESS},
    {"contrast", ADJUST_CONTRAST},
    {"saturation", ADJUST_SATURATION},
    {"hue", ADJUST_HUE},
};

// Never returns, so callers need no return after it and ParseOutputType may end with this call.
[[noreturn]] void BadArgument(const std::string& message) {
    throw PlayError(kExitBadArgument, message + " (see --help)");
}

// `min` and `max` are both allowed values. `option` is used only to word the error, so callers may
// pass a longer label such as "--size width".
int64_t ParseInteger(const std::string& option, const std::string& text, int64_t min, int64_t max) {
    int64_t value = 0;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    // from_chars skips no spaces and takes no plus sign, and it reports overflow through `error`.
    // It stops at the first character that does not fit, so "12x" leaves `stop` before `end` and
    // is refused rather than read as 12.
    if (text.empty() || error != std::errc() || stop != end || value < min || value > max) {
        // A `max` of the largest int64_t means no upper limit, so the message gives just the lower
        // one: "of at least 1" for --frames, but "from 0 to 16" for --threads.
        std::string range = max == std::numeric_limits<int64_t>::max()
                                ? "of at least " + std::to_string(min)
                                : "from " + std::to_string(min) + " to " + std::to_string(max);
        BadArgument(option + ": expected a whole number " + range + ", got '" + text + "'");
    }
    return value;
}

double ParseSeconds(const std::string& option, const std::string& text) {
    char* stop = nullptr;
    double value = std::strtod(text.c_str(), &stop);
    // At most 10^11 s, so the 100-ns count fits comfortably in 64 bits.
    if (text.empty() || *stop != '\0' || !std::isfinite(value) || value < 0 || value > 1e11) {
        BadArgument(option + ": expected seconds (0 or more), got '" + text + "'");
    }
    return value;
}

VideoOutputType ParseOutputType(const std::string& text) {
    for (const auto& entry : kOutputTypes) {
        if (text == entry.name) {
            return entry.type;
        }
    }
    BadArgument("--output-type: unknown type '" + text +
                "' (yv12, nv12, yuy2, uyvy, rgb32, rgb24, rgb565 or rgb555)");
}

void ParseSize(const std::string& text, Options& options) {
    // Splits at the first 'x': "640x480" gives 640 and 480. In "640x480x2" the height text is
    // "480x2", which ParseInteger refuses, as it does the empty text left by "640x".
    size_t x = text.find('x');
    if (x == std::string::npos) {
        BadArgument("--size: expected WxH, got '" + text + "'");
    }
    options.width = static_cast<int32_t>(ParseInteger("--size width", text.substr(0, x), 2, 16384));
    options.height =
        static_cast<int32_t>(ParseInteger("--size height", text.substr(x + 1), 2, 16384));
}

// brightness=N,contrast=N,saturation=N,hue=N, any subset, in any order.
void ParseAdjustments(const std::string& text, Options& options) {
    size_t start = 0;
    // The test is <= so that an empty item is still looked at. After "hue=5," `start` equals the
    // size, the item is empty and the trailing comma is reported; an empty list fails the same
    // way.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        std::string item =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        size_t equals = item.find('=');
        std::string name = item.substr(0, equals);
        const AdjustEntry* found = nullptr;
        for (const auto& entry : kAdjustments) {
            if (name == entry.name) {
                found = &entry;
            }
        }
        // Has to come before the value is read: `found` is dereferenced below, and without an '='
        // the sum equals + 1 would wrap to 0 and take the whole item as the value.
        if (equals == std::string::npos || found == nullptr) {
            BadArgument(
                "--adjust: expected brightness=N, contrast=N, saturation=N or hue=N, got '" + item +
                "'");
        }
        auto value = static_cast<int32_t>(
            ParseInteger("--adjust " + name, item.substr(equals + 1), -100, 100));
        // Appended, not replaced: a name given twice, or a second --adjust, leaves both entries in
        // the order they were typed.
        options.adjustments.push_back({found->type, value});
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
}

// Options that need each other, once all are read.
void CheckCombinations(Options& options, bool output_type_given) {
    // Lets --help work alone or beside an incomplete command line; the values themselves have
    // already been checked by then.
    if (options.help) {
        return;
    }
    if (options.source.empty()) {
        BadArgument("no FILE-OR-URL given");
    }
    if (!options.png_folder.empty()) {
        // Changes the default only when no type was typed; an explicit yv12 is refused instead.
        // This must run before the --y4m check below, which judges the final type. So --png with
        // --y4m always fails: without a type it becomes rgb32, which --y4m refuses.
        if (!output_type_given) {
            options.output_type = VIDEO_OUTPUT_RGB32;
        } else if (!IsRgbOutput(options.output_type)) {
            BadArgument("--png needs an RGB output type (rgb32, rgb24, rgb565 or rgb555), not " +
                        std::string(OutputTypeName(options.output_type)));
        }
    }
    if (options.window) {
        // Names the first clashing option in this fixed order, not the order typed. A
        // `max_video_samples` of 0 means --frames was not given, as the parser takes nothing below
        // 1.
        const char* file_option = options.info                    ? "--info"
                                  : !options.wav_path.empty()     ? "--wav"
                                  : !options.y4m_path.empty()     ? "--y4m"
                                  : !options.png_folder.empty()   ? "--png"
                                  : options.bench                 ? "--bench"
                                  : options.max_video_samples > 0 ? "--frames"
                                                                  : nullptr;
        if (file_option != nullptr) {
            BadArgument(std::string("--window plays the source in a window; it does not go with ") +
                        file_option);
        }
    } else if (!options.window_script.empty() || !options.window_log.empty()) {
        BadArgument(std::string(options.window_log.empty() ? "--window-script" : "--window-log") +
                    " goes with --window");
    }
    if (!options.y4m_path.empty() && options.output_type != VIDEO_OUTPUT_YV12) {
        BadArgument("--y4m needs the yv12 output type, not " +
                    std::string(OutputTypeName(options.output_type)));
    }
}

}  // namespace

const char* OutputTypeName(VideoOutputType type) {
    for (const auto& entry : kOutputTypes) {
        if (entry.type == type) {
            return entry.name;
        }
    }
    return "unknown";
}

bool IsRgbOutput(VideoOutputType type) {
    return type == VIDEO_OUTPUT_RGB32 || type == VIDEO_OUTPUT_RGB24 ||
           type == VIDEO_OUTPUT_RGB565 || type == VIDEO_OUTPUT_RGB555;
}

// Starts at 1 to pass over the program name. A repeated option overwrites its earlier value,
// except --adjust, which adds to the list.
Options ParseOptions(int argc, const char* const* argv) {
    Options options;
    bool output_type_given = false;
    bool every_given = false;
    bool options_ended = false;  // after "--" everything is the source
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (!options_ended && argument == "--") {
            options_ended = true;
            continue;
        }
        // A lone "-" counts as the source, being too short for an option. Sources leave the loop
        // here, before the split at '=', so a name such as "a=b.mkv" stays whole.
        if (options_ended || argument.size() < 2 || argument[0] != '-') {
            if (!options.source.empty()) {
                BadArgument("more than one FILE-OR-URL: '" + options.source + "' and '" + argument +
                            "'");
            }
            options.source = argument;
            continue;
        }
        // --name=value and --name value both work.
        std::string name = argument;
        std::optional<std::string> inline_value;
        // Only the first '=' splits, so "--adjust=hue=5" gives the name "--adjust" and the value
        // "hue=5".
        if (size_t equals = argument.find('='); equals != std::string::npos) {
            name = argument.substr(0, equals);
            inline_value = argument.substr(equals + 1);
        }
        // Without an inline value this moves `i` on to the next argument, so call it at most once
        // per option. That argument is taken as it stands, even with a leading dash: "--adjust -x"
        // hands over "-x".
        auto value = [&]() -> std::string {
            if (inline_value) {
                return *inline_value;
            }
            if (i + 1 >= argc) {
                BadArgument(name + " needs a value");
            }
            return argv[++i];
        };
        // An empty path would look like an option that was not given, and the output would be
        // dropped without a word.
        auto path_value = [&]() {
            std::string path = value();
            if (path.empty()) {
                BadArgument(name + " needs a non-empty path");
            }
            return path;
        };
        // Refuses "--info=no", which would otherwise switch the flag on.
        auto flag = [&](bool& target) {
            if (inline_value) {
                BadArgument(name + " takes no value");
            }
            target = true;
        };

        if (name == "--help" || name == "-h") {
            flag(options.help);
        } else if (name == "--info") {
            flag(options.info);
        } else if (name == "--live") {
            flag(options.live);
        } else if (name == "--stereo") {
            flag(options.stereo);
        } else if (name == "--subtitles") {
            flag(options.subtitles);
        } else if (name == "--bench") {
            flag(options.bench);
        } else if (name == "--verbose") {
            flag(options.verbose);
        } else if (name == "--window") {
            flag(options.window);
        } else if (name == "--window-script") {
            std::string script = value();
            options.window_script = ParseWindowScript(script);
            if (options.window_script.empty()) {
                BadArgument("--window-script needs at least one step");
            }
        } else if (name == "--window-log") {
            options.window_log = path_value();
        } else if (name == "--output-type") {
            options.output_type = ParseOutputType(value());
            output_type_given = true;
        } else if (name == "--size") {
            ParseSize(value(), options);
        } else if (name == "--audio-track") {
            options.audio_track = static_cast<int32_t>(ParseInteger(name, value(), 0, 1000));
        } else if (name == "--adjust") {
            ParseAdjustments(value(), options);
        } else if (name == "--seek") {
            options.seek_seconds = ParseSeconds(name, value());
        } else if (name == "--frames") {
            options.max_video_samples =
                ParseInteger(name, value(), 1, std::numeric_limits<int64_t>::max());
        } else if (name == "--threads") {
            options.decode_threads = static_cast<int32_t>(ParseInteger(name, value(), 0, 16));
        } else if (name == "--wav") {
            options.wav_path = path_value();
        } else if (name == "--y4m") {
            options.y4m_path = path_value();
        } else if (name == "--png") {
            options.png_folder = path_value();
        } else if (name == "--network-timeout") {
            options.network_timeout = static_cast<int32_t>(ParseInteger(name, value(), 1, 86400));
        } else if (name == "--every") {
            options.png_every = ParseInteger(name, value(), 1, std::numeric_limits<int64_t>::max());
            every_given = true;
        } else {
            BadArgument("unknown option '" + name + "'");
        }
    }
    // Checked after the loop, since --png may follow --every. It needs `every_given` because
    // `png_every` is 1 by default, the same as an explicit "--every 1".
    if (every_given && options.png_folder.empty() && !options.help) {
        BadArgument("--every goes with --png");
    }
    CheckCombinations(options, output_type_given);
    return options;
}

// The limits and defaults in this text are typed by hand, so change them together with the parser.
// A closing parenthesis followed directly by a double quote would end the raw string early.
const char* UsageText() {
    return R"(usage: medlox-play [options] FILE-OR-URL

Decodes a media file, a network URL or a strv URL with Medlox, as a host
player does, and writes what it gets.

  --info                 print the streams, duration, start, bit rate, audio
                         tracks and whether the source can seek, then stop
  --output-type TYPE     picture format of the video samples: yv12 (default),
                         nv12, yuy2, uyvy, rgb32, rgb24, rgb565, rgb555
  --size WxH             output picture size; the picture is cropped or
                         padded with black, not scaled
  --stereo               downmix 4- and 6-channel audio to stereo
  --audio-track N        play audio track N (0 = the first)
  --adjust LIST          picture adjustment, values -100..100, for example
                         brightness=20,contrast=-10,saturation=0,hue=5
  --seek SECONDS         start SECONDS after the start of the source
  --live                 open the source as a live stream
  --network-timeout S    give up on a network source that sends nothing for
                         S seconds (default 10)
  --threads N            decode the video with N threads (0 = one per core,
                         at most 16); default 1, and with --window 4 for
                         pictures larger than 1920x1080. A processor fault
                         in FFmpeg on one of its threads ends the program
  --frames N             stop after N video samples
  --subtitles            print each subtitle message as it arrives
  --wav FILE             write the audio as a 16-bit PCM WAV file
  --y4m FILE             write the pictures as a YUV4MPEG2 file (yv12 only)
  --png DIR              write pictures as DIR/frame-000001.png, ... (RGB
                         output types only; rgb32 when no type is given)
  --every N              with --png: every N-th video sample (default 1)
  --window               play the source in a window, pictures in step with
                         the sound; keys: space pause, left/right 10 s back
                         or on, down/up 60 s, a next audio track, s subtitles
                         on/off, f fullscreen, q or Esc quit
  --bench                print samples per second, time per sample and peak
                         memory at the end
  --verbose              let FFmpeg print its own messages on stderr
  --help                 print this help

Testing aids, with --window:
  --window-script STEPS  steps run as a user would, separated by ';':
                         wait-position S, settle, sleep S, key NAME (space,
                         left, right, up, down, a, s, f, q, escape), size
                         WxH, shot FILE (the window as BMP), print (a
                         status line)
  --window-log FILE      each picture's time, the clock when it went on
                         screen and the difference, as CSV

Without --info it decodes to the end (or --frames) and prints the number of
samples and bytes it got. A progress bar goes to stderr when it is a
terminal. With --window it plays until the end of the source or q.

Exit codes: 0 done, 1 internal error, 2 bad argument (or --window without a
display), 3 the source does not open, 4 decoding failed part-way or the
network sent nothing for the timeout, 5 an output file could not be written.
)";
}

// Zero can only mean that the option was not given, because the parser accepts 1 to 86400.
int32_t NetworkTimeoutSeconds(const Options& options) {
    return options.network_timeout > 0 ? options.network_timeout : 10;
}
