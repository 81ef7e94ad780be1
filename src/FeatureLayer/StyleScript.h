#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "FeatureLayer/CStyleClassification.h"

class CStyleValue;
struct lua_State;

// Evaluates a script value for one feature: the chunk "__r=" followed by the
// script runs in a sandbox with the feature's attributes behind the function
// Field; the value's m_vtResult becomes the text of __r (a string, or a
// number in Lua's "%.14g" form), the empty text otherwise. Scripts come from
// hosts, project files and served records, so they see only the safe part of
// base, string, table and math, run within an instruction budget and a
// memory cap, and leave nothing behind for the next evaluation. A script that
// fails (does not compile, raises an error, runs out of its budget or its
// memory) gives the empty text and is logged as a warning once per text.
void EvaluateStyleScript(StyleAttributeMap &attributes, CStyleValue &value);

// Lua's Field(name): the current feature's attribute as text, nil for a name
// the feature lacks.
int LuaField(lua_State *state);

// The sandbox of one thread: one Lua state, kept between evaluations, with
// the compiled chunks cached by text (bounded by count and bytes, the bytes
// allowed on top of the memory cap). Every run gets a fresh global table
// over read-only library tables.
class LuaScriptState {
public:
    // Instructions a run may take, and bytes the whole state may hold.
    static constexpr int kInstructionBudget = 1000000;
    static constexpr size_t kMemoryCap = size_t(16) << 20;

    LuaScriptState();
    ~LuaScriptState();
    LuaScriptState(const LuaScriptState &) = delete;
    LuaScriptState &operator=(const LuaScriptState &) = delete;

    // The text of __r after running the chunk (valid until the next Execute);
    // null when there is no state, the
    // chunk fails to compile or run, or __r holds neither a string nor a
    // number.
    const char *Execute(const std::string &chunk);
    // Closes the state; Execute answers null from then on.
    void Close();
    bool IsOpen() const { return m_state != nullptr; }
    // Why the last Execute gave null: the compiler's or the run's message
    // (the budget's, "out of memory", the script's error); empty when it ran
    // but __r held no string or number.
    const std::string &LastFailure() const { return m_failure; }

    // The sandbox of the calling thread.
    static LuaScriptState &ForThisThread();

private:
    struct Allocation;
    enum class Compile { Compiled, DoesNotCompile, OutOfMemory };
    bool Open();
    Compile PushCompiled(const std::string &chunk);
    void PushCacheWithRoomFor(size_t bytes);
    static int RunProtected(lua_State *state);

    lua_State *m_state = nullptr;
    std::unique_ptr<Allocation> m_allocation;
    size_t m_cachedChunks = 0;
    std::string m_result;
    std::string m_failure;
};
