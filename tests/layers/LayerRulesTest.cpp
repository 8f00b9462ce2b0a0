#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "layers/LayerRules.h"
#include "support/TempDir.h"

using lumora::test::LayerRules;
using lumora::test::TempDir;

namespace fs = std::filesystem;

namespace {

const fs::path kSourceDir = LUMORA_SOURCE_DIR;
const fs::path kRuleFile = kSourceDir / "docs" / "layers.txt";

void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

std::vector<std::string> places(const std::vector<LayerRules::Finding>& findings) {
    std::vector<std::string> out;
    for (const auto& f : findings) out.push_back(f.where);
    return out;
}

}  // namespace

// The real tree against the real rules: every violation is listed with its
// file and line.
TEST(LayerRules, TheSourceTreeKeepsTheRulesOfDocsLayers) {
    LayerRules rules;
    std::string error;
    ASSERT_TRUE(rules.load(kRuleFile, error)) << kRuleFile << ": " << error;
    const auto findings = rules.check(kSourceDir);
    EXPECT_TRUE(findings.empty()) << findings.size() << " include(s) break " << kRuleFile.string() << ":\n"
                                  << LayerRules::describe(findings);
    const auto stale = rules.unusedExceptions(kSourceDir);
    EXPECT_TRUE(stale.empty()) << LayerRules::describe(stale);
}

// The real rules on a small tree of their own: the forbidden includes (the
// decoder reaching up into the link, the link using UDT outside the UDT
// module and the application through the link's header, a screen including
// Qt itself, an engine file including Qt, a screen reaching a demo, a
// library no rule names, a file in no layer) are each reported at their
// line, in either form; what the rules allow (either form, the C++ library,
// a library the layer uses, the system's headers) is not.
TEST(LayerRules, TheRulesReportEachForbiddenIncludeOfAFixtureTree) {
    LayerRules rules;
    std::string error;
    ASSERT_TRUE(rules.load(kRuleFile, error)) << error;
    TempDir dir;
    const fs::path root = dir.path();
    write(root / "platform/Log.h", "#pragma once\n#include <unistd.h>\n");
    write(root / "platform/Log.cpp", "#include \"platform/Log.h\"\n#include <spdlog/spdlog.h>\n");
    write(root / "platform/Sound.cpp", "#include <pulse/simple.h>\n#include <lame/lame.h>\n");
    write(root / "base/link/Session.h", "#pragma once\n#include \"platform/Log.h\"\n#include \"udt/udt.h\"\n");
    write(root / "base/decoder/Decoder.cpp",
          "#include \"base/decoder/Decoder.h\"\n"
          "#include <platform/Log.h>\n"
          "#include \"base/link/Session.h\"\n"
          "#include <base/link/Session.h>\n");
    write(root / "base/decoder/Decoder.h",
          "#pragma once\n#include <vector>\n#include \"Frame.h\"\n#include <libavcodec/avcodec.h>\n");
    write(root / "base/decoder/Frame.h", "#pragma once\n");
    write(root / "app/Entry.cpp", "#include <QString>\n#include \"base/link/Session.h\"\n");
    write(root / "demo/World.h", "#pragma once\n#include \"app/Entry.h\"\n");
    write(root / "app/Entry.h", "#pragma once\n");
    write(root / "ui/kit/UIView.h", "#pragma once\n#include <QWidget>\n#include <QtWidgets/qdrawutil.h>\n");
    write(root / "ui/common/Pane.cpp",
          "#include \"ui/kit/UIView.h\"\n"
          "#include <QPainter>\n"
          "#include \"demo/World.h\"\n"
          "#include \"ui/common/Missing.h\"\n"
          "#include <qrencode.h>\n"
          "#include <qpainter.h>\n");
    write(root / "ui/tablet/ViewControllerHD.h", "#pragma once\n#include \"ui/phone/DeviceMgmtController.h\"\n");
    write(root / "ui/tablet/Other.h", "#pragma once\n#include <ui/phone/DeviceMgmtController.h>\n");
    write(root / "ui/phone/DeviceMgmtController.h", "#pragma once\n#include \"ui/common/Pane.h\"\n");
    write(root / "ui/common/Pane.h", "#pragma once\n");
    write(root / "tests/AnyTest.cpp", "#include <QWidget>\n#include \"demo/World.h\"\n#include \"support/Gone.h\"\n");
    // The programs' mains hand the demonstrations to the modes below them; a
    // file of the application does not reach up to them.
    write(root / "programs/lumora-live.cpp", "#include \"demo/World.h\"\n#include \"app/Entry.h\"\n");
    write(root / "app/Live.cpp", "#include \"demo/World.h\"\n");
    write(root / "stray/Loose.cpp", "int loose;\n");
    write(root / "build-x/CMakeCache.txt", "");
    write(root / "build-x/Generated.cpp", "#include <QWidget>\n");

    const auto findings = rules.check(root);
    EXPECT_EQ(places(findings), (std::vector<std::string>{
                                    "app/Entry.cpp:1",               // <QString> in the engine
                                    "app/Entry.cpp:2",               // UDT through the link's header
                                    "app/Live.cpp:1",                // the application includes the demo
                                    "base/decoder/Decoder.cpp:3",    // the decoder includes the link
                                    "base/decoder/Decoder.cpp:4",    // ... in the other form
                                    "base/link/Session.h:3",         // UDT outside the UDT module
                                    "platform/Sound.cpp:2",          // a library no rule names
                                    "stray/Loose.cpp",               // a folder of no layer
                                    "ui/common/Pane.cpp:2",          // a screen includes Qt itself
                                    "ui/common/Pane.cpp:3",          // a screen includes the demo
                                    "ui/common/Pane.cpp:4",          // not in the tree
                                    "ui/common/Pane.cpp:6",          // Qt by its small letters
                                    "ui/tablet/Other.h:2",           // the phone, without an exception
                                }))
        << LayerRules::describe(findings);
    ASSERT_EQ(findings.size(), 13u);
    EXPECT_EQ(findings[0].what, "includes <QString>: layer app may not use Qt");
    EXPECT_EQ(findings[1].what, "includes \"base/link/Session.h\": layer app may not use UDT, which it brings in "
                                "(base/link/Session.h -> \"udt/udt.h\")");
    EXPECT_EQ(findings[2].what, "includes \"demo/World.h\": layer app may not include layer demo");
    EXPECT_EQ(findings[3].what, "includes \"base/link/Session.h\": layer decoder may not include layer link");
    EXPECT_EQ(findings[4].what, "includes <base/link/Session.h>: layer decoder may not include layer link");
    EXPECT_EQ(findings[5].what, "includes \"udt/udt.h\": layer link may not use UDT");
    EXPECT_EQ(findings[6].what, "includes <lame/lame.h>, a header of no library of the rules");
    EXPECT_EQ(findings[10].what, "includes \"ui/common/Missing.h\", which is not in the tree");
    // The one exception is used by this tree.
    const auto stale = rules.unusedExceptions(root);
    EXPECT_TRUE(stale.empty()) << LayerRules::describe(stale);
}

