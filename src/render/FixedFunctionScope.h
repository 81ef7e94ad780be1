#pragma once

// Unbinds the current GLSL program while the scope lives and binds it again
// at the end: immediate-mode and client-array drawing of the fixed-function
// pipeline would otherwise run through whatever program an earlier pass
// left bound (glPushAttrib does not save the program).
class FixedFunctionScope {
public:
    FixedFunctionScope();
    ~FixedFunctionScope();
    FixedFunctionScope(const FixedFunctionScope &) = delete;
    FixedFunctionScope &operator=(const FixedFunctionScope &) = delete;

private:
    int m_program = 0;
};
