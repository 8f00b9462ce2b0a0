/*
 * Tests FrameRoadPage in four ways: the real docs/frame-road.md against the real source tree, a
 * small page edited one phrase at a time against that same tree, a fixture header written to a
 * temporary folder, and withoutComments on its own. Cases that expect a problem look for only a
 * part of a reported line, so the wording around that part may change without breaking them. The
 * real tree is read once through tree() and shared, while the temporary-tree test builds its own
 * checker for each case.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "docs/FrameRoadPage.h"
#include "support/TempDir.h"

using lumora::test::FrameRoadPage;

namespace fs = std::filesystem;

namespace {

// Both paths come from the LUMORA_SOURCE_DIR macro, which the build has to define for this file to
// compile; the page is looked for in its docs folder.
const fs::path kSourceDir = LUMORA_SOURCE_DIR;
const fs::path kPage = kSourceDir / "docs" / "frame-road.md";

// A missing or unreadable page gives an empty string rather than an error, and the first test
// turns that into a failed assertion.
std::string pageText() {
    std::ifstream in(kPage);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The function-local static reads the source tree once, on first use, and every test that calls
// tree() shares it through a const reference, so only const members run on it.
const FrameRoadPage& tree() {
    static const FrameRoadPage page(kSourceDir);
    return page;
}

// Indents each problem by two spaces, one per line, so a failure message lists them under its
// heading; no problems give an empty string.
std::string lines(const std::vector<std::string>& problems) {
    std::string out;
    for (const auto& p : problems) out += "  " + p + "\n";
    return out;
}

}  // namespace

// The page as it stands: its files, its code names and each stop's queues
// are the code's.
TEST(FrameRoadPage, ThePageIsTrueToTheSourceTree) {
    const std::string page = pageText();
    // Stops here when the page is missing, so an empty text is never what gets checked.
    ASSERT_FALSE(page.empty()) << kPage;
    const auto problems = tree().problems(page);
    EXPECT_TRUE(problems.empty()) << kPage.string() << " says what the code does not:\n" << lines(problems);
}

// Small pages that name what the code does not: each is reported, with the
// stop it is in where it concerns a queue; the same page told right is not.
TEST(FrameRoadPage, EachUntruthOfAFixturePageIsReported) {
    // The fixture names real files and classes of the tree, so it stays right only while the tree
    // keeps them; the expectation below proves that before any case edits it. Stop 2's label ends
    // in ".N", the form the checker reads as numbered by the code.
    const std::string right =
        "1. **Decoder** (`QvVideoDecoder`, base/decoder/QvVideoDecoder.cpp).\n"
        "   **Queue:** \"com.lumora.decoder\" (base/decoder/QvVideoDecoder.h), on a TCP link drained on\n"
        "   \"com.lumora.socket\" (base/link/PUConnection.cpp), the target set by\n"
        "   `decoder->decoderQueue()->setTarget(std::move(socketQueue))` (base/link/DataController.cpp).\n"
        "2. **Render** (`QvGLView`, base/utilities/QvGLView.cpp).\n"
        "   **Queue:** \"com.lumora.render.N\" (platform/graphics/RenderThread.cpp).\n";
    EXPECT_TRUE(tree().problems(right).empty()) << lines(tree().problems(right));

    // Each case swaps one phrase of `right` for a wrong one and names a part of the line the
    // checker must then report.
    struct Case {
        const char* what;
        std::string from, to;  // replaced in `right`
        const char* reported;  // a part of the problem's line
    };
    const Case cases[] = {
        {"a label the named file gives no queue", "\"com.lumora.socket\" (base/link/PUConnection.cpp)",
         "\"com.lumora.socket\" (base/decoder/QvVideoDecoder.cpp)",
         "stop 1: base/decoder/QvVideoDecoder.cpp gives no"},
        {"a label no queue has", "\"com.lumora.decoder\"", "\"com.lumora.decode\"",
         "stop 1: base/decoder/QvVideoDecoder.h"},
        {"a queue used in another file", "(base/link/DataController.cpp)", "(base/decoder/QvVideoDecoder.cpp)",
         "stop 1: base/decoder/QvVideoDecoder.cpp does not use"},
        {"a numbered label of another prefix", "com.lumora.render.N", "com.lumora.draw.N", "stop 2: platform/graphics"},
        {"a label without its file", "\"com.lumora.render.N\" (platform/graphics/RenderThread.cpp)",
         "\"com.lumora.render.N\"", "stop 2: a queue label without its file"},
        {"a stop without its queue",
         "   **Queue:** \"com.lumora.render.N\" (platform/graphics/RenderThread.cpp).\n", "",
         "stop 2: no **Queue:**"},
        {"a file that is not there", "base/utilities/QvGLView.cpp", "base/utilities/QvGLBrush.cpp",
         "no file or folder base/utilities/QvGLBrush.cpp"},
        {"a class the code does not have", "`QvGLView`", "`QvGLBrush`", "QvGLBrush is in no source file"},
        {"a member its class does not have", "`QvVideoDecoder`", "`QvVideoDecoder::decodeNow`",
         "QvVideoDecoder.h/.cpp have no decodeNow"},
    };
    for (const Case& c : cases) {
        std::string page = right;
        // Only the first occurrence is replaced. The ASSERT stops the test when `from` is no
        // longer in `right`, so an edited fixture cannot quietly turn a case into a second check
        // of the unchanged page.
        const size_t at = page.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.what;
        page.replace(at, c.from.size(), c.to);
        const auto problems = tree().problems(page);
        // Any reported line holding the part counts; other problems the same edit causes are
        // allowed.
        bool reported = false;
        for (const auto& p : problems)
            if (p.find(c.reported) != std::string::npos) reported = true;
        EXPECT_TRUE(reported) << c.what << ": expected a problem with \"" << c.reported << "\", got:\n"
                              << lines(problems);
    }
}

// The checker reads code, not what comments say of it: a tree whose header
// quotes the queue's label, a member and the constants' values in comments
// only, with the code itself changed, fails; so does a constant the page
// quotes with another value than the code's, or without a value. The fixture
// tree is a decoder header of a few lines; the page a stop about it.
TEST(FrameRoadPage, CommentsAreNotCodeAndQuotedConstantsCarryTheCodesValues) {
    // The comments repeat the label, both constants with their values, and decodeNow, so a checker
    // that read comments would pass where it must fail. The line comment after kQueueLabel holds
    // "com.lumora.old", a label found only in a comment.
    const std::string rightHeader =
        "#pragma once\n"
        "// Decodes on \"com.lumora.decoder\"; a live view keeps kLiveHandOver = 1\n"
        "// picture, a recording kPlaybackReadAhead = 8 (see decodeFrame).\n"
        "class QvVideoDecoder {\n"
        "public:\n"
        "    static constexpr const char* kQueueLabel = \"com.lumora.decoder\";  // \"com.lumora.old\"\n"
        "    static constexpr size_t kLiveHandOver = 1;\n"
        "    static constexpr size_t kPlaybackReadAhead{8};\n"
        "    /* void decodeNow(); */\n"
        "    void decodeFrame();\n"
        "};\n";
    // One constant is quoted bare and one with its class, so both lookups run: any file defining
    // `kLiveHandOver`, and only QvVideoDecoder.h/.cpp for the other.
    const std::string rightPage =
        "1. **Decoder** (`QvVideoDecoder::decodeFrame`, base/decoder/QvVideoDecoder.h) keeps one\n"
        "   picture (`kLiveHandOver` = 1); a recording reads ahead\n"
        "   (`QvVideoDecoder::kPlaybackReadAhead` = 8).\n"
        "   **Queue:** \"com.lumora.decoder\" (base/decoder/QvVideoDecoder.h).\n";
    struct Case {
        const char* what;
        const char* inHeader[2];  // replaced in the header
        const char* onPage[2];    // replaced in the page
        const char* reported;     // a part of a problem's line; null: none
    };
    // The first case edits nothing and expects no problem, proving the fixture right before the
    // others make it wrong; an empty first string means that side stays as written.
    const Case cases[] = {
        {"the tree as the page tells it", {"", ""}, {"", ""}, nullptr},
        {"the queue's label renamed in the code, a comment keeps it",
         {"kQueueLabel = \"com.lumora.decoder\"", "kQueueLabel = \"com.lumora.video\""}, {"", ""},
         "gives no queue the label \"com.lumora.decoder\""},
        {"a label that is in a comment only", {"", ""},
         {"\"com.lumora.decoder\" (base", "\"com.lumora.old\" (base"}, "gives no queue the label \"com.lumora.old\""},
        {"a member that is in a comment only", {"", ""}, {"::decodeFrame", "::decodeNow"}, "have no decodeNow"},
        {"a constant changed in the code", {"kLiveHandOver = 1;", "kLiveHandOver = 3;"}, {"", ""},
         "`kLiveHandOver` = 1, but base/decoder/QvVideoDecoder.h gives it 3"},
        {"a constant braced, changed in the code", {"kPlaybackReadAhead{8}", "kPlaybackReadAhead{0}"}, {"", ""},
         "`QvVideoDecoder::kPlaybackReadAhead` = 8, but base/decoder/QvVideoDecoder.h gives it 0"},
        {"a constant quoted without its value", {"", ""}, {"(`kLiveHandOver` = 1)", "(`kLiveHandOver`)"},
         "`kLiveHandOver` is quoted without its value"},
        {"a constant the code defines nowhere", {"", ""}, {"`kLiveHandOver` = 1", "`kLiveKeep` = 1"},
         "`kLiveKeep`: no source file defines it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string header = rightHeader;
        std::string page = rightPage;
        if (*c.inHeader[0]) {
            const size_t at = header.find(c.inHeader[0]);
            ASSERT_NE(at, std::string::npos);
            header.replace(at, std::string(c.inHeader[0]).size(), c.inHeader[1]);
        }
        if (*c.onPage[0]) {
            const size_t at = page.find(c.onPage[0]);
            ASSERT_NE(at, std::string::npos);
            page.replace(at, std::string(c.onPage[0]).size(), c.onPage[1]);
        }
        // Each case gets its own temporary tree, so a header edited for one case never reaches the
        // next.
        lumora::test::TempDir dir;
        fs::create_directories(fs::path(dir.path()) / "base" / "decoder");
        // The stream is a temporary destroyed at the end of this statement, so the header is
        // flushed and closed before the checker below reads the folder.
        std::ofstream(fs::path(dir.path()) / "base" / "decoder" / "QvVideoDecoder.h") << header;
        // The tree holds only this one header, so every name and constant the page quotes must be
        // found in it.
        const auto problems = FrameRoadPage(dir.path()).problems(page);
        if (!c.reported) {
            EXPECT_TRUE(problems.empty()) << lines(problems);
            continue;
        }
        bool reported = false;
        for (const auto& p : problems)
            if (p.find(c.reported) != std::string::npos) reported = true;
        EXPECT_TRUE(reported) << "expected a problem with \"" << c.reported << "\", got:\n" << lines(problems);
    }
}