// An include of a header of the tree brings in what that header includes,
// down to the libraries: a file that may not use a library may not include a
// header that includes it, however deep (FFmpeg through the decoder's
// headers into the link and a screen; libqrencode through a shared screen
// header into the phone), unless a layer on the way hands it on (Qt through
// the toolkit's headers). A cycle of includes ends.
TEST(LayerRules, AHeaderBringsInTheLibrariesItIncludes) {
    LayerRules rules;
    std::string error;
    ASSERT_TRUE(rules.load(kRuleFile, error)) << error;
    TempDir dir;
    const fs::path root = dir.path();
    write(root / "base/decoder/Ptr.h", "#pragma once\n#include <libavcodec/avcodec.h>\n#include <vector>\n");
    write(root / "base/decoder/Decoder.h", "#pragma once\n#include \"Ptr.h\"\n#include \"base/decoder/Cycle.h\"\n");
    write(root / "base/decoder/Cycle.h", "#pragma once\n#include \"base/decoder/Decoder.h\"\n");
    write(root / "base/decoder/Decoder.cpp", "#include \"base/decoder/Decoder.h\"\n");
    write(root / "base/utilities/View.h", "#pragma once\n#include <base/decoder/Decoder.h>\n");
    write(root / "base/link/Session.h", "#pragma once\n#include <string>\n#include \"base/decoder/Decoder.h\"\n");
    write(root / "base/link/Loop.h", "#pragma once\n#include \"base/decoder/Cycle.h\"\n");
    write(root / "ui/kit/UIView.h", "#pragma once\n#include <QWidget>\n");
    write(root / "ui/kit/UILabel.h", "#pragma once\n#include \"ui/kit/UIView.h\"\n");
    write(root / "ui/common/Pane.h", "#pragma once\n#include \"ui/kit/UILabel.h\"\n#include <qrencode.h>\n");
    write(root / "ui/common/Pane.cpp", "#include \"ui/common/Pane.h\"\n#include \"base/link/Session.h\"\n");
    write(root / "ui/phone/Live.cpp", "#include \"ui/kit/UILabel.h\"\n#include \"ui/common/Pane.h\"\n");
    write(root / "tests/DecoderTest.cpp", "#include \"base/decoder/Decoder.h\"\n");

    const auto findings = rules.check(root);
    EXPECT_EQ(places(findings), (std::vector<std::string>{
                                    "base/link/Loop.h:2",     // FFmpeg through the cycle
                                    "base/link/Session.h:3",  // FFmpeg two headers down
                                    "ui/common/Pane.cpp:2",   // ... and three
                                    "ui/phone/Live.cpp:2",    // libqrencode through a screen's header
                                }))
        << LayerRules::describe(findings);
    ASSERT_EQ(findings.size(), 4u);
    EXPECT_EQ(findings[0].what,
              "includes \"base/decoder/Cycle.h\": layer link may not use FFmpeg, which it brings in "
              "(base/decoder/Cycle.h -> base/decoder/Decoder.h -> base/decoder/Ptr.h -> <libavcodec/avcodec.h>)");
    EXPECT_EQ(findings[1].what,
              "includes \"base/decoder/Decoder.h\": layer link may not use FFmpeg, which it brings in "
              "(base/decoder/Decoder.h -> base/decoder/Ptr.h -> <libavcodec/avcodec.h>)");
    EXPECT_EQ(findings[2].what,
              "includes \"base/link/Session.h\": layer common may not use FFmpeg, which it brings in "
              "(base/link/Session.h -> base/decoder/Decoder.h -> base/decoder/Ptr.h -> <libavcodec/avcodec.h>)");
    EXPECT_EQ(findings[3].what,
              "includes \"ui/common/Pane.h\": layer phone may not use libqrencode, which it brings in "
              "(ui/common/Pane.h -> <qrencode.h>)");
}

