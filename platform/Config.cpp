/*
 * Holds the process-wide settings in one never-destroyed instance and checks every key and value
 * before storing it. set() and apply() route each key to a parser that writes the field only on
 * success and otherwise explains the problem, quoting the value escaped. loadFromEnvironment()
 * layers the sources in order: derived defaults, the file named by LUMORA_CONFIG, then the
 * LUMORA_DATA_ROOT and LUMORA_RESOURCES variables, each overriding the previous. Resource and
 * module lookups search the program's folder and up to three folders above it. scaledMs() applies
 * timeScale to durations.
 */
#include "platform/Config.h"

#include <arpa/inet.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/ConfigFile.h"
#include "platform/net/HostName.h"
#include "platform/text/PrintableText.h"

namespace lumora {

namespace {

// A value as a message quotes it: control characters written out, so that
// none reaches the terminal.
std::string quoted(const std::string& v) { return "\"" + PrintableText::escaped(v) + "\""; }

bool parsePort(const std::string& key, const std::string& v, uint16_t& out, long lowest, std::string& why) {
    char* end = nullptr;
    errno = 0;
    // The empty case short-circuits first, so end is read only after strtol has set it.
    long n = v.empty() ? 0 : std::strtol(v.c_str(), &end, 10);
    // "8080" passes, "80x" fails on the leftover character, "70000" exceeds 65535, and an overflow
    // sets errno. lowest is 1 for most ports, and 0 where the system may pick.
    if (v.empty() || *end != '\0' || errno != 0 || n < lowest || n > 65535) {
        why = key + " must be a port number from " + std::to_string(lowest) + " to 65535, not " + quoted(v);
        return false;
    }
    out = static_cast<uint16_t>(n);
    return true;
}

bool parseText(const std::string& key, const std::string& v, std::string& out, std::string& why) {
    if (v.empty()) {
        why = key + " needs a value";
        return false;
    }
    // As with every parser here, the field changes only when the value is accepted.
    out = v;
    return true;
}

// A host name or address: no blanks, no control characters, no dotted
// address out of range.
bool parseHost(const std::string& key, const std::string& v, std::string& out, std::string& why) {
    // An empty value goes to parseText only for its "needs a value" message.
    if (v.empty()) return parseText(key, v, out, why);
    const HostName::Verdict verdict = HostName::check(v);
    if (verdict == HostName::Verdict::BadAddress) {
        why = key + " must be a host name or an IPv4 address such as 10.0.0.1, not " + quoted(v);
        return false;
    }
    if (verdict != HostName::Verdict::Acceptable || v.find(' ') != std::string::npos) {
        why = key + " must be a host name without blanks or control characters, not " + quoted(v);
        return false;
    }
    out = v;
    return true;
}

// A dotted IPv4 address other than 0.0.0.0 (the LAN search sends to it).
bool parseIPv4(const std::string& key, const std::string& v, std::string& out, std::string& why) {
    in_addr a{};
    if (::inet_pton(AF_INET, v.c_str(), &a) != 1 || a.s_addr == 0) {
        why = key + " must be an IPv4 address such as 235.10.10.10, not " + quoted(v);
        return false;
    }
    out = v;
    return true;
}

// A folder that exists (the strings table and the art are read from it).
bool parseFolder(const std::string& key, const std::string& v, std::string& out, std::string& why) {
    if (!parseText(key, v, out, why)) return false;
    struct stat st{};
    // stat follows symbolic links, so a link to a folder is accepted. out is already written by
    // parseText when this check fails.
    if (::stat(v.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        why = key + " must name an existing folder, not " + quoted(v);
        return false;
    }
    return true;
}

}  // namespace

Config& Config::shared() {
    // Never destroyed: work still running on other queues while the process
    // exits (a status search, a link's time-out) may read it to the end.
    static Config& instance = *new Config;
    return instance;
}

namespace {

// The program's folder and up to three folders above it, nearest first.
std::vector<std::filesystem::path> programFolders() {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    // /proc/self/exe is read for the program's own path; when it cannot be read, no folder is
    // searched.
    std::filesystem::path dir = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
    if (ec) return out;
    // For /usr/bin/lumora this gives /usr/bin, /usr and /, stopping at the root; a deeper program
    // gets four folders.
    for (int up = 0; up < 4 && !dir.empty(); ++up) {
        out.push_back(dir);
        if (dir == dir.parent_path()) break;
        dir = dir.parent_path();
    }
    return out;
}

// "share/lumora-resources" in each of those (never "share/lumora": under
// ~/.local that is the user's data root).
std::vector<std::filesystem::path> resourceCandidates() {
    std::vector<std::filesystem::path> out;
    for (const auto& dir : programFolders()) out.push_back(dir / "share" / "lumora-resources");
    return out;
}

}  // namespace

std::vector<std::string> Config::moduleCandidates(const std::string& fileName) {
    std::vector<std::string> out;
    for (const auto& dir : programFolders()) {
        out.push_back((dir / "lib" / "lumora" / fileName).string());
#ifdef LUMORA_INSTALL_LIBDIR
        if (std::string(LUMORA_INSTALL_LIBDIR) != "lib")
            out.push_back((dir / LUMORA_INSTALL_LIBDIR / "lumora" / fileName).string());
#endif
    }
    return out;
}

std::string Config::installedResourceDir(const std::string& holding) {
    // The folders beside the program do not change while it runs: each
    // answer is kept.
    static std::mutex lock;
    // Never freed, like the shared Config.
    static auto* found = new std::map<std::string, std::string>;
    std::lock_guard<std::mutex> g(lock);
    if (auto it = found->find(holding); it != found->end()) return it->second;
    std::string folder;
    std::error_code ec;
    for (const auto& candidate : resourceCandidates())
        if (std::filesystem::exists(candidate / holding, ec)) {
            folder = candidate.string();
            break;
        }
    // Misses are cached as well: a folder that appears later is not found by the same process.
    return (*found)[holding] = folder;
}

std::string Config::missingResource(const std::string& name) const {
    // The folder in use first, named by the variable when that set it (not
    // when it is the installation's own), then the other folders beside the
    // program; each once.
    std::vector<std::string> folders;
    std::string searched;
    auto add = [&](const std::string& folder, const char* origin) {
        // Spellings such as "/a/b/" and "/a/b" are compared normalized and listed once, while the
        // message shows the folder as given.
        std::string same = std::filesystem::path(folder).lexically_normal().string();
        while (same.size() > 1 && same.back() == '/') same.pop_back();
        for (const std::string& f : folders)
            if (f == same) return;
        folders.push_back(same);
        searched += (searched.empty() ? "" : ", ") + PrintableText::escaped(folder) + origin;
    };
    const char* variable = std::getenv("LUMORA_RESOURCES");
    // The variable is named only when resourceDir still equals it; a folder taken from the
    // installation or the file gets no mark.
    const bool fromVariable = variable && *variable && resourceDir == variable;
    if (!resourceDir.empty()) add(resourceDir, fromVariable ? " (LUMORA_RESOURCES)" : "");
    for (const auto& candidate : resourceCandidates()) add(candidate.string(), "");
    return "cannot find " + name + " in " + (searched.empty() ? std::string("any resource folder") : searched) +
           "; set LUMORA_RESOURCES to the folder that holds it (share/lumora-resources of an installation)";
}

std::string Config::missingResources(const std::vector<std::string>& names) const {
    // Without a configured folder, the installation's is searched; when neither exists, the first
    // name is reported missing.
    const std::string folder = resourceDir.empty() ? installedResourceDir() : resourceDir;
    for (const std::string& name : names) {
        std::error_code ec;
        // Only the first missing name is reported; an empty list or all names present answers an
        // empty string.
        if (folder.empty() || !std::filesystem::exists(std::filesystem::path(folder) / name, ec))
            return missingResource(name);
    }
    return {};
}

int Config::scaledMs(int ms) const {
    // Zero and negative values pass through unscaled.
    if (ms <= 0) return ms;
    double v = static_cast<double>(ms) * timeScale;
    // A positive value never scales to 0: 100 ms at a scale of 0.005 gives 0.5, raised to 1. 1000
    // ms at 2.0 gives 2000.
    if (v < 1.0) return 1;
    // A long time-out at a large scale stays the longest one we can express.
    if (v >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    return static_cast<int>(v);
}

bool Config::set(const std::string& key, const std::string& value, std::string* problem) {
    std::string why;
    bool ok = apply(key, value, why);
    // problem may be null when the caller only needs the verdict.
    if (!ok && problem) *problem = why;
    return ok;
}

bool Config::apply(const std::string& key, const std::string& value, std::string& why) {
    for (int i = 0; i < 4; ++i) {
        // Keys relayHost1 to relayHost4 fill relayHosts[0] to [3].
        if (key == "relayHost" + std::to_string(i + 1)) return parseHost(key, value, relayHosts[i], why);
    }
    if (key == "relayTcpPort") return parsePort(key, value, relayTcpPort, 1, why);
    if (key == "relayUdpPort") return parsePort(key, value, relayUdpPort, 1, why);
    if (key == "lanPort") return parsePort(key, value, lanPort, 1, why);
    // 0: a port the system picks.
    if (key == "lanLocalPort") return parsePort(key, value, lanLocalPort, 0, why);
    if (key == "pushHost") return parseHost(key, value, pushHost, why);
    if (key == "pushAlarmUidHost") return parseHost(key, value, pushAlarmUidHost, why);
    if (key == "pushAlarmAddressHost") return parseHost(key, value, pushAlarmAddressHost, why);
    if (key == "reachabilityHost") return parseHost(key, value, reachabilityHost, why);
    // Taken as is, empty included.
    if (key == "cellularInterfaces") { cellularInterfaces = value; return true; }
    if (key == "externalAddressUrl") return parseText(key, value, externalAddressUrl, why);
    if (key == "lanGroup") return parseIPv4(key, value, lanGroup, why);
    if (key == "webSite") return parseText(key, value, webSite, why);
    if (key == "productName") return parseText(key, value, productName, why);
    if (key == "storeUrl") return parseText(key, value, storeUrl, why);
    if (key == "browserCommand") return parseText(key, value, browserCommand, why);
    if (key == "demoDeviceAddress") return parseHost(key, value, demoDeviceAddress, why);
    if (key == "dataRoot") return parseText(key, value, dataRoot, why);
    if (key == "resourceDir") return parseFolder(key, value, resourceDir, why);
    if (key == "audioBackend") {
        // An empty audioBackend is accepted and stored.
        if (value != "pulse" && value != "alsa" && value != "null" && !value.empty()) {
            why = "audioBackend must be pulse, alsa or null, not " + quoted(value);
            return false;
        }
        audioBackend = value;
        return true;
    }
    if (key == "alsaDevice") return parseText(key, value, alsaDevice, why);
    if (key == "webPageTimeout") {
        char* end = nullptr;
        double d = value.empty() ? 0.0 : std::strtod(value.c_str(), &end);
        // isfinite rejects "nan" and "inf", which strtod would otherwise parse.
        if (value.empty() || *end != '\0' || !std::isfinite(d) || d < 0 || d > kMaxWebPageTimeout) {
            std::ostringstream o;
            o << "webPageTimeout must be a number of seconds from 0 to " << kMaxWebPageTimeout << ", not "
              << quoted(value);
            why = o.str();
            return false;
        }
        webPageTimeout = d;
        return true;
    }
    if (key == "timeScale") {
        char* end = nullptr;
        double d = value.empty() ? 0.0 : std::strtod(value.c_str(), &end);
        if (value.empty() || *end != '\0' || !std::isfinite(d) || d < kMinTimeScale || d > kMaxTimeScale) {
            std::ostringstream o;
            o << "timeScale must be a number from " << kMinTimeScale << " to " << kMaxTimeScale << ", not "
              << quoted(value);
            why = o.str();
            return false;
        }
        timeScale = d;
        return true;
    }
    why = "unknown key " + quoted(key);
    return false;
}

bool Config::loadFile(const std::string& path) {
    // Every problem in the file is printed, not only the first; the answer is true only when there
    // were none.
    std::vector<std::string> problems = ConfigFile::load(path, *this);
    for (const auto& p : problems)
        std::fprintf(stderr, "lumora: configuration: %s\n", PrintableText::escaped(p).c_str());
    return problems.empty();
}

bool Config::loadFromEnvironment() {
    bool ok = true;
    // A data root set before this call keeps its value. Otherwise XDG_DATA_HOME=/x gives
    // /x/lumora, else HOME gives ~/.local/share/lumora.
    if (dataRoot.empty()) {
        if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
            dataRoot = std::string(xdg) + "/lumora";
        else if (const char* home = std::getenv("HOME"); home && *home)
            dataRoot = std::string(home) + "/.local/share/lumora";
    }
    if (resourceDir.empty()) resourceDir = installedResourceDir();
    if (const char* file = std::getenv("LUMORA_CONFIG"); file && *file) ok = loadFile(file);
    // Applied after the file, so the variable wins over a dataRoot in it.
    if (const char* root = std::getenv("LUMORA_DATA_ROOT"); root && *root) dataRoot = root;
    if (const char* res = std::getenv("LUMORA_RESOURCES"); res && *res) {
        std::error_code ec;
        if (!std::filesystem::is_directory(res, ec)) {
            std::fprintf(stderr, "lumora: LUMORA_RESOURCES names %s, which is not a folder\n",
                         PrintableText::escaped(res).c_str());
            ok = false;
        }
        // Stored even when it is not a folder; the false answer is the only sign of the error.
        resourceDir = res;
    }
    return ok;
}

}  // namespace lumora
