#pragma once

#include <string>

class QImage;

namespace lumora {

// The window's pictures on disk: the S key's numbered screenshots in the
// data root and the picture --screenshot names.
class ScreenshotFile {
public:
    // "FOLDER/lumora-screenshot-N.png", N one past the highest number of
    // the screenshots already in the folder (an earlier run's are the
    // user's: never written over, and no gap below them filled), 1 when
    // there are none.
    static std::string nextInFolder(const std::string& folder);

    // Writes the image as PNG; false with the reason in `why` ("No such
    // file or directory (no folder /x/y)"), a half-written file removed.
    static bool write(const QImage& image, const std::string& path, std::string& why);
};

}  // namespace lumora