// What the rules refuse, one include for each rule of docs/layers.txt that
// limits a layer or a library (the table must hold one for every such
// rule): each include alone in a tree, written both ways, is refused with
// the rule's words.
TEST(LayerRules, EveryRuleRefusesAnIncludeItDoesNotGrant) {
    LayerRules rules;
    std::string error;
    ASSERT_TRUE(rules.load(kRuleFile, error)) << error;
    struct Case {
        const char* file;     // the including file
        const char* include;  // what it includes
        const char* why;      // the finding, after "includes <...>: "
    } cases[] = {
        // Layers.
        {"platform/Log.cpp", "base/network/Socket.h", "layer platform may not include layer network"},
        {"base/network/Reachability.cpp", "app/core/Device.h", "layer network may not include layer core"},
        {"app/core/Device.cpp", "base/link/DataController.h", "layer core may not include layer link"},
        {"base/decoder/QvVideoDecoder.cpp", "base/utilities/QvGLView.h", "layer decoder may not include layer utilities"},
        {"base/utilities/PhotoAlbum.cpp", "base/link/DataController.h", "layer utilities may not include layer link"},
        {"base/link/DataController.cpp", "app/AppDelegate.h", "layer link may not include layer app"},
        {"app/AppDelegate.cpp", "base/decoder/QvVideoDecoder.h", "layer app may not include layer decoder"},
        {"tools/device-emulator/DeviceEmulator.cpp", "tools/relay-emulator/RelayWire.h",
         "layer device-emulator may not include layer relay-emulator"},
        {"tools/relay-emulator/RelayWire.cpp", "base/link/DataController.h",
         "layer relay-emulator may not include layer link"},
        {"tools/fuzz/owsp_parser_fuzz.cpp", "ui/kit/UIView.h", "layer fuzz may not include layer kit"},
        {"demo/EmulatorWorld.cpp", "ui/kit/UIView.h", "layer demo may not include layer kit"},
        {"ui/kit/qt/KitQt.h", "ui/kit/UIView.h", "layer kit-qt may not include layer kit"},
        {"ui/kit/UIView.cpp", "ui/common/PaneController.h", "layer kit may not include layer common"},
        {"ui/common/PaneController.cpp", "base/decoder/QvVideoDecoder.h", "layer common may not include layer decoder"},
        {"ui/phone/LiveToolBar.cpp", "ui/tablet/ViewControllerHD.h", "layer phone may not include layer tablet"},
        {"ui/common/PaneController.cpp", "ui/kit/qt/KitQt.h", "layer common may not include layer kit-qt"},
        {"ui/tablet/SysConfigurationViewControllerHD.h", "ui/phone/ConfigViewController.h",
         "layer tablet may not include layer phone"},
        {"ui/host/WindowHost.cpp", "base/link/DataController.h", "layer host may not include layer link"},
        {"programs/lumora-main.cpp", "ui/phone/LiveViewController.h", "layer programs may not include layer phone"},
        {"ui/art/ArtPainter.cpp", "platform/Log.h", "layer art may not include layer platform"},
        {"platform/net/udtmodule/UdtModule.cpp", "base/network/Socket.h",
         "layer udt-module may not include layer network"},
        {"cmake/empty.cpp", "platform/Log.h", "layer build may not include layer platform"},
        // Libraries.
        {"ui/tablet/ShotViewHD.cpp", "qpainter.h", "layer tablet may not use Qt"},
        {"ui/common/CQSegmentControlHD.cpp", "QColor", "layer common may not use Qt"},
        {"app/AppDelegate.cpp", "QtCore/QObject", "layer app may not use Qt"},
        {"ui/phone/MediaPlayerView.cpp", "libavcodec/avcodec.h", "layer phone may not use FFmpeg"},
        {"platform/net/UdtLibrary.cpp", "udt/udt.h", "layer platform may not use UDT"},
        {"base/link/TolvClient.cpp", "openssl/ssl.h", "layer link may not use OpenSSL"},
        {"base/network/Socket.cpp", "curl/curl.h", "layer network may not use curl"},
        {"app/AppDelegate.cpp", "spdlog/spdlog.h", "layer app may not use spdlog"},
        {"ui/kit/UIView.cpp", "pulse/simple.h", "layer kit may not use PulseAudio"},
        {"base/decoder/Audio.cpp", "alsa/asoundlib.h", "layer decoder may not use ALSA"},
        {"ui/common/GLVideoView.cpp", "EGL/egl.h", "layer common may not use EGL"},
        {"base/decoder/Picture.cpp", "GLES2/gl2.h", "layer decoder may not use GLES"},
        {"ui/kit/UIImage.cpp", "png.h", "layer kit may not use libpng"},
        {"app/core/Store.cpp", "plist/plist.h", "layer core may not use libplist"},
        {"ui/common/ZBarReaderViewController.cpp", "zbar.h", "layer common may not use zbar"},
        {"ui/phone/DeviceDetailViewController.cpp", "qrencode.h", "layer phone may not use libqrencode"},
        {"platform/Log.cpp", "gtest/gtest.h", "layer platform may not use GoogleTest"},
        {"base/decoder/G726.cpp", "spandsp.h", "layer decoder may not use spandsp"},
        {"base/decoder/Yuv.cpp", "libyuv/convert_argb.h", "layer decoder may not use libyuv"},
    };
    std::set<std::string> layers, libraries;
    for (const Case& c : cases) {
        const std::string why = c.why;
        const bool project = why.find("may not include") != std::string::npos;
        if (project) layers.insert(rules.layerOfPath(c.file));
        else libraries.insert(rules.libraryOf(c.include));
        for (const bool angled : {false, true}) {
            TempDir dir;
            const fs::path root = dir.path();
            const std::string written = angled ? std::string("<") + c.include + ">" : std::string("\"") + c.include + "\"";
            write(root / c.file, "#include " + written + "\n");
            if (project) write(root / c.include, "#pragma once\n");
            const auto findings = rules.check(root);
            ASSERT_EQ(findings.size(), 1u) << c.file << " " << written << ":\n" << LayerRules::describe(findings);
            EXPECT_EQ(findings[0].where, std::string(c.file) + ":1");
            EXPECT_EQ(findings[0].what, "includes " + written + ": " + why);
        }
    }
    const auto restrictedLayers = rules.restrictedLayers();
    const auto restrictedLibraries = rules.restrictedLibraries();
    EXPECT_EQ(layers, std::set<std::string>(restrictedLayers.begin(), restrictedLayers.end()))
        << "a case for every layer that may not include everything";
    EXPECT_EQ(libraries, std::set<std::string>(restrictedLibraries.begin(), restrictedLibraries.end()))
        << "a case for every library not open to every layer";
}

