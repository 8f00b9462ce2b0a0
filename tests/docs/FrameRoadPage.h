#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace lumora::test {

// What docs/frame-road.md says, checked against the source tree's code:
// its comments are not read (what a comment says proves nothing of the
// code), its string literals are.
//
// - every file or folder it names exists (a bare file name somewhere in the
//   tree, a path at that path);
// - every code name in backticks is in the code: each identifier in it is a
//   word of some source file, and in `Class::member` the member is a word of
//   Class.h or Class.cpp when the tree has such a file;
// - every numbered stop has a "**Queue:**" paragraph naming at least one
//   queue, in the page's fixed form: a label in quotes followed by the
//   file, in brackets, that gives a queue that label (the file holds the
//   quoted label; a label ending in ".N" is numbered by the code, so the
//   file holds the quoted label up to the N), or a code name in backticks
//   followed by the file, in brackets, that uses it (the file holds the
//   code as written). A quoted label without its file is a problem too;
// - every constant it quotes (a code name in backticks of the form kName, or
//   Class::kName) comes with its value as the code gives it, in the form
//   "`kName` = value": the code defines the constant (in Class.h or
//   Class.cpp for Class::kName, else in every source file that defines one
//   of that name) with that value, spaces aside ("= value" or "{value}").
class FrameRoadPage {
public:
    // Reads the sources (.h and .cpp) of the engine, the screens, the
    // programs and the tools under `sourceDir`.
    explicit FrameRoadPage(std::filesystem::path sourceDir);

    // The problems of `page`, one line each ("stop 5: ..."); none when the
    // page is true to the tree.
    std::vector<std::string> problems(const std::string& page) const;

    std::vector<std::string> pathProblems(const std::string& page) const;
    std::vector<std::string> codeNameProblems(const std::string& page) const;
    std::vector<std::string> queueProblems(const std::string& page) const;
    std::vector<std::string> constantProblems(const std::string& page) const;

    // C++ source without its comments: each comment becomes one blank (a
    // line comment's line end stays), string and character literals (raw
    // ones too) stay as they are.
    static std::string withoutComments(const std::string& source);

private:
    bool isWordOfTree(const std::string& word) const;
    // The code of a file under the source folder (a source file's without
    // its comments); empty when there is none.
    std::string fileText(const std::string& relative) const;

    std::filesystem::path root_;
    // Relative path -> code (without comments), for every source file read.
    std::map<std::string, std::string> sources_;
    // Every identifier of every source file.
    std::set<std::string> words_;
};

}  // namespace lumora::test
