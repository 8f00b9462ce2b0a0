// Compiled the way a screen is (the screens' include folders, the link's and
// the decoder's headers a screen may include): case 1 uses FFmpeg, which is
// the decoder's and the utilities' own, and must not compile; case 0, the
// same file without it, must. CTest builds each case (tests/CMakeLists.txt,
// ScreenReachesFFmpeg.*).
#include "base/decoder/QvVideoDecoder.h"
#include "base/link/DataController.h"
#include "base/utilities/QvGLView.h"
#include "ui/common/PaneController.h"

namespace lumora {

void reachDecoder() {
#if LUMORA_REACH == 1
    AVFrame* f = av_frame_alloc();
    av_frame_free(&f);
#endif
}

}  // namespace lumora