// Rule files that contradict themselves are refused with the line at fault.
TEST(LayerRules, RuleFilesThatDoNotHoldTogetherAreRefused) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"layer a x : -\nlayer b y : c\n", "line 2: b may include c, which is no layer named before it"},
        {"layer a x : b\nlayer b y : -\n", "line 1: a may include b, which is no layer named before it"},
        {"layer a x : -\nlayer a y : -\n", "line 2: layer a is named twice"},
        {"layer a x\n", "line 1: no ':' in \"layer a x\""},
        {"layer a x :\n", "line 1: layer a says nothing after ':' (\"-\" for nothing)"},
        {"layer a x : -\nlayer b y : z/w/\n", "line 2: b may include z/w/, a folder of no layer named before it"},
        {"layer a x : -\nallow x/f.h -> y :\n", "line 2: allow FILE -> FILE-OR-FOLDER : REASON"},
        {": -\n", "line 1: a line starts with its kind"},
        {"layer a x : -\nlayer b x/in : a\n", "folder x/in (layer b) lies inside x (layer a) without an apart line"},
        {"layer a x : -\nlayer b x : -\n", "folder x is in two layers"},
        {"layer a x : -\napart y : why\n", "apart y: no layer has that folder"},
        {"layer a x : -\nlevel b y : -\n", "line 2: unknown kind of line \"level\""},
        {"# only a comment\n", "no layers"},
        {"layer a x : -\nlayer b y : a Qt\n", "line 2: b may include Qt, which is no layer named before it"},
        {"layer a x : -\nlibrary z : a\n", "line 2: a library needs a name and at least one header"},
        {"layer a x : -\nlibrary z z.h :\n", "line 2: library z says nothing after ':' (\"*\" for every layer)"},
        {"layer a x : -\nlibrary z z.h : b\n", "line 2: library z names b, which is no layer named before it"},
        {"layer a x : -\nlibrary z z.h : a\nlibrary z w.h : a\n", "line 3: library z is named twice"},
        {"layer a x : -\nlibrary z z/ : a\nlibrary w z/ : a\n", "line 3: header z/ belongs to libraries z and w"},
        {"layer a x : -\npass z a : why\n", "line 2: pass z: no library named before it"},
        {"layer a x : -\nlibrary z z.h : a\npass z b : why\n", "line 3: pass z: no layer b"},
        {"layer a x : -\nlayer b y : a\nlibrary z z.h : a\npass z b : why\n", "line 4: pass z: layer b may not use it"},
        {"layer a x : -\nlibrary z z.h : a\npass z a :\n", "line 3: pass LIBRARY LAYER... : REASON"},
    };
    for (const Case& c : cases) {
        LayerRules rules;
        std::string error;
        EXPECT_FALSE(rules.parse(c.text, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
    LayerRules rules;
    std::string error;
    EXPECT_TRUE(rules.parse("layer a x : -\nlayer b x/in y : a\napart x/in : lower\n"
                            "library Qt Q* Qt*/ q*.h : b\nlibrary zbar zbar.h : *\n"
                            "allow y/f.h -> x/g.h : reason\n",
                            error))
        << error;
    EXPECT_EQ(rules.restrictedLibraries(), std::vector<std::string>{"Qt"});
    // The most telling header names the library.
    const std::pair<const char*, const char*> headers[] = {
        {"QWidget", "Qt"}, {"QtGui/QPainter", "Qt"}, {"qpainter.h", "Qt"}, {"zbar.h", "zbar"},
        {"QtGui", "Qt"},   {"qt/x.h", ""},            {"zbar", ""},         {"xQ.h", ""},
    };
    for (const auto& [header, library] : headers) EXPECT_EQ(rules.libraryOf(header), library) << header;
}

// The screens use the toolkit, never Qt: no word of theirs names one of
// Qt's classes (a header of Qt's include folders: QObject, QColor ...).
TEST(LayerRules, TheScreensNameNoQtClass) {
    std::set<std::string> qtClasses;
    std::istringstream dirs(LUMORA_QT_HEADER_DIRS);
    for (std::string d; std::getline(dirs, d, ':');) {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(d, ec)) {
            const std::string name = entry.path().filename().string();
            if (name.size() > 1 && name[0] == 'Q' && name.find('.') == std::string::npos) qtClasses.insert(name);
        }
    }
    ASSERT_TRUE(qtClasses.count("QObject") && qtClasses.count("QColor") && qtClasses.count("QWidget"))
        << "Qt's header folders: " << LUMORA_QT_HEADER_DIRS;
    static const std::regex word(R"(\bQ[A-Za-z0-9_]+)");
    std::vector<std::string> named;
    for (const char* screens : {"ui/common", "ui/phone", "ui/tablet"}) {
        for (const auto& entry : fs::recursive_directory_iterator(kSourceDir / screens)) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path());
            int number = 0;
            for (std::string line; std::getline(in, line);) {
                ++number;
                for (std::sregex_iterator m(line.begin(), line.end(), word), end; m != end; ++m)
                    if (qtClasses.count(m->str()))
                        named.push_back(entry.path().lexically_relative(kSourceDir).generic_string() + ":" +
                                        std::to_string(number) + ": " + m->str());
            }
        }
    }
    EXPECT_TRUE(named.empty()) << ::testing::PrintToString(named);
}

