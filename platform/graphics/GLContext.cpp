/*
 * Opens one EGL display per process, trying Mesa's surfaceless platform first and the default
 * display next, and picks one ES 2 configuration for every context. Each context records itself in
 * a thread-local pointer when made current. renderbufferStorageFromDrawable sizes the bound render
 * buffer from a layer and remembers that layer under the render buffer's name. presentRenderbuffer
 * later uses that name to find the layer, reads the frame buffer into one of its pooled buffers,
 * turns the rows over when needed and presents it.
 */
#include "platform/graphics/GLContext.h"
#include "platform/Log.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace lumora {

namespace {

struct Display {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLConfig config = nullptr;
    bool surfaceless = false;  // EGL_KHR_surfaceless_context
    std::string error;         // empty when usable
};

bool hasWord(const char* list, const char* word) {
    if (!list) return false;
    const size_t n = std::strlen(word);
    // Matches only whole space-separated words: in "GL_OES_rgb8_rgba8 X", "GL_OES_rgb8" is found
    // at the start but is followed by '_', so the search moves on by its length and finally
    // returns false.
    for (const char* p = list; (p = std::strstr(p, word)) != nullptr; p += n) {
        const bool startOk = p == list || p[-1] == ' ';
        const bool endOk = p[n] == '\0' || p[n] == ' ';
        if (startOk && endOk) return true;
    }
    return false;
}

std::string eglErrorText(const char* what) {
    char buf[96];
    // eglGetError() is read here, right after the failed call, so it still reports that call's
    // error.
    std::snprintf(buf, sizeof buf, "%s failed (EGL error 0x%04x)", what, static_cast<unsigned>(eglGetError()));
    return buf;
}

EGLDisplay openSurfacelessDisplay() {
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    // The surfaceless platform is a client extension, so it is looked up with no display, and its
    // entry point is fetched at run time.
    if (!hasWord(clientExtensions, "EGL_MESA_platform_surfaceless")) return EGL_NO_DISPLAY;
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) return EGL_NO_DISPLAY;
    return getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
}

