/*
 * Reads a rules text of layers, libraries, pass, apart and allow lines, then checks every #include
 * of a source tree against it. parse clears and refills layers_, libraries_ and exceptions_, and
 * lets a line refer only to layers and libraries named on earlier lines. check and
 * unusedExceptions both go through run, which scans the tree's includes, resolves each to a file
 * of the tree or to a library, tests it against the including file's layer, and follows in-tree
 * headers through reached to find restricted libraries they bring in indirectly. Each problem
 * becomes a Finding of where and what, which describe turns into text.
 */
#include "layers/LayerRules.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <regex>
#include <sstream>

namespace lumora::test {

namespace fs = std::filesystem;

namespace {

// Splits on any whitespace; blank text gives no words.
std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// Trims only spaces and tabs; a line of blanks gives "".
std::string trimmed(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

// "ui/kit/" -> "ui/kit"
std::string folder(std::string f) {
    while (f.size() > 1 && f.back() == '/') f.pop_back();
    // A lone "/" is kept, since the loop stops at one character; "ui/kit//" gives "ui/kit".
    return f;
}

// Whether `path` is `dir` or lies under it.
bool within(const std::string& path, const std::string& dir) {
    // The character after the prefix must be '/', so "ui/kitchen" is not within "ui/kit" while
    // "ui/kit/a.h" is.
    return path == dir || (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 && path[dir.size()] == '/');
}

// `pattern` with "*" for any run of characters but "/" against `text`.
bool globMatch(const std::string& pattern, size_t p, const std::string& text, size_t t) {
    // Each other pattern character must equal the text character at the same step; when the
    // pattern runs out, the text must be used up too.
    for (; p < pattern.size(); ++p, ++t) {
        if (pattern[p] == '*') {
            // A star tries every length from empty upward and gives up at the first '/' or the end
            // of the text, so this branch always returns. For "lib*.h" against "libav.h" the rest
            // ".h" is tried at ends 3, 4 and 5, and matches at 5.
            for (size_t end = t;; ++end) {
                if (globMatch(pattern, p + 1, text, end)) return true;
                if (end == text.size() || text[end] == '/') return false;
            }
        }
        if (t == text.size() || text[t] != pattern[p]) return false;
    }
    return t == text.size();
}

// Whether a library's header (a folder "x/", a file, a name with "*")
// stands for the included `header`.
bool headerMatches(const std::string& pattern, const std::string& header) {
    // A pattern "x/" stands for every header inside folder x.
    if (!pattern.empty() && pattern.back() == '/') {
        // The folder's pattern against as many leading folders of the header.
        const std::string dir = pattern.substr(0, pattern.size() - 1);
        // depth is the pattern's folder count, so "boost/asio/" is compared with the header's
        // first two folders.
        const size_t depth = std::count(dir.begin(), dir.end(), '/') + 1;
        size_t cut = 0;
        for (size_t i = 0; i < depth; ++i) {
            // cut lands on the depth-th '/' of the header: for "boost/asio/io.hpp" and depth 2 it
            // is 10, giving "boost/asio". A header with fewer folders, such as "gtest.h" against
            // "gtest/", does not match.
            cut = header.find('/', i == 0 ? 0 : cut + 1);
            if (cut == std::string::npos) return false;
        }
        return globMatch(dir, 0, header.substr(0, cut), 0);
    }
    // Any other pattern must match the whole header path, a '*' never crossing a '/'.
    return globMatch(pattern, 0, header, 0);
}

// How much a header pattern says before its first "*".
size_t literalLength(const std::string& pattern) { return std::min(pattern.find('*'), pattern.size()); }

// <vector>, <cstdint>: the C++ standard library.
bool isStandardHeader(const std::string& header) {
    // A standard header begins with a lower-case letter and holds no '.' or '/': "vector" and
    // "cstdint" pass, "QString", "stdio.h" and "sys/types.h" do not.
    return !header.empty() && std::islower(static_cast<unsigned char>(header[0])) &&
           header.find_first_of("./") == std::string::npos;
}

bool isSource(const fs::path& p) {
    // Only these extensions are scanned; other files of the tree are neither read nor placed in a
    // layer.
    static const std::set<std::string> kinds{".h", ".hpp", ".c", ".cc", ".cpp"};
    return kinds.count(p.extension().string()) != 0;
}

}  // namespace

// Sets error itself only when the file cannot be opened; otherwise the result and error are
// parse's.
bool LayerRules::load(const fs::path& file, std::string& error) {
    std::ifstream in(file);
    if (!in) {
        error = "cannot read " + file.string();
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return parse(text.str(), error);
}

// Each line is "kind words : tail", and layers and libraries may only name layers from earlier
// lines, so the text lists layers bottom up. On the first bad line it returns false with "line N:
// why", and the lists keep what the lines before it added.
bool LayerRules::parse(const std::string& text, std::string& error) {
    layers_.clear();
    libraries_.clear();
    exceptions_.clear();
    // Apart folders matter only for the nesting checks after the loop; their reasons are required
    // but not kept.
    std::set<std::string> apart;
    std::istringstream in(text);
    int number = 0;
    // number is captured by reference, so the message names the line being read when fail is
    // called.
    auto fail = [&](const std::string& why) {
        error = "line " + std::to_string(number) + ": " + why;
        return false;
    };
    auto findLayer = [&](const std::string& name) -> const Layer* {
        for (const Layer& l : layers_)
            if (l.name == name) return &l;
        return nullptr;
    };
    for (std::string raw; std::getline(in, raw);) {
        ++number;
        // A '#' anywhere ends the line's rules, so no folder, header or reason can contain one.
        const std::string line = trimmed(raw.substr(0, raw.find('#')));
        if (line.empty()) continue;
        const size_t colon = line.find(':');
        // For "layer ui ui/ : base", head is {"layer", "ui", "ui/"} and tail is "base".
        const std::vector<std::string> head = words(line.substr(0, colon));
        const std::string tail = colon == std::string::npos ? "" : trimmed(line.substr(colon + 1));
        if (colon == std::string::npos) return fail("no ':' in \"" + line + "\"");
        if (head.empty()) return fail("a line starts with its kind");
        if (head[0] == "layer") {
            if (head.size() < 3) return fail("a layer needs a name and at least one folder");
            if (findLayer(head[1])) return fail("layer " + head[1] + " is named twice");
            Layer layer;
            layer.name = head[1];
            // Folders lose trailing slashes here so that within and layerOf compare plain paths.
            for (size_t i = 2; i < head.size(); ++i) layer.folders.push_back(folder(head[i]));
            const std::vector<std::string> allowed = words(tail);
            // An empty list is refused, so a layer allowed nothing must say "-".
            if (allowed.empty()) return fail("layer " + layer.name + " says nothing after ':' (\"-\" for nothing)");
            for (const std::string& a : allowed) {
                if (a == "-") continue;
                // "*" lets the layer include anything; run then skips its files altogether.
                if (a == "*") {
                    layer.anything = true;
                } else if (a.find('/') != std::string::npos) {
                    // A folder: of a layer named before this one.
                    const std::string f = folder(a);
                    // A token holding '/' is a folder, not a layer, and must lie within a folder
                    // of an earlier layer; only whether such an owner exists is checked.
                    const Layer* owner = nullptr;
                    size_t best = 0;
                    for (const Layer& l : layers_)
                        for (const std::string& lf : l.folders)
                            if (within(f, lf) && lf.size() >= best) owner = &l, best = lf.size();
                    if (!owner) return fail(layer.name + " may include " + a + ", a folder of no layer named before it");
                    layer.paths.push_back(f);
                } else {
                    // Only earlier layers can be found, which also keeps a layer from naming
                    // itself.
                    if (!findLayer(a))
                        return fail(layer.name + " may include " + a + ", which is no layer named before it");
                    layer.layers.insert(a);
                }
            }
            layers_.push_back(layer);
        } else if (head[0] == "apart") {
            if (head.size() != 2 || tail.empty()) return fail("apart FOLDER : REASON");
            apart.insert(folder(head[1]));
        } else if (head[0] == "library") {
            if (head.size() < 3) return fail("a library needs a name and at least one header");
            Library library;
            library.name = head[1];
            // Names and header patterns are unique across libraries, but patterns are compared as
            // written, so two different patterns matching one header are both accepted and
            // libraryFor chooses between them.
            for (const Library& l : libraries_)
                if (l.name == library.name) return fail("library " + library.name + " is named twice");
            for (size_t i = 2; i < head.size(); ++i) {
                for (const Library& l : libraries_)
                    for (const std::string& h : l.headers)
                        if (h == head[i]) return fail("header " + h + " belongs to libraries " + l.name + " and " + library.name);
                library.headers.push_back(head[i]);
            }
            const std::vector<std::string> users = words(tail);
            if (users.empty()) return fail("library " + library.name + " says nothing after ':' (\"*\" for every layer)");
            for (const std::string& u : users) {
                // A library marked "*" is never reported, neither directly nor as brought in
                // through other headers.
                if (u == "*") {
                    library.everywhere = true;
                } else if (!findLayer(u)) {
                    return fail("library " + library.name + " names " + u + ", which is no layer named before it");
                } else {
                    library.layers.insert(u);
                }
            }
            libraries_.push_back(library);
        } else if (head[0] == "pass") {
            // A pass line lets headers of the listed layers include the library without it
            // counting as brought in to whatever includes those headers; each listed layer must
            // itself be allowed the library.
            if (head.size() < 3 || tail.empty()) return fail("pass LIBRARY LAYER... : REASON");
            Library* library = nullptr;
            for (Library& l : libraries_)
                if (l.name == head[1]) library = &l;
            if (!library) return fail("pass " + head[1] + ": no library named before it");
            for (size_t i = 2; i < head.size(); ++i) {
                if (!findLayer(head[i])) return fail("pass " + head[1] + ": no layer " + head[i]);
                if (!library->everywhere && !library->layers.count(head[i]))
                    return fail("pass " + head[1] + ": layer " + head[i] + " may not use it");
                library->passers.insert(head[i]);
            }
        } else if (head[0] == "allow") {
            if (head.size() != 4 || head[2] != "->" || tail.empty()) return fail("allow FILE -> FILE-OR-FOLDER : REASON");
            // The line number is kept so unusedExceptions can point back to the rule; FILE is
            // compared with the relative '/'-separated paths scan produces.
            exceptions_.push_back({head[1], folder(head[3]), number});
        } else {
            return fail("unknown kind of line \"" + head[0] + "\"");
        }
    }
    if (layers_.empty()) {
        error = "no layers";
        return false;
    }
    // A folder inside another layer's folder says why it is apart.
    for (const Layer& a : layers_)
        for (const std::string& fa : a.folders)
            for (const Layer& b : layers_)
                for (const std::string& fb : b.folders) {
                    // A folder is not compared with itself, and a folder one layer lists twice is
                    // not a clash.
                    if (&a == &b && fa == fb) continue;
                    if (fa == fb) {
                        error = "folder " + fa + " is in two layers";
                        return false;
                    }
                    // Nesting within one layer is fine; across layers the inner folder needs its
                    // own apart line, as for a layer on "base/decoder" inside a layer on "base".
                    if (within(fa, fb) && &a != &b && !apart.count(fa)) {
                        error = "folder " + fa + " (layer " + a.name + ") lies inside " + fb + " (layer " + b.name +
                                ") without an apart line";
                        return false;
                    }
                }
    // An apart line must name a folder some layer lists exactly, so a stale one is reported.
    for (const std::string& f : apart) {
        bool nested = false;
        for (const Layer& a : layers_)
            for (const std::string& fa : a.folders) nested = nested || fa == f;
        if (!nested) {
            error = "apart " + f + ": no layer has that folder";
            return false;
        }
    }
    return true;
}

// The deepest folder containing the path wins: with layers on "base" and "base/decoder",
// "base/decoder/QvVideoDecoder.h" belongs to the second. A path in no layer gives null.
const LayerRules::Layer* LayerRules::layerOf(const std::string& path) const {
    const Layer* best = nullptr;
    size_t length = 0;
    for (const Layer& l : layers_)
        for (const std::string& f : l.folders)
            if (within(path, f) && f.size() >= length) best = &l, length = f.size();
    return best;
}

// Among matching patterns, the one with most characters before its first '*' wins, the first on a
// tie; "boost/asio/" (11) beats "boost/" (6) for "boost/asio/io.hpp".
const LayerRules::Library* LayerRules::libraryFor(const std::string& header) const {
    const Library* best = nullptr;
    size_t length = 0;
    for (const Library& l : libraries_)
        for (const std::string& h : l.headers)
            if (headerMatches(h, header) && (!best || literalLength(h) > length)) best = &l, length = literalLength(h);
    return best;
}

// Null for an unknown name; run and reached pass only names taken from libraries_.
const LayerRules::Library* LayerRules::libraryNamed(const std::string& name) const {
    for (const Library& l : libraries_)
        if (l.name == name) return &l;
    return nullptr;
}

// Empty when the path is in no layer.
std::string LayerRules::layerOfPath(const std::string& path) const {
    const Layer* l = layerOf(path);
    return l ? l->name : "";
}

// Empty when no library's pattern matches.
std::string LayerRules::libraryOf(const std::string& header) const {
    const Library* l = libraryFor(header);
    return l ? l->name : "";
}

// Layers without "*", in the order the rules name them.
std::vector<std::string> LayerRules::restrictedLayers() const {
    std::vector<std::string> out;
    for (const Layer& l : layers_)
        if (!l.anything) out.push_back(l.name);
    return out;
}

// Libraries not marked "*", in rule order.
std::vector<std::string> LayerRules::restrictedLibraries() const {
    std::vector<std::string> out;
    for (const Library& l : libraries_)
        if (!l.everywhere) out.push_back(l.name);
    return out;
}

// Tries same or unrestricted layer, named layers, named folders, then allow lines; exception must
// point to an int and is written only when an allow line is what let the include pass.
bool LayerRules::allowed(const Layer& from, const std::string& file, const std::string& target, int* exception) const {
    const Layer* to = layerOf(target);
    if (from.anything || to == &from) return true;
    if (to && from.layers.count(to->name)) return true;
    for (const std::string& p : from.paths)
        if (within(target, p)) return true;
    // The first matching allow line is the one recorded, so a later line covering the same include
    // counts as unused.
    for (size_t i = 0; i < exceptions_.size(); ++i) {
        if (exceptions_[i].from == file && within(target, exceptions_[i].to)) {
            *exception = static_cast<int>(i);
            return true;
        }
    }
    return false;
}

// Maps each source file's path relative to root, with '/' separators, to its includes in line
// order; a file with none still gets an entry, so run still places it in a layer.
std::map<std::string, std::vector<LayerRules::Include>> LayerRules::scan(const fs::path& root) const {
    // Lines are read as they stand, so a line beginning with #include counts even inside #if 0 or
    // a block comment.
    static const std::regex quoted(R"(^\s*#\s*include\s*"([^"]+)\")");
    static const std::regex angled(R"(^\s*#\s*include\s*<([^>]+)>)");
    std::map<std::string, std::vector<Include>> files;
    std::error_code ec;
    // The error_code keeps unreadable entries from throwing; the first error ends the walk, and
    // the files read so far are returned.
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path& p = it->path();
        if (it->is_directory()) {
            // Folders whose names start with '.', and build folders holding CMakeCache.txt, are
            // not entered.
            if (p.filename().string().starts_with(".") || fs::exists(p / "CMakeCache.txt")) it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file() || !isSource(p)) continue;
        const std::string rel = p.lexically_relative(root).generic_string();
        std::vector<Include>& includes = files[rel];
        std::ifstream in(p);
        int number = 0;
        for (std::string line; std::getline(in, line);) {
            ++number;
            std::smatch m;
            if (std::regex_search(line, m, quoted)) includes.push_back({number, m[1].str(), false});
            else if (std::regex_search(line, m, angled)) includes.push_back({number, m[1].str(), true});
        }
    }
    return files;
}

// Returns the tree-relative path, or "" when the header is outside the tree. "PUConnection.h"
// included from "base/link/DataController.cpp" gives "base/link/PUConnection.h" when that file
// exists.
std::string LayerRules::resolve(const fs::path& root, const std::string& file, const Include& include) {
    // "..." beside the file first; both forms then from the root, as the
    // compiler looks.
    const std::string dir = fs::path(file).parent_path().generic_string();
    const std::string beside = (fs::path(dir) / include.target).lexically_normal().generic_string();
    if (!include.angled && fs::is_regular_file(root / beside)) return beside;
    if (fs::is_regular_file(root / include.target)) return fs::path(include.target).lexically_normal().generic_string();
    return "";
}

// Returns each restricted library a header of the tree brings in, with the first include chain
// reaching it, such as "a.h -> b.h -> <x.h>"; finished headers are kept in memo.done for the whole
// run.
LayerRules::Reached LayerRules::reached(const fs::path& root, const std::string& header, const Graph& graph,
                                        Memo& memo) const {
    if (const auto known = memo.done.find(header); known != memo.done.end()) return known->second;
    // A header already on the way: the cycle adds nothing here, and what
    // was found on it is not kept (it may lack what the rest of the cycle
    // brings in).
    if (!memo.open.insert(header).second) {
        memo.cut = true;
        return {};
    }
    // cut marks that a walk met a header still open; it is cleared for this header's own subtree
    // and merged back afterwards, so every header above a cycle also goes uncached.
    const bool cutBefore = memo.cut;
    memo.cut = false;
    Reached out;
    const Layer* layer = layerOf(header);
    // A pass line on the header's own layer hides that library from its includers, whether it
    // comes in directly or through other headers.
    auto passed = [&](const Library& library) { return layer && library.passers.count(layer->name); };
    const auto includes = graph.find(header);
    if (includes != graph.end()) {
        for (const Include& inc : includes->second) {
            const std::string target = resolve(root, header, inc);
            if (target.empty()) {
                const Library* library = libraryFor(inc.target);
                // Only the first chain found for each library is kept; libraries marked "*" are
                // never recorded.
                if (library && !library->everywhere && !passed(*library) && !out.count(library->name))
                    out[library->name] = header + " -> " + (inc.angled ? "<" + inc.target + ">" : "\"" + inc.target + "\"");
                continue;
            }
            // libraryNamed cannot return null here, since each name in the result came from
            // libraries_.
            for (const auto& [name, chain] : reached(root, target, graph, memo))
                if (!passed(*libraryNamed(name)) && !out.count(name)) out[name] = header + " -> " + chain;
        }
    }
    memo.open.erase(header);
    if (!memo.cut) memo.done[header] = out;
    memo.cut = memo.cut || cutBefore;
    return out;
}

// Files of "*" layers are skipped with their includes unread. Every other include yields at most
// one finding for itself (a library the layer may not use, an unknown angled or quoted header, or
// a target the layer may not include) plus one per restricted library an allowed target brings in.
// used, when not null, collects each allow line that passed an include.
std::vector<LayerRules::Finding> LayerRules::run(const fs::path& root, std::set<int>* used) const {
    std::vector<Finding> findings;
    const auto files = scan(root);
    // One memo serves the whole run, so a header reached from many files is walked once.
    Memo memo;
    for (const auto& [file, includes] : files) {
        const Layer* layer = layerOf(file);
        if (!layer) {
            findings.push_back({file, "in no layer: add its folder to a layer"});
            continue;
        }
        if (layer->anything) continue;
        for (const Include& inc : includes) {
            const std::string where = file + ":" + std::to_string(inc.line);
            const std::string written = inc.angled ? "<" + inc.target + ">" : "\"" + inc.target + "\"";
            const std::string target = resolve(root, file, inc);
            if (target.empty()) {
                // A header from outside the tree.
                if (const Library* library = libraryFor(inc.target)) {
                    if (!library->everywhere && !library->layers.count(layer->name))
                        findings.push_back({where, "includes " + written + ": layer " + layer->name + " may not use " +
                                                       library->name});
                } else if (inc.angled && isStandardHeader(inc.target)) {
                    // C++'s own.
                } else if (inc.angled) {
                    // An angled header that is neither standard nor any library's is reported; a
                    // quoted one that resolves nowhere is a missing file.
                    findings.push_back({where, "includes " + written + ", a header of no library of the rules"});
                } else {
                    findings.push_back({where, "includes " + written + ", which is not in the tree"});
                }
                continue;
            }
            int exception = -1;
            // A forbidden include is reported once and not followed further.
            if (!allowed(*layer, file, target, &exception)) {
                const Layer* to = layerOf(target);
                findings.push_back({where, "includes " + written + ": layer " + layer->name + " may not include " +
                                               (to ? "layer " + to->name : "a file in no layer")});
                continue;
            }
            if (exception >= 0 && used) used->insert(exception);
            // What the header brings in with it.
            memo.cut = false;
            // Each include's walk starts with cut cleared, so only a cycle met on this walk marks
            // it.
            for (const auto& [name, chain] : reached(root, target, files, memo)) {
                // Only the library's layer list counts: a layer that may not use a library
                // directly may not get it through a header either.
                if (libraryNamed(name)->layers.count(layer->name)) continue;
                findings.push_back({where, "includes " + written + ": layer " + layer->name + " may not use " + name +
                                               ", which it brings in (" + chain + ")"});
            }
        }
    }
    return findings;
}

std::vector<LayerRules::Finding> LayerRules::check(const fs::path& root) const { return run(root, nullptr); }

// Runs the whole check again and keeps only which allow lines were used; an allow line covering an
// include the layer rules already permit counts as unused, since allowed tries those rules first.
std::vector<LayerRules::Finding> LayerRules::unusedExceptions(const fs::path& root) const {
    std::set<int> used;
    run(root, &used);
    std::vector<Finding> findings;
    for (size_t i = 0; i < exceptions_.size(); ++i) {
        if (used.count(static_cast<int>(i))) continue;
        findings.push_back({"rule line " + std::to_string(exceptions_[i].line),
                            "allow " + exceptions_[i].from + " -> " + exceptions_[i].to + " is needed by no include"});
    }
    return findings;
}

// One line per finding, "where: what", each ending in a newline.
std::string LayerRules::describe(const std::vector<Finding>& findings) {
    std::string text;
    for (const Finding& f : findings) text += f.where + ": " + f.what + "\n";
    return text;
}

}  // namespace lumora::test