// Qt's free functions (its log macros, its environment functions) come
// along with any of Qt's headers: every toolkit header a screen may include
// that includes one of Qt's also includes the header that hides them from
// the screens (the CTest cases ScreenReachesQt.* show that a call does not
// compile).
TEST(LayerRules, EveryToolkitHeaderWithQtHidesQtsFreeFunctions) {
    LayerRules rules;
    std::string error;
    ASSERT_TRUE(rules.load(kRuleFile, error)) << error;
    static const std::regex angled(R"(^\s*#\s*include\s*<([^>]+)>)");
    const std::string hiding = "#include \"ui/kit/HiddenQtFunctions.h\"";
    std::vector<std::string> open;
    size_t withQt = 0;
    for (const auto& entry : fs::directory_iterator(kSourceDir / "ui" / "kit")) {
        // The hiding header itself reads Qt's declarations first.
        if (entry.path().extension() != ".h" || entry.path().filename() == "HiddenQtFunctions.h") continue;
        std::ifstream in(entry.path());
        bool qt = false, hidden = false;
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            if (std::regex_search(line, m, angled) && rules.libraryOf(m[1].str()) == "Qt") qt = true;
            if (line.rfind(hiding, 0) == 0) hidden = true;
        }
        if (!qt) continue;
        ++withQt;
        if (!hidden) open.push_back(entry.path().filename().string());
    }
    EXPECT_GT(withQt, 5u);
    EXPECT_TRUE(open.empty()) << ::testing::PrintToString(open);
}

