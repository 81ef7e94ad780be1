#pragma once

class TextRender;

// Names the text pass that is running on the calling thread's frame: a
// view's pass around its scene pass, the window's around its overlay labels,
// none outside them. The pointer lives in the frame context installed on the
// thread, so a window's texts never join another window's pass.
class TextRenderActive {
public:
    static TextRenderActive &instance();

    TextRender *Get() const;
    void Set(TextRender *pass);
};

// Makes a pass the active one until the scope ends, then the previous one.
class ActiveTextPassScope {
public:
    explicit ActiveTextPassScope(TextRender *pass);
    ~ActiveTextPassScope();
    ActiveTextPassScope(const ActiveTextPassScope &) = delete;
    ActiveTextPassScope &operator=(const ActiveTextPassScope &) = delete;

private:
    TextRender *m_previous;
};
