// offscreen_gl.cpp: one EGL display and context for the process, a pbuffer per view size.
#include "standin/offscreen_gl.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include <map>
#include <utility>

namespace standin {

namespace {

// Process-wide EGL state: `tried` makes set-up run once, `failure` keeps the reason so every later
// call gives the same answer, and `surfaces` keeps one pbuffer per (width, height) that is never
// destroyed.
struct Egl {
    bool tried = false;
    std::string failure;  // empty when a context was made
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLConfig config = nullptr;
    EGLContext context = EGL_NO_CONTEXT;
    std::map<std::pair<int, int>, EGLSurface> surfaces;
};

Egl &egl() {
    static Egl e;
    return e;
}

bool initEgl() {
    Egl &e = egl();
    // A second call repeats the first call's result without trying again, so a missing display is
    // looked for only once per process.
    if (e.tried) return e.failure.empty();
    e.tried = true;
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    // If the extension entry point cannot be found, `display` stays EGL_NO_DISPLAY and the next
    // line records the failure.
    if (getPlatformDisplay) e.display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    // The comma operator stores the reason, then returns false.
    if (e.display == EGL_NO_DISPLAY) return e.failure = "no EGL display (Mesa's surfaceless platform)", false;
    EGLint major = 0, minor = 0;
    if (!eglInitialize(e.display, &major, &minor)) return e.failure = "eglInitialize failed", false;
    if (!eglBindAPI(EGL_OPENGL_API)) return e.failure = "EGL offers no desktop OpenGL", false;
    const EGLint configAttribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8,
                                    EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                    EGL_NONE};
    EGLint count = 0;
    // Only one matching configuration is asked for; a count below one means none matched.
    if (!eglChooseConfig(e.display, configAttribs, &e.config, 1, &count) || count < 1)
        return e.failure = "no EGL configuration with an RGBA pbuffer", false;
    const EGLint contextAttribs[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                                     EGL_NONE};
    e.context = eglCreateContext(e.display, e.config, EGL_NO_CONTEXT, contextAttribs);
    if (e.context == EGL_NO_CONTEXT) return e.failure = "no OpenGL compatibility context", false;
    return true;
}

EGLSurface surfaceOf(int width, int height) {
    Egl &e = egl();
    auto at = e.surfaces.find({width, height});
    if (at != e.surfaces.end()) return at->second;
    const EGLint attribs[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    // A failed creation gives EGL_NO_SURFACE, which is cached like any surface, so later requests
    // for that size fail at once without another attempt.
    EGLSurface surface = eglCreatePbufferSurface(e.display, e.config, attribs);
    e.surfaces[{width, height}] = surface;
    return surface;
}

void drawOffscreen(Control &view, int mode) {
    const int width = view.desc.area.width, height = view.desc.area.height;
    // Without a current context the draw callback still runs, with `rendered` false, so the
    // module's drawing code is exercised all the same.
    if (!makeOffscreenCurrent(width, height)) {
        view.rendered = false;
        runDrawCallback(view, mode);
        return;
    }
    runDrawCallback(view, mode);
    // Drawing must be complete before it is read back.
    glFinish();
    std::vector<unsigned char> bottomUp(static_cast<size_t>(width) * height * 4);
    // Packing rows at one-byte alignment makes each row exactly width × 4 bytes, which is the size
    // the buffer was given.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    view.pixels.resize(bottomUp.size());
    const size_t row = static_cast<size_t>(width) * 4;
    // GL returns rows bottom-up, so they are flipped here; with height 3, pixel row 0 takes GL row
    // 2.
    for (int y = 0; y < height; y++)
        std::copy_n(&bottomUp[(height - 1 - y) * row], row, &view.pixels[y * row]);
    view.rendered = true;
    releaseOffscreen();
}

}  // namespace

bool makeOffscreenCurrent(int width, int height) {
    // Sizes outside 1..4096 are refused before any surface is made; the first call here also sets
    // up EGL, which is what defers it in useOffscreenGLLater.
    if (!initEgl() || width <= 0 || height <= 0 || width > 4096 || height > 4096) return false;
    EGLSurface surface = surfaceOf(width, height);
    if (surface == EGL_NO_SURFACE || !eglMakeCurrent(egl().display, surface, surface, egl().context)) return false;
    glViewport(0, 0, width, height);
    return true;
}

void releaseOffscreen() { eglMakeCurrent(egl().display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT); }

void useOffscreenGLLater() { host().drawOpenGL = drawOffscreen; }

bool offscreenFailure(std::string &why) {
    why = egl().failure;
    // This is false before any attempt has been made, even though `why` is empty then.
    return egl().tried && !why.empty();
}

bool useOffscreenGL(std::string &why) {
    const bool ok = initEgl();
    why = egl().failure;
    if (ok) {
        host().drawOpenGL = drawOffscreen;
    } else {
        // The fallback still calls the draw callback, but marks that nothing was rendered.
        host().drawOpenGL = [](Control &view, int mode) {
            view.rendered = false;
            runDrawCallback(view, mode);
        };
    }
    return ok;
}

}  // namespace standin