// The libraries the programs load on first use are reached through the
// platform's own interfaces: no header of the tree (but the tests' and the
// benchmarks') names one of their types, so what includes a header of the
// tree never depends on the library's header (curl's only in
// platform/net/CurlLibrary.cpp; UDT's only in the UDT module). Comments may
// name them.
TEST(LayerRules, NoHeaderNamesATypeOfALibraryLoadedOnFirstUse) {
    LayerRules rules;
    std::string error;
    ASSERT_TRUE(rules.load(kRuleFile, error)) << error;
    const struct {
        const char* library;
        std::regex words;
    } libraries[] = {
        {"curl", std::regex(R"(\bCURL\w*|\bcurl_\w+|\bcurl/)")},
        {"UDT", std::regex(R"(\bUDT(SOCKET|Opt|STATUS)\b|\bUDT::|\bCUDT\w*|\bUDP_(SND|RCV)BUF\b|\budt/)")},
    };
    // The rule itself, on a header that breaks it.
    for (const auto& l : libraries) {
        const std::string sample = std::string(l.library) == "curl" ? "CURLcode code;" : "UDTSOCKET s;";
        EXPECT_TRUE(std::regex_search(sample, l.words)) << l.library;
    }
    std::vector<std::string> named;
    size_t headers = 0;
    for (auto it = fs::recursive_directory_iterator(kSourceDir); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& path = it->path();
        const std::string relative = path.lexically_relative(kSourceDir).generic_string();
        if (it->is_directory()) {
            if (path.filename().string().front() == '.' || fs::exists(path / "CMakeCache.txt") ||
                rules.layerOfPath(relative) == "checks")
                it.disable_recursion_pending();
            continue;
        }
        if (path.extension() != ".h" && path.extension() != ".hpp") continue;
        ++headers;
        std::ifstream in(path);
        int number = 0;
        for (std::string line; std::getline(in, line);) {
            ++number;
            const size_t comment = line.find("//");
            if (comment != std::string::npos) line.erase(comment);
            for (const auto& l : libraries) {
                std::smatch m;
                if (std::regex_search(line, m, l.words))
                    named.push_back(relative + ":" + std::to_string(number) + ": " + l.library + " " + m.str());
            }
        }
    }
    EXPECT_GT(headers, 100u);
    EXPECT_TRUE(named.empty()) << ::testing::PrintToString(named);
}
