/*
 * Checks a documentation page of numbered "stops" against the source tree it describes. The
 * constructor walks the listed source folders once, strips comments from every .h and .cpp file,
 * and keeps that text by relative path along with the set of every identifier it contains.
 * problems() then runs four const checks over that state and returns readable messages, an empty
 * list meaning the page agrees with the code. The checks are: every path named on the page exists,
 * every backticked name occurs in the code, each stop's queue paragraph points at files that
 * really use those queues, and each quoted k-constant has the value its definition gives.
 */
#include "docs/FrameRoadPage.h"

#include <cctype>
#include <fstream>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

namespace lumora::test {

namespace {

// The folders whose code the page describes.
const char* const kSourceFolders[] = {"app", "base", "demo", "platform", "programs", "tools", "ui"};

// Binary mode keeps the bytes unchanged; a file that cannot be read yields an empty string, which
// fileText's callers treat as no file.
std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Only these two extensions are scanned by the constructor and stripped of comments; any other
// file is read as it stands.
bool isSource(const fs::path& file) {
    const std::string ext = file.extension().string();
    return ext == ".h" || ext == ".cpp";
}

// Words of the language and of the C++ library, which name nothing of ours.
bool isLanguageWord(const std::string& word) {
    // Only words of two or more characters reach this test; these are exempt from the tree lookup
    // in codeNameProblems.
    static const char* const kWords[] = {"std", "const", "shared_ptr", "make_shared", "move", "unique_ptr"};
    for (const char* w : kWords)
        if (word == w) return true;
    return false;
}

// The page's numbered stops ("1. **Socket read** ..."), each with the text
// up to the next stop or the first line that is no longer indented.
struct Stop {
    int number = 0;
    std::string text;
};

// A line matching the heading pattern starts a new stop whose text begins with that line. Blank
// and space-indented lines are appended to it, and the first other line ends it and is itself
// dropped. For example "1. **Read**", "   **Queue:** ...", "", "Next." gives stop 1 three lines.
std::vector<Stop> stopsOf(const std::string& page) {
    static const std::regex kStart(R"(^(\d+)\. \*\*)");
    std::vector<Stop> stops;
    std::istringstream lines(page);
    std::string line;
    bool inStop = false;
    while (std::getline(lines, line)) {
        std::smatch m;
        if (std::regex_search(line, m, kStart)) {
            stops.push_back({std::stoi(m[1].str()), line + "\n"});
            inStop = true;
            continue;
        }
        if (!inStop) continue;
        // A tab-indented line counts as unindented and ends the stop.
        if (!line.empty() && line[0] != ' ') {
            inStop = false;
            continue;
        }
        stops.back().text += line + "\n";
    }
    return stops;
}

// The stop's "**Queue:**" paragraph, its lines joined by blanks; empty when
// it has none.
std::string queueParagraph(const std::string& stopText) {
    // The paragraph runs from the marker to the first blank line or to the end of the stop. Runs
    // of spaces and newlines collapse into one blank, so a label whose bracketed file wraps onto
    // the next line still matches as one phrase.
    const size_t start = stopText.find("**Queue:**");
    if (start == std::string::npos) return {};
    size_t end = stopText.find("\n\n", start);
    if (end == std::string::npos) end = stopText.size();
    std::string paragraph = stopText.substr(start, end - start);
    std::string joined;
    bool blank = false;
    for (char c : paragraph) {
        const bool space = c == '\n' || c == ' ';
        if (space && blank) continue;
        joined += space ? ' ' : c;
        blank = space;
    }
    return joined;
}

bool isIdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Spaces left out.
std::string compact(const std::string& text) {
    std::string out;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c))) out += c;
    return out;
}

// The whole text must be a known top folder plus at least one "/segment", so "app" alone is no
// tree path but "app/core" is.
bool isTreePath(const std::string& text) {
    static const std::regex kPath(
        R"(^(app|base|demo|docs|platform|programs|resources|scripts|tests|tools|ui)(/[A-Za-z0-9_.+-]+)+$)");
    return std::regex_match(text, kPath);
}

}  // namespace

