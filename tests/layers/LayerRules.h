#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace lumora::test {

// The include rules of docs/layers.txt and their check on a source tree.
//
// A rule file has these kinds of lines (and # comments):
//   layer NAME FOLDER... : ALLOWED...
//     the folders (relative to the tree's root) that make up the layer, and
//     what its files may include besides their own layer: layers named
//     before it, folders of such layers, or "*" for anything; "-" for
//     nothing else.
//   apart FOLDER : REASON
//     a layer's folder that lies inside another layer's folder.
//   library NAME HEADER... : LAYERS...
//     a library from outside the tree by its headers, and the layers named
//     before it whose files may include them ("*": every layer). A header
//     is a folder ("libavcodec/"), a file ("zbar.h") or a name with "*"
//     for any run of characters but "/" ("Q*", "Qt*/", "q*.h"); of the
//     headers that match an include, the one with the longest text before
//     its first "*" names the library.
//   pass LIBRARY LAYER... : REASON
//     layers (that may use the library) whose headers hand it on to the
//     files that include them, and why that is safe.
//   allow FILE -> FILE-OR-FOLDER : REASON
//     one include of a file of the tree across the rules, with its reason.
// A file belongs to the layer of its nearest named folder. The C++
// standard library's headers (a name without "." or "/" that starts with a
// small letter: <vector>) may be included everywhere.
//
// The check reads every source and header (.h .hpp .c .cc .cpp) under the
// root but hidden folders and build trees (folders with a CMakeCache.txt),
// and every include in both forms. `#include "..."` is found beside the
// file first, then under the root; `#include <...>` under the root (as the
// compiler looks with the root as an include folder). An include found in
// neither place is a library's header. A file may include a header of the
// tree only when it may also use every library that header brings in
// through the headers it includes in turn (but those of a layer that passes
// the library on): the compiler reads them all.
class LayerRules {
public:
    // One broken rule: where ("file:line", or the file) and what.
    struct Finding {
        std::string where;
        std::string what;
    };

    // Reads the rules; false with `error` ("line N: ...") when they do not
    // parse or contradict themselves.
    bool parse(const std::string& text, std::string& error);
    bool load(const std::filesystem::path& file, std::string& error);

    // The includes under `root` that break the rules, and the source files
    // in no layer, in file order.
    std::vector<Finding> check(const std::filesystem::path& root) const;
    // The `allow` lines no include under `root` needs any more.
    std::vector<Finding> unusedExceptions(const std::filesystem::path& root) const;

    // What the rules hold, for a test that wants a case per rule: the
    // layers that may not include everything, and the libraries not open to
    // every layer.
    std::vector<std::string> restrictedLayers() const;
    std::vector<std::string> restrictedLibraries() const;
    // The layer of a file or folder of the tree ("" for none), the library
    // of a header ("" for none).
    std::string layerOfPath(const std::string& path) const;
    std::string libraryOf(const std::string& header) const;

    // Each finding on a line of its own.
    static std::string describe(const std::vector<Finding>& findings);

private:
    struct Layer {
        std::string name;
        std::vector<std::string> folders;
        std::set<std::string> layers;   // may include these layers
        std::vector<std::string> paths;  // and these folders
        bool anything = false;
    };
    struct Library {
        std::string name;
        std::vector<std::string> headers;
        std::set<std::string> layers;  // whose files may include them
        std::set<std::string> passers;  // whose headers hand them on
        bool everywhere = false;
    };
    struct Exception {
        std::string from;
        std::string to;
        int line = 0;
    };
    struct Include {
        int line = 0;
        std::string target;  // as written
        bool angled = false;  // <...>
    };

    const Layer* layerOf(const std::string& path) const;
    const Library* libraryFor(const std::string& header) const;
    const Library* libraryNamed(const std::string& name) const;
    bool allowed(const Layer& from, const std::string& file, const std::string& target, int* exception) const;
    // Every include of every source under `root`, by file (root-relative).
    std::map<std::string, std::vector<Include>> scan(const std::filesystem::path& root) const;
    // The file of the tree an include of `file` names ("" for a header from
    // outside the tree).
    static std::string resolve(const std::filesystem::path& root, const std::string& file, const Include& include);
    // The libraries a header of the tree brings in through its includes (and
    // theirs), but those a layer on the way passes on, each with the chain
    // of includes that brings it ("a.h -> b.h -> <lib/x.h>").
    using Reached = std::map<std::string, std::string>;
    using Graph = std::map<std::string, std::vector<Include>>;
    struct Memo {
        std::map<std::string, Reached> done;  // headers whose answer is known
        std::set<std::string> open;           // headers on the way
        bool cut = false;                     // a cycle was cut below
    };
    Reached reached(const std::filesystem::path& root, const std::string& header, const Graph& graph, Memo& memo) const;
    // The check itself; `used` collects the exceptions that were needed.
    std::vector<Finding> run(const std::filesystem::path& root, std::set<int>* used) const;

    std::vector<Layer> layers_;
    std::vector<Library> libraries_;
    std::vector<Exception> exceptions_;
};

}  // namespace lumora::test