Display openDisplay() {
    Display d;
    EGLint major = 0, minor = 0;
    d.display = openSurfacelessDisplay();
    // A surfaceless display that cannot be initialised is dropped, and the default display is
    // tried instead.
    if (d.display != EGL_NO_DISPLAY && !eglInitialize(d.display, &major, &minor)) d.display = EGL_NO_DISPLAY;
    if (d.display == EGL_NO_DISPLAY) {
        d.display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
        if (d.display == EGL_NO_DISPLAY) {
            d.error = "no EGL display";
            return d;
        }
        if (!eglInitialize(d.display, &major, &minor)) {
            d.error = eglErrorText("eglInitialize");
            d.display = EGL_NO_DISPLAY;
            return d;
        }
    }
    // Any failure from here on leaves the display open but sets error, and create() refuses on any
    // error.
    if (!eglBindAPI(EGL_OPENGL_ES_API)) {
        d.error = eglErrorText("eglBindAPI(OpenGL ES)");
        return d;
    }
    d.surfaceless = hasWord(eglQueryString(d.display, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context");

    const EGLint withPbuffer[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT,
                                  EGL_NONE};
    const EGLint anySurface[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
    EGLint count = 0;
    // A pbuffer-capable configuration comes first, because a display without surfaceless contexts
    // needs a 1x1 pbuffer to make a context current; any ES 2 configuration is taken only when
    // surfaceless contexts exist.
    if (!eglChooseConfig(d.display, withPbuffer, &d.config, 1, &count) || count < 1) {
        count = 0;
        if (!d.surfaceless || !eglChooseConfig(d.display, anySurface, &d.config, 1, &count) || count < 1) {
            d.error = "no EGL configuration for OpenGL ES 2";
            return d;
        }
    }
    return d;
}

Display& display() {
    // A function-local static: the display is opened on first use, once, even when several threads
    // ask at once.
    static Display d = openDisplay();
    return d;
}

// Per thread, because a context is current on one thread at a time.
thread_local GLContext* tCurrent = nullptr;

// Forgets errors left by earlier calls, so the next glGetError speaks of
// what follows.
void drainGLErrors() {
    // Stops after 16 calls even if errors keep coming.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

}  // namespace

std::unique_ptr<GLContext> GLContext::create() {
    Display& d = display();
    if (!d.error.empty()) {
        Log::warn("GLContext", "%s", d.error.c_str());
        return nullptr;
    }
    std::unique_ptr<GLContext> c(new GLContext());
    const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLContext context = eglCreateContext(d.display, d.config, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT) {
        Log::warn("GLContext", "%s", eglErrorText("eglCreateContext").c_str());
        return nullptr;
    }
    c->context_ = context;
    // Without surfaceless contexts, eglMakeCurrent needs a surface, so each context gets its own
    // pbuffer.
    if (!d.surfaceless) {
        const EGLint pbuffer[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
        EGLSurface surface = eglCreatePbufferSurface(d.display, d.config, pbuffer);
        if (surface == EGL_NO_SURFACE) {
            Log::warn("GLContext", "%s", eglErrorText("eglCreatePbufferSurface").c_str());
            return nullptr;  // the destructor releases the context
        }
        c->surface_ = surface;
    }
    return c;
}

bool GLContext::available(std::string* reason) {
    // Runs once; an empty string means success, and every later call returns the remembered
    // result.
    static const std::string failure = [] {
        std::unique_ptr<GLContext> probe = create();
        if (!probe) {
            const std::string& e = display().error;
            return e.empty() ? std::string("no OpenGL ES 2 context") : e;
        }
        GLContext* previous = currentContext();
        if (!setCurrentContext(probe.get())) return std::string("the OpenGL ES 2 context cannot be made current");
        // Gives the thread back whatever was current before the probe; the probe context is
        // destroyed when the lambda returns.
        setCurrentContext(previous);
        return std::string();
    }();
    if (reason) *reason = failure;
    return failure.empty();
}

GLContext::~GLContext() {
    Display& d = display();
    // Released first, so this thread's tCurrent never points to a destroyed context.
    if (isCurrent()) setCurrentContext(nullptr);
    if (surface_) eglDestroySurface(d.display, static_cast<EGLSurface>(surface_));
    if (context_) eglDestroyContext(d.display, static_cast<EGLContext>(context_));
}

bool GLContext::setCurrentContext(GLContext* context) {
    Display& d = display();
    if (!context) {
        tCurrent = nullptr;
        // A display that never opened has no context to release.
        if (d.display == EGL_NO_DISPLAY) return true;
        return eglMakeCurrent(d.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT) == EGL_TRUE;
    }
    if (context->isCurrent()) return true;
    // On a surfaceless display surface_ is null and the context is made current with no surface.
    EGLSurface surface = context->surface_ ? static_cast<EGLSurface>(context->surface_) : EGL_NO_SURFACE;
    if (!eglMakeCurrent(d.display, surface, surface, static_cast<EGLContext>(context->context_))) {
        Log::warn("GLContext", "%s", eglErrorText("eglMakeCurrent").c_str());
        return false;
    }
    tCurrent = context;
    return true;
}

GLContext* GLContext::currentContext() {
    // Other code may switch EGL's current context directly; comparing with EGL's own record
    // forgets a stale tCurrent.
    if (tCurrent && eglGetCurrentContext() != static_cast<EGLContext>(tCurrent->context_)) tCurrent = nullptr;
    return tCurrent;
}

bool GLContext::isCurrent() const { return context_ && currentContext() == this; }

bool GLContext::hasExtension(const char* name) const {
    // The list is read only while this context is current; asked earlier, the empty string gives
    // false and a later call tries again.
    if (!extensionsRead_ && isCurrent()) {
        const GLubyte* list = glGetString(GL_EXTENSIONS);
        extensions_ = list ? reinterpret_cast<const char*>(list) : "";
        extensionsRead_ = true;
    }
    return hasWord(extensions_.c_str(), name);
}

unsigned GLContext::keptProgram(const std::string& key) const {
    // Program names mean something only in this context, so none is handed out while another is
    // current.
    if (!isCurrent()) return 0;
    auto it = programs_.find(key);
    return it == programs_.end() ? 0 : it->second;
}

void GLContext::keepProgram(const std::string& key, unsigned program) {
    // 0 is never stored, because keptProgram() returns 0 for "none kept".
    if (isCurrent() && program) programs_[key] = program;
}

bool GLContext::renderbufferStorageFromDrawable(const std::shared_ptr<EAGLLayer>& layer) {
    if (!layer || !isCurrent()) return false;
    GLint renderbuffer = 0;
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &renderbuffer);
    // Name 0 means no render buffer is bound.
    if (renderbuffer == 0) return false;

    EAGLLayer::PixelSize size = layer->drawableSize();
    GLint maxSide = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxSide);
    const bool fits = size.width > 0 && size.height > 0 && size.width <= maxSide && size.height <= maxSide;
    if (!fits) size = {};
    // 8-bit channels need the extension; core ES 2 offers only RGBA4 among these.
    const GLenum format = hasExtension("GL_OES_rgb8_rgba8") ? GL_RGBA8_OES : GL_RGBA4;
    drainGLErrors();
    glRenderbufferStorage(GL_RENDERBUFFER, format, size.width, size.height);
    // Stored even when the size does not fit (storage 0 x 0), with a weak link so the context
    // never keeps a layer alive.
    drawables_[static_cast<unsigned>(renderbuffer)] = layer;
    // The errors were drained just before, so glGetError() speaks of this glRenderbufferStorage
    // alone.
    return fits && glGetError() == GL_NO_ERROR;
}

bool GLContext::presentRenderbuffer() {
    if (!isCurrent()) return false;
    GLint renderbuffer = 0, framebuffer = 0;
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &renderbuffer);
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    if (renderbuffer == 0 || framebuffer == 0) return false;
    auto it = drawables_.find(static_cast<unsigned>(renderbuffer));
    // Only render buffers sized through renderbufferStorageFromDrawable have a layer to present
    // to.
    if (it == drawables_.end()) return false;
    std::shared_ptr<EAGLLayer> layer = it->second.lock();
    if (!layer) return false;

    GLint attached = 0, type = 0;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
    if (type == GL_RENDERBUFFER)
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                              GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &attached);
    // attached stays 0 unless the attachment is a render buffer, so a texture attachment fails
    // this test too.
    if (attached != renderbuffer || glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;

    GLint width = 0, height = 0;
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &height);
    // The size comes from the render buffer's storage, not from the layer, whose bounds may have
    // changed since.
    if (width <= 0 || height <= 0) return false;

    // Read into a buffer of the layer's (an earlier picture no longer held):
    // no allocation and no zero fill for a steady stream.
    std::shared_ptr<RGBAImage> image = layer->pictureBuffer(width, height);
    const size_t rowBytes = image->rowBytes();
    drainGLErrors();
    glPixelStorei(GL_PACK_ALIGNMENT, 4);  // RGBA rows are always whole words
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, image->pixels.data());
    // On a read error the buffer is dropped here and its deleter returns it to the layer's pool.
    if (glGetError() != GL_NO_ERROR) return false;
    // GL's first row is the bottom one; the layer's contents are upright. A
    // drawing that put the top row first needs nothing more.
    if (!layer->drawsTopRowFirst()) {
        // Swaps rows from both ends: with height 5 it swaps 0 with 4 and 1 with 3 and leaves row
        // 2; height 1 swaps nothing.
        for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
            uint8_t* a = image->pixels.data() + static_cast<size_t>(top) * rowBytes;
            std::swap_ranges(a, a + rowBytes, image->pixels.data() + static_cast<size_t>(bottom) * rowBytes);
        }
    }
    layer->present(std::move(image));
    return true;
}

}  // namespace lumora