// Missing folders are skipped. Identifiers are taken after comments are removed, so a name that
// only appears in a comment does not count; names inside string literals do. Keys are generic
// relative paths such as "app/core/Device.h", the form that fileText and the checks look up.
FrameRoadPage::FrameRoadPage(fs::path sourceDir) : root_(std::move(sourceDir)) {
    static const std::regex kIdentifier(R"([A-Za-z_][A-Za-z0-9_]*)");
    for (const char* folder : kSourceFolders) {
        const fs::path dir = root_ / folder;
        if (!fs::is_directory(dir)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            if (!entry.is_regular_file() || !isSource(entry.path())) continue;
            std::string text = withoutComments(readAll(entry.path()));
            for (std::sregex_iterator it(text.begin(), text.end(), kIdentifier), end; it != end; ++it)
                words_.insert(it->str());
            sources_[fs::relative(entry.path(), root_).generic_string()] = std::move(text);
        }
    }
}

bool FrameRoadPage::isWordOfTree(const std::string& word) const { return words_.count(word) > 0; }

// Scanned sources come from the cache. Any other file under the root, such as one under tests or
// resources, is read from disk. An absent file and an empty one both give "".
std::string FrameRoadPage::fileText(const std::string& relative) const {
    auto it = sources_.find(relative);
    if (it != sources_.end()) return it->second;
    const fs::path file = root_ / relative;
    if (!fs::is_regular_file(file)) return {};
    return isSource(file) ? withoutComments(readAll(file)) : readAll(file);
}

