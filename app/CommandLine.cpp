/*
 * Parses the program's arguments into the CommandLine fields with getopt_long and rejects
 * combinations the modes do not support. A program name is put in front of the arguments and the
 * result is turned into a C argv. Each long-option code then sets a flag or a checked value, and
 * the first problem stops the parse with a message in error. After the scan, two rounds of
 * cross-checks run unless help or version was asked for. helpText returns the matching usage text.
 */
#include "app/CommandLine.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "platform/text/PrintableText.h"

namespace lumora {

namespace {

// Accepts only text that strtod consumes entirely and whose value is finite. "2" and "2.0" give 2,
// while "", "2x", "inf" and "nan" are refused.
bool number(const std::string& text, double& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && std::isfinite(out);
}

}  // namespace

const char* CommandLine::helpText() {
    return "Usage: lumora [--pad | --tall] [--scale 2] [--demo [--data-root DIR]]\n"
           "              [--screenshot FILE [--after SECONDS] [--tap X,Y|NAME]...]\n"
           "       lumora --live [--run-on] [--udt]\n"
           "       lumora --app [--pad]\n"
           "\n"
           "Opens the phone application in a window (offscreen when there is no\n"
           "display). The mouse is one finger, Ctrl+drag pinches with two; keys: R turn\n"
           "the device, A resign/become active, M memory warning, S screenshot (written\n"
           "into the data root as lumora-screenshot-N.png), Q quit.\n"
           "\n"
           "  --pad          the tablet application\n"
           "  --tall         a 320x568 phone instead of 320x480\n"
           "  --scale 2      a high-density screen (the same points, twice the pixels)\n"
           "  --screenshot FILE  write the window as PNG and exit, after the taps and\n"
           "                 --after SECONDS (default 1); --tap X,Y taps at a window\n"
           "                 point, --tap NAME the middle of the view of that name (the\n"
           "                 status is 1 when such a view is still missing, hidden or\n"
           "                 covered 3 s after its turn); taps come 0.3 s apart\n"
           "  --demo         start a relay/look-up server emulator and device emulators\n"
           "                 on loopback, with a device list for them in a data root of\n"
           "                 its own (--data-root DIR, an empty or new folder, else a\n"
           "                 new folder under TMPDIR or /tmp, removed at the end unless\n"
           "                 it holds snapshots, recordings, album copies or\n"
           "                 screenshots: then its name is printed)\n"
           "  --live         instead, load the configuration and the device list, then\n"
           "                 show live video from a built-in camera emulator on this\n"
           "                 machine for about 5 seconds, without a window\n"
           "  --run-on       (live) keep the live video running until interrupted\n"
           "  --udt          (live) reach the emulator over UDT instead of TCP\n"
           "  --app          instead, start the application with screens without a\n"
           "                 display and run until interrupted (--pad: the tablet one)\n"
           "  -v, --verbose  more diagnostics on standard error\n"
           "  -q, --quiet    errors only on standard error\n"
           "  -h, --help     this text\n"
           "  -V, --version  the program's version\n"
           "\n"
           "Environment: LUMORA_CONFIG (configuration file), LUMORA_DATA_ROOT (data\n"
           "folder), LUMORA_RESOURCES (resource folder), LUMORA_LOG (trace, debug, info,\n"
           "warn, error or off).\n";
}

bool CommandLine::parse(const std::vector<std::string>& args, std::string& error) {
    // The codes start at 256 so they never clash with a short option's character. The
    // required-argument options, kScale to kDataRoot, sit together at the end, and the error
    // branch below relies on that range.
    enum { kRunOn = 256, kUdt, kApp, kPad, kLive, kTall, kDemo, kScale, kShot, kAfter, kTap, kDataRoot };
    static const option table[] = {
        {"run-on", no_argument, nullptr, kRunOn},
        {"udt", no_argument, nullptr, kUdt},
        {"app", no_argument, nullptr, kApp},
        {"pad", no_argument, nullptr, kPad},
        {"live", no_argument, nullptr, kLive},
        {"tall", no_argument, nullptr, kTall},
        {"scale", required_argument, nullptr, kScale},
        {"screenshot", required_argument, nullptr, kShot},
        {"after", required_argument, nullptr, kAfter},
        {"tap", required_argument, nullptr, kTap},
        {"demo", no_argument, nullptr, kDemo},
        {"data-root", required_argument, nullptr, kDataRoot},
        {"verbose", no_argument, nullptr, 'v'},
        {"quiet", no_argument, nullptr, 'q'},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    // getopt_long treats argv[0] as the program name, so one is put in front of the given
    // arguments.
    std::vector<std::string> words{"lumora"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The argv pointers point into the strings held by words, which must stay alive and unmoved
    // while getopt_long runs.
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    bool windowOption = false, afterGiven = false;
    optind = 0;  // a fresh scan (GNU getopt)
    // With opterr at 0, getopt prints no messages of its own; the default branch below writes them
    // into error instead.
    opterr = 0;
    // The leading + makes the scan stop at the first non-option word, which the check after the
    // loop then reports as unexpected.
    for (int c; (c = getopt_long(int(words.size()), argv.data(), "+vqhV", table, nullptr)) != -1;) {
        // optarg is null for options without a value, and value is then empty.
        std::string value = optarg ? optarg : "";
        switch (c) {
            case kRunOn: runOn = true; break;
            case kUdt: udt = true; break;
            case kApp: app = true; break;
            case kPad: pad = true; break;
            case kLive: live = true; break;
            // --tall is one of the window-only options, so it also sets windowOption.
            case kTall: tall = windowOption = true; break;
            case kScale:
                windowOption = true;
                // Any spelling of 1 or 2 passes, for example "2.0"; "3" and "1.5" fail.
                if (!number(value, scale) || (scale != 1 && scale != 2)) {
                    error = "--scale wants 1 or 2";
                    return false;
                }
                break;
            case kShot:
                windowOption = true;
                screenshot = value;
                if (screenshot.empty()) {
                    error = "--screenshot wants a file name";
                    return false;
                }
                break;
            case kAfter:
                windowOption = afterGiven = true;
                // The bounds are inclusive: 0 and 3600 pass, 3600.5 fails.
                if (!number(value, after) || after < 0 || after > 3600) {
                    error = "--after wants seconds from 0 to 3600";
                    return false;
                }
                break;
            case kTap: {
                windowOption = true;
                Point p;
                size_t comma = value.find(',');
                // A tap is a view name when it starts with a letter and holds only letters, digits
                // and underscores, as in "okButton". Anything else must be X,Y: "12,40" gives x 12
                // and y 40, while "12" (no comma) and "inf,3" (not finite) fail.
                const bool named = !value.empty() && std::isalpha(static_cast<unsigned char>(value[0])) &&
                                   std::all_of(value.begin(), value.end(), [](char c) {
                                       return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
                                   });
                if (named) {
                    p.name = value;
                } else if (comma == std::string::npos || !number(value.substr(0, comma), p.x) ||
                           !number(value.substr(comma + 1), p.y)) {
                    error = "--tap wants X,Y or the name of a view";
                    return false;
                }
                // Taps are kept in the order given.
                taps.push_back(p);
                break;
            }
            case kDemo:
                demo = true;
                windowOption = true;
                break;
            case kDataRoot:
                dataRoot = value;
                windowOption = true;
                if (dataRoot.empty()) {
                    error = "--data-root wants a folder";
                    return false;
                }
                break;
            case 'v': verbose = true; break;
            case 'q': quiet = true; break;
            case 'h': help = true; break;
            case 'V': version = true; break;
            default:
                // When a required value is missing, getopt_long sets optopt to the option's code,
                // which falls in the range kScale to kDataRoot. For an unknown option it lies
                // outside that range, so the message says "unknown option".
                if (optopt >= kScale && optopt <= kDataRoot) {
                    error = PrintableText::escaped(words[size_t(optind - 1)]) + " needs a value";
                } else {
                    error = "unknown option " + PrintableText::escaped(words[size_t(optind - 1)]);
                }
                return false;
        }
    }
    // A leftover word, as in "lumora --app foo", stops the parse here.
    if (optind < int(words.size())) {
        error = "unexpected argument \"" + PrintableText::escaped(words[size_t(optind)]) + "\"";
        return false;
    }
    // --help and --version skip all combination checks, so "--help --live --pad" succeeds.
    if (help || version) return true;
    // The first round covers mode conflicts and the verbose/quiet clash. It returns before the
    // second round, so only one message is given.
    if (app && udt) error = "--udt is for the live video demonstration, not with --app";
    else if (app && runOn) error = "--run-on is for the live video demonstration, not with --app";
    else if (app && live) error = "--live and --app are two different modes";
    else if (verbose && quiet) error = "--verbose and --quiet contradict each other";
    else if ((runOn || udt) && !live) error = std::string(runOn ? "--run-on" : "--udt") + " goes with --live";
    if (!error.empty()) return false;
    // The second round covers options that belong to another mode. For example, "--live --tall"
    // fails because --tall set windowOption.
    if (live && pad) error = "--pad only goes with --app or the window";
    else if ((live || app) && windowOption) error = "--tall, --scale, --demo, --data-root, --screenshot, --after and --tap are for the window";
    else if (tall && pad) error = "--tall is a phone size, not with --pad";
    else if ((afterGiven || !taps.empty()) && screenshot.empty()) error = "--after and --tap go with --screenshot";
    else if (!dataRoot.empty() && !demo) error = "--data-root goes with --demo";
    return error.empty();
}

}  // namespace lumora
