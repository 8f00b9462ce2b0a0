/*
 * Loads a strings table of "key" = "value"; entries lazily, on the first lookup, into a
 * process-wide map guarded by gLock. string, contains and texts each load the table first if
 * needed. reload empties the map so that the next call reads the file again.
 */
#include "platform/text/Localization.h"

#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/Config.h"

namespace lumora {

namespace {

std::mutex gLock;
bool gLoaded = false;
std::map<std::string, std::string> gTable;

// Reads one quoted text starting at s[i] == '"'; handles \" \\ \n escapes.
bool readQuoted(const std::string& s, size_t& i, std::string& out) {
    if (i >= s.size() || s[i] != '"') return false;
    ++i;
    out.clear();
    while (i < s.size()) {
        char c = s[i++];
        if (c == '"') return true;
        if (c == '\\' && i < s.size()) {
            char e = s[i++];
            out += e == 'n' ? '\n' : e == 't' ? '\t' : e;
        } else {
            out += c;
        }
    }
    return false;
}

void skipSpace(const std::string& s, size_t& i) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
}

void load() {
    std::string dir = Config::shared().resourceDir;
    // An unreadable or absent file yields an empty text and so an empty table, in which every key
    // answers itself.
    if (dir.empty()) dir = Config::installedResourceDir();
    std::ifstream in(dir + "/" + Localization::kTableFile);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string s = ss.str();
    size_t i = 0;
    while (i < s.size()) {
        skipSpace(s, i);
        if (i >= s.size()) break;
        if (s.compare(i, 2, "//") == 0) {
            i = s.find('\n', i);
            if (i == std::string::npos) break;
            continue;
        }
        // An unterminated block comment ends the parse, keeping the entries read before it.
        if (s.compare(i, 2, "/*") == 0) {
            i = s.find("*/", i);
            if (i == std::string::npos) break;
            i += 2;
            continue;
        }
        std::string key, value;
        // The first malformed entry stops parsing, and the entries before it stay. A repeated key
        // keeps its last value, and the semicolon is optional.
        if (!readQuoted(s, i, key)) break;
        skipSpace(s, i);
        if (i >= s.size() || s[i] != '=') break;
        ++i;
        skipSpace(s, i);
        if (!readQuoted(s, i, value)) break;
        skipSpace(s, i);
        if (i < s.size() && s[i] == ';') ++i;
        gTable[key] = value;
    }
    // Set even when nothing was read, so a failed load is not retried until reload().
    gLoaded = true;
}

}  // namespace

std::string Localization::string(const std::string& key) {
    std::lock_guard<std::mutex> g(gLock);
    if (!gLoaded) load();
    auto it = gTable.find(key);
    return it == gTable.end() ? key : it->second;
}

std::vector<std::string> Localization::texts() {
    std::lock_guard<std::mutex> g(gLock);
    if (!gLoaded) load();
    std::vector<std::string> out;
    out.reserve(gTable.size());
    // The values come in key order, because the table is a std::map.
    for (const auto& [key, value] : gTable) out.push_back(value);
    return out;
}

bool Localization::contains(const std::string& key) {
    std::lock_guard<std::mutex> g(gLock);
    if (!gLoaded) load();
    return gTable.count(key) != 0;
}

void Localization::reload() {
    std::lock_guard<std::mutex> g(gLock);
    gTable.clear();
    gLoaded = false;
}

}  // namespace lumora
