/*
 * Loads the video view's shader program: it reads the vertex and fragment shader sources from the
 * resource folder, compiles and links them, uses the program and looks up its attribute and
 * uniform locations. load() first asks the current GL context for a program it already keeps under
 * the three names, and links a new one only when there is none. A newly linked program that has
 * both attributes is handed to the context to keep. release() deletes only programs the context
 * does not keep, so a shared program outlives the view that linked it.
 */
#include "base/utilities/QvShaderProgram.h"

#include <GLES2/gl2.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/Config.h"
#include "platform/Log.h"
#include "platform/graphics/GLContext.h"

namespace lumora {

namespace {

// Longer driver logs are cut to this many bytes, the terminating null included.
constexpr GLsizei kShaderLogMax = 256;

std::string resourceDir() {
    const std::string& dir = Config::shared().resourceDir;
    // An empty configured resource folder falls back to the installed one.
    return dir.empty() ? Config::installedResourceDir() : dir;
}

bool readText(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    // An empty file reads as empty text and reaches the compiler; only a read error on the file
    // fails here.
    if (in.bad()) return false;
    out = ss.str();
    return true;
}

// What the driver says of a shader or program that failed.
std::string infoLog(GLuint object, void (*get)(GLuint, GLsizei, GLsizei*, GLchar*)) {
    // Zeroed first, so a driver that writes nothing gives an empty string.
    char log[kShaderLogMax] = {};
    get(object, kShaderLogMax, nullptr, log);
    return log;
}

GLuint compileShader(const std::string& name, const char* type, GLenum kind) {
    const std::string path = resourceDir() + "/" + name + "." + type;
    std::string text;
    if (!readText(path, text)) {
        Log::warn("QvShaderProgram", "cannot read shader %s", path.c_str());
        return 0;
    }
    GLuint shader = glCreateShader(kind);
    if (!shader) return 0;
    const char* source = text.c_str();
    const GLint length = static_cast<GLint>(text.size());
    glShaderSource(shader, 1, &source, &length);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        Log::warn("QvShaderProgram", "shader %s does not compile: %s", name.c_str(),
                  infoLog(shader, glGetShaderInfoLog).c_str());
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// Both shaders compiled and linked into a new program; 0 (and the log says
// why) when that fails.
GLuint linkProgram(const char* vertexName, const char* fragmentName, const char* type) {
    GLuint vertex = compileShader(vertexName, type, GL_VERTEX_SHADER);
    // The fragment shader is compiled only after the vertex shader did, so one missing file is
    // logged once.
    GLuint fragment = vertex ? compileShader(fragmentName, type, GL_FRAGMENT_SHADER) : 0;
    if (!vertex || !fragment) {
        if (vertex) glDeleteShader(vertex);
        return 0;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    // The program keeps what it needs; the shaders go with it.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        Log::warn("QvShaderProgram", "shader program does not link: %s",
                  infoLog(program, glGetProgramInfoLog).c_str());
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

}  // namespace

bool QvShaderProgram::load(const char* vertexName, const char* fragmentName, const char* type) {
    // Releasing first keeps a second load() from leaking the program the struct held before.
    release();
    GLContext* context = GLContext::currentContext();
    // Newline separators keep distinct name sets apart: ("ab", "c") and ("a", "bc") would collide
    // if joined without them.
    const std::string key = std::string(vertexName) + "\n" + fragmentName + "\n" + type;
    GLuint made = context ? context->keptProgram(key) : 0;
    const bool kept = made != 0;
    if (!kept) made = linkProgram(vertexName, fragmentName, type);
    if (!made) return false;
    program = made;
    keptByContext = kept;
    glUseProgram(program);

    positionSlot = glGetAttribLocation(program, "Position");
    texCoordSlot = glGetAttribLocation(program, "TexCoordIn");
    projectionUniform = glGetUniformLocation(program, "Projection");
    modelViewUniform = glGetUniformLocation(program, "Modelview");
    samplerYUniform = glGetUniformLocation(program, "samplerY");
    samplerUUniform = glGetUniformLocation(program, "samplerU");
    samplerVUniform = glGetUniformLocation(program, "samplerV");
    // Missing uniforms stay -1 and are tolerated, since GL ignores uniform calls at location -1;
    // the attributes are required.
    if (positionSlot < 0 || texCoordSlot < 0) {
        Log::warn("QvShaderProgram", "shader program lacks Position or TexCoordIn");
        // A fresh program is deleted here, while a kept one stays with the context because
        // keptByContext is set.
        release();
        return false;
    }
    // Only a program that serves is kept for the next view.
    if (!kept && context) {
        context->keepProgram(key, program);
        keptByContext = true;
    }
    glEnableVertexAttribArray(static_cast<GLuint>(positionSlot));
    glEnableVertexAttribArray(static_cast<GLuint>(texCoordSlot));
    return true;
}

void QvShaderProgram::release() {
    // A program the context keeps is left for the context to delete.
    if (program && !keptByContext) glDeleteProgram(program);
    program = 0;
    keptByContext = false;
    positionSlot = texCoordSlot = projectionUniform = modelViewUniform = -1;
    samplerYUniform = samplerUUniform = samplerVUniform = -1;
}

}  // namespace lumora