std::string FrameRoadPage::withoutComments(const std::string& source) {
    std::string out;
    out.reserve(source.size());
    const size_t n = source.size();
    size_t i = 0;
    while (i < n) {
        const char c = source[i];
        const char next = i + 1 < n ? source[i + 1] : '\0';
        if (c == '/' && next == '/') {
            // To the line's end; a backslash at the end of a line goes on.
            i += 2;
            while (i < n && source[i] != '\n') i += source[i] == '\\' && i + 1 < n ? 2 : 1;
            out += ' ';
            continue;
        }
        if (c == '/' && next == '*') {
            const size_t end = source.find("*/", i + 2);
            // An unclosed block comment swallows the rest of the source.
            i = end == std::string::npos ? n : end + 2;
            out += ' ';
            continue;
        }
        if (c == 'R' && next == '"') {
            // A raw string, R"delimiter( ... )delimiter", with or without a
            // prefix (u8R, uR, UR, LR), not an identifier ending in R.
            size_t word = i;
            while (word > 0 && isIdentifierChar(source[word - 1])) --word;
            // The prefix is the identifier text just before R: "u8R\"" gives "u8", but "fooR\""
            // gives "foo", so R is copied as a plain character and the quote starts an ordinary
            // string on the next pass.
            const std::string prefix = source.substr(word, i - word);
            const size_t open = source.find('(', i + 2);
            if ((prefix.empty() || prefix == "u8" || prefix == "u" || prefix == "U" || prefix == "L") &&
                open != std::string::npos) {
                // The delimiter is whatever lies between R" and "(": R"re( needs )re" to close,
                // and an unclosed raw string runs to the end.
                const std::string closing = ")" + source.substr(i + 2, open - i - 2) + "\"";
                const size_t end = source.find(closing, open + 1);
                const size_t stop = end == std::string::npos ? n : end + closing.size();
                out.append(source, i, stop - i);
                i = stop;
                continue;
            }
        }
        if (c == '"' || c == '\'') {
            // A digit separator (1'000) is no character literal.
            if (c == '\'' && i > 0 && std::isalnum(static_cast<unsigned char>(source[i - 1])) &&
                std::isxdigit(static_cast<unsigned char>(next))) {
                out += c;
                ++i;
                continue;
            }
            size_t j = i + 1;
            while (j < n && source[j] != c && source[j] != '\n') j += source[j] == '\\' ? 2 : 1;
            j = std::min(j + 1, n);
            out.append(source, i, j - i);
            i = j;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

// Messages come in check order: paths, code names, queues, then constants.
std::vector<std::string> FrameRoadPage::problems(const std::string& page) const {
    std::vector<std::string> all = pathProblems(page);
    for (auto& p : codeNameProblems(page)) all.push_back(std::move(p));
    for (auto& p : queueProblems(page)) all.push_back(std::move(p));
    for (auto& p : constantProblems(page)) all.push_back(std::move(p));
    return all;
}

std::vector<std::string> FrameRoadPage::pathProblems(const std::string& page) const {
    std::vector<std::string> out;
    // Paths under the checkout's folders, and bare source file names.
    static const std::regex kPath(
        R"(\b(?:app|base|demo|docs|platform|programs|resources|scripts|tests|tools|ui))"
        R"((?:/[A-Za-z0-9_.+-]*[A-Za-z0-9_])+)");
    // Each segment must end in a letter, digit or underscore, so a sentence's full stop falls
    // away: "app/x.h." matches as "app/x.h". Folders count as well as files.
    for (std::sregex_iterator it(page.begin(), page.end(), kPath), end; it != end; ++it) {
        const std::string path = it->str();
        if (!fs::exists(root_ / path)) out.push_back("no file or folder " + path);
    }
    // The name must follow a blank or "(" or open the page, so the tail of "app/x.h" is not taken
    // here. Only files in the scanned folders are searched, so a bare name of a file elsewhere is
    // reported.
    static const std::regex kBareFile(R"((^|[\s(])([A-Za-z0-9_]+\.(?:cpp|h))\b)");
    for (std::sregex_iterator it(page.begin(), page.end(), kBareFile), end; it != end; ++it) {
        const std::string name = (*it)[2].str();
        bool found = false;
        for (const auto& [path, text] : sources_)
            if (fs::path(path).filename() == name) found = true;
        if (!found) out.push_back("no source file named " + name);
    }
    return out;
}

// Words under two characters are let through. For `Owner::member`, if sources named Owner.h or
// Owner.cpp exist, the member must occur as a whole word in one of them; an owner with no such
// files is not checked.
std::vector<std::string> FrameRoadPage::codeNameProblems(const std::string& page) const {
    std::vector<std::string> out;
    static const std::regex kCode("`([^`]+)`");
    static const std::regex kIdentifier(R"([A-Za-z_][A-Za-z0-9_]*)");
    static const std::regex kMember(R"(\b([A-Za-z_][A-Za-z0-9_]*)::([A-Za-z_][A-Za-z0-9_]*))");
    for (std::sregex_iterator it(page.begin(), page.end(), kCode), end; it != end; ++it) {
        const std::string code = (*it)[1].str();
        if (isTreePath(code)) continue;  // a folder, checked as a path
        for (std::sregex_iterator w(code.begin(), code.end(), kIdentifier), wend; w != wend; ++w) {
            const std::string word = w->str();
            if (word.size() < 2 || isLanguageWord(word)) continue;
            if (!isWordOfTree(word)) out.push_back("`" + code + "`: " + word + " is in no source file");
        }
        for (std::sregex_iterator m(code.begin(), code.end(), kMember), mend; m != mend; ++m) {
            const std::string owner = (*m)[1].str();
            const std::string member = (*m)[2].str();
            // The owner's own files, where the tree has them.
            std::vector<const std::string*> texts;
            for (const auto& [path, text] : sources_) {
                const fs::path p(path);
                if (p.stem() == owner && isSource(p)) texts.push_back(&text);
            }
            if (texts.empty()) continue;
            // The member is made only of identifier characters, so it goes into the pattern
            // without escaping.
            const std::regex word("\\b" + member + "\\b");
            bool found = false;
            for (const std::string* text : texts)
                if (std::regex_search(*text, word)) found = true;
            if (!found) out.push_back("`" + code + "`: " + owner + ".h/.cpp have no " + member);
        }
    }
    return out;
}

// In each stop's queue paragraph, a "label" (file) pair needs a tree path that exists and contains
// the quoted label, and a `code` (file) pair needs the file to contain that code text. Every
// quoted label must carry its file, and at least one pair must name a file that could be read.
std::vector<std::string> FrameRoadPage::queueProblems(const std::string& page) const {
    std::vector<std::string> out;
    const std::vector<Stop> stops = stopsOf(page);
    if (stops.empty()) out.push_back("no numbered stops");
    static const std::regex kLabelAt(R"re("([^"]+)"\s*\(([^)]*)\))re");
    static const std::regex kCodeAt(R"(`([^`]+)`\s*\(([^)]*)\))");
    static const std::regex kLabel(R"re("([^"]+)")re");
    for (const Stop& stop : stops) {
        const std::string where = "stop " + std::to_string(stop.number) + ": ";
        const std::string queue = queueParagraph(stop.text);
        if (queue.empty()) {
            out.push_back(where + "no **Queue:** paragraph");
            continue;
        }
        size_t named = 0;
        size_t labelsWithFile = 0;
        for (std::sregex_iterator it(queue.begin(), queue.end(), kLabelAt), end; it != end; ++it) {
            const std::string label = (*it)[1].str();
            const std::string file = (*it)[2].str();
            ++labelsWithFile;
            if (!isTreePath(file)) {
                out.push_back(where + "\"" + label + "\" is followed by (" + file + "), not a file");
                continue;
            }
            const std::string text = fileText(file);
            if (text.empty()) {
                out.push_back(where + "no file " + file);
                continue;
            }
            // "com.lumora.render.N": the code numbers the label.
            const bool numbered = label.size() > 2 && label.compare(label.size() - 2, 2, ".N") == 0;
            const std::string quoted = "\"" + (numbered ? label.substr(0, label.size() - 1) : label + "\"");
            if (text.find(quoted) == std::string::npos)
                out.push_back(where + file + " gives no queue the label \"" + label + "\"");
            // Counted once the file has been read, even when the label is missing; that mismatch
            // is reported on its own.
            ++named;
        }
        for (std::sregex_iterator it(queue.begin(), queue.end(), kCodeAt), end; it != end; ++it) {
            const std::string code = (*it)[1].str();
            const std::string file = (*it)[2].str();
            if (!isTreePath(file)) {
                out.push_back(where + "`" + code + "` is followed by (" + file + "), not a file");
                continue;
            }
            const std::string text = fileText(file);
            if (text.empty()) {
                out.push_back(where + "no file " + file);
                continue;
            }
            if (text.find(code) == std::string::npos)
                out.push_back(where + file + " does not use `" + code + "`");
            ++named;
        }
        size_t labels = 0;
        for (std::sregex_iterator it(queue.begin(), queue.end(), kLabel), end; it != end; ++it) ++labels;
        // Counts every quoted string in the paragraph: in "\"a\" (app/x.cpp) and \"b\"" there are
        // 2 labels but only 1 with a file, so a message follows.
        if (labels != labelsWithFile) out.push_back(where + "a queue label without its file in brackets");
        if (named == 0) out.push_back(where + "the **Queue:** paragraph names no queue with its file");
    }
    return out;
}

}  // namespace lumora::test

namespace lumora::test {

// A backticked kName or Owner::kName must be followed by "= value", and the = may stand at a line
// break. The value ends at whitespace, a comma, a semicolon or ")". Every definition found must
// give the same value once spaces are removed. Example: "`kDepth` = 8." yields 8, which "constexpr
// int kDepth = 8;" gives too.
std::vector<std::string> FrameRoadPage::constantProblems(const std::string& page) const {
    std::vector<std::string> out;
    static const std::regex kQuoted(
        R"(`(?:([A-Za-z_][A-Za-z0-9_]*)::)?(k[A-Z][A-Za-z0-9_]*)`(?:[ \t]*\n?[ \t]*=[ \t]*\n?[ \t]*([^\s,;)]+))?)");
    for (std::sregex_iterator it(page.begin(), page.end(), kQuoted), end; it != end; ++it) {
        const std::string owner = (*it)[1].str();
        const std::string name = (*it)[2].str();
        const std::string quoted = (owner.empty() ? "" : owner + "::") + name;
        if (!(*it)[3].matched) {
            out.push_back("`" + quoted + "` is quoted without its value (`" + quoted + "` = value)");
            continue;
        }
        std::string value = (*it)[3].str();
        if (!value.empty() && value.back() == '.') value.pop_back();  // the sentence's end
        // Where the code defines it: "kName = value;" or "kName{value}".
        const std::regex definition("\\b" + name + R"(\s*(?:=(?!=)\s*([^;{}]+?)\s*;|\{([^{};]*)\}))");
        // Class::kName: in the class's own files, where the tree has them.
        bool ownerHasFiles = false;
        for (const auto& [path, text] : sources_)
            if (!owner.empty() && fs::path(path).stem() == owner) ownerHasFiles = true;
        size_t definitions = 0;
        for (const auto& [path, text] : sources_) {
            // When the owner has files, only they are searched; otherwise every source is, so an
            // unqualified name defined in several files must agree in all of them.
            if (ownerHasFiles && fs::path(path).stem() != owner) continue;
            if (text.find(name) == std::string::npos) continue;  // the search below is slow
            for (std::sregex_iterator d(text.begin(), text.end(), definition), dend; d != dend; ++d) {
                ++definitions;
                const std::string given = (*d)[1].matched ? (*d)[1].str() : (*d)[2].str();
                if (compact(given) != compact(value))
                    out.push_back("`" + quoted + "` = " + value + ", but " + path + " gives it " + compact(given));
            }
        }
        // A name with a value on the page that no scanned source defines in either form is
        // reported.
        if (definitions == 0) out.push_back("`" + quoted + "`: no source file defines it");
    }
    return out;
}

}  // namespace lumora::test