// Comments go, each as one blank; string and character literals stay
// whole, raw strings too, whatever they hold.
TEST(FrameRoadPage, CommentsGoAndLiteralsStay) {
    // Each expected output keeps everything outside comments byte for byte: a line comment becomes
    // one blank before its line end, a block comment one blank even across lines. The 1'000 case
    // checks that a digit separator opens no character literal.
    const struct {
        const char* source;
        const char* code;
    } cases[] = {
        {"int a; // note\nint b;", "int a;  \nint b;"},
        {"int a; /* one\ntwo */ int b;", "int a;   int b;"},
        {"f(\"// not a comment\"); // one", "f(\"// not a comment\");  "},
        {"f(\"a \\\" /* b\"); g();", "f(\"a \\\" /* b\"); g();"},
        {"char q = '\"'; // \"x\"\nint n = 1'000; // y", "char q = '\"';  \nint n = 1'000;  "},
        {"auto r = R\"x(// \" /* )x\"; // z", "auto r = R\"x(// \" /* )x\";  "},
        {"auto r = u8R\"(a // b)\"; int BAR = 1; // c", "auto r = u8R\"(a // b)\"; int BAR = 1;  "},
        {"// a line \\\n   that goes on\nint c;", " \nint c;"},
    };
    // In the last case the backslash continues the line comment onto the next line, so both lines
    // become one blank and only the second line end stays.
    for (const auto& c : cases)
        EXPECT_EQ(FrameRoadPage::withoutComments(c.source), c.code) << c.source;
}
