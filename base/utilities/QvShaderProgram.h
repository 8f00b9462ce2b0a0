#pragma once

namespace lumora {

// The video view's shader program: a vertex and a fragment shader read from
// the resource folder (Config::resourceDir), compiled and linked, with the
// locations the drawing uses. Every call needs the view's GL context
// current. The views drawing in one context (a render thread's) share one
// program, kept by the context: the driver makes it, and a software driver
// its machine code, once for them all.
struct QvShaderProgram {
    unsigned program = 0;
    int positionSlot = -1;
    int texCoordSlot = -1;
    int projectionUniform = -1;
    int modelViewUniform = -1;
    int samplerYUniform = -1;
    int samplerUUniform = -1;
    int samplerVUniform = -1;
    bool keptByContext = false;  // shared: the context deletes it, not release()

    // Reads "<name>.<type>" for both shaders, compiles, links and uses the
    // program (or the one the current context keeps for those names), and
    // enables its position and texture coordinate attributes. False (and the
    // log says why) when a file is missing, a shader does not compile, the
    // program does not link or lacks those attributes.
    bool load(const char* vertexName, const char* fragmentName, const char* type);
    // Lets go of the program: deletes it unless the context keeps it.
    void release();
};

}  // namespace lumora
